export function AppLogo({ className = "h-9 w-9" }: { className?: string }) {
  return <img src="/k9-logo.png" alt="K9 Halvern Logo" className={className} />;
}
