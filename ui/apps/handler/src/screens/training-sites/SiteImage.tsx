// One training-site photograph: a stored copy is read through the back end
// and shown as a data address; a picked file through the shell's asset
// address (or, outside the shell, the browser's own copy of it).
import { useEffect, useState } from "react";
import { trainingSitesApi } from "../../api/trainingSites";
import { useAuth } from "../../context/AuthContext";
import { isDesktopShell, resolvePickedPath, toAssetUrl } from "../../lib/shell";
import { imageDataUrl, isStoredImage } from "./sites";

const ERROR_PICTURE =
  "data:image/svg+xml;utf8," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" width="64" height="48"><rect width="64" height="48" fill="#e2e8f0"/>' +
      '<text x="32" y="28" font-size="11" text-anchor="middle" fill="#64748b" font-family="sans-serif">Error</text></svg>',
  );

export function SiteImage({ path, className }: { path: string; className: string }) {
  const { token } = useAuth();
  const [address, setAddress] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setAddress(null);
    const show = (next: string) => live && setAddress(next);
    if (!isDesktopShell()) {
      show(resolvePickedPath(path));
    } else if (isStoredImage(path)) {
      if (token) {
        trainingSitesApi.readTrainingSiteImage(token, path).then(
          (bytes) => show(imageDataUrl(path, bytes)),
          (error) => {
            console.error("Failed to load image:", error);
            show(ERROR_PICTURE);
          },
        );
      }
    } else {
      try {
        show(toAssetUrl(path));
      } catch (error) {
        console.error("Failed to load image:", error);
        show(ERROR_PICTURE);
      }
    }
    return () => {
      live = false;
    };
  }, [path, token]);

  if (address === null) return <div className={`${className} animate-pulse bg-slate-200 dark:bg-slate-700`} data-testid="site-image-loading" />;
  return <img src={address} alt="" className={className} data-testid="site-image" />;
}
