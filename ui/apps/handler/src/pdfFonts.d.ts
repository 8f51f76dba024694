// The addresses of the PDF documents' font files, by name, as the page build
// gives them (vite.config.ts).
declare module "virtual:pdf-fonts" {
  const addresses: Readonly<Record<string, string>>;
  export default addresses;
}
