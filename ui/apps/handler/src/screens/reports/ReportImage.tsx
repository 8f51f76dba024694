// One report photo: a stored copy is read through the back end and shown as a
// data address; any other path through the shell's asset address (outside the
// shell, the browser's own copy of a picked file). An image icon stands in
// until it is ready and when it cannot be read.
import { ImageIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { reportsApi } from "../../api/reports";
import { isDesktopShell, resolvePickedPath, toAssetUrl } from "../../lib/shell";
import { isStoredImage } from "../training-sites/sites";

export function ReportImage({ path, token }: { path: string; token: string | null }) {
  const [address, setAddress] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    setAddress(null);
    const failed = (error: unknown) => console.error("Failed to load report image:", error);
    if (!isDesktopShell()) {
      setAddress(resolvePickedPath(path));
    } else if (isStoredImage(path) && token) {
      reportsApi.readReportImage(token, path).then((dataAddress) => live && setAddress(dataAddress), failed);
    } else {
      try {
        setAddress(toAssetUrl(path));
      } catch (error) {
        failed(error);
      }
    }
    return () => {
      live = false;
    };
  }, [path, token]);

  if (address === null)
    return (
      <div className="flex h-full w-full items-center justify-center text-slate-400" data-testid="report-image-waiting">
        <ImageIcon size={28} />
      </div>
    );
  return (
    <img
      src={address}
      alt="Report attachment"
      className="h-full w-full object-cover"
      data-testid="report-image"
      onError={() => {
        console.error("Failed to load report image:", path);
        setAddress(null);
      }}
    />
  );
}
