// The PDF documents' font files, embedded by the page build (vite.config.ts).
declare module "virtual:pdf-fonts" {
  const files: Readonly<Record<string, string>>;
  export default files;
}
