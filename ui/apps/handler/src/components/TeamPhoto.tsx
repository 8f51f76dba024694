// A team's photo, fetched from the back end as a data address; a placeholder
// icon while it loads, without a path, outside the program or after a failure.
import { Dog, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { filesApi } from "../api/files";
import { useAuth } from "../context/AuthContext";
import { isDesktopShell } from "../lib/shell";

interface Props {
  photoPath?: string | null;
  alt: string;
  size?: number;
  className?: string;
  placeholder?: LucideIcon;
}

export function TeamPhoto({ photoPath, alt, size = 64, className = "", placeholder: Placeholder = Dog }: Props) {
  const { token } = useAuth();
  const [source, setSource] = useState<string | null>(null);

  useEffect(() => {
    setSource(null);
    if (!isDesktopShell() || !token || !photoPath) return;
    let cancelled = false;
    filesApi.getTeamPhotoData(token, photoPath).then(
      (data) => !cancelled && setSource(data),
      (error) => console.error("Failed to load team photo:", error),
    );
    return () => {
      cancelled = true;
    };
  }, [token, photoPath]);

  if (!source) {
    return (
      <span className={"inline-flex items-center justify-center rounded-full bg-slate-200 text-slate-500 dark:bg-slate-700 dark:text-slate-300 " + className} style={{ width: size, height: size }} data-testid="team-photo-placeholder">
        <Placeholder size={Math.round(size * 0.55)} />
      </span>
    );
  }
  return <img src={source} alt={alt} className={"rounded-full object-cover " + className} style={{ width: size, height: size }} />;
}
