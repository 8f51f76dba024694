import { Download } from "lucide-react";
import { useEffect, useState } from "react";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { mutedText, primaryButton } from "../../components/ui";
import { useUpdater } from "../../context/UpdaterContext";
import { getAppVersion } from "../../lib/shell";
import { checkForUpdate, installUpdate, relaunchApp, type UpdateStatus } from "../../lib/updater";
import { releaseDateText, updateStatusLine } from "./settings";

export function UpdateSection() {
  const updater = useUpdater();
  const [status, setLocalStatus] = useState<UpdateStatus>(updater.status);
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    getAppVersion().then(setVersion);
  }, []);

  const setStatus = (next: UpdateStatus) => {
    setLocalStatus(next);
    updater.setStatus(next);
  };

  const onButton = async () => {
    if (status.state === "available" || status.state === "downloading") {
      setStatus({ ...status, state: "downloading" });
      setStatus(await installUpdate());
    } else if (status.state === "ready") {
      await relaunchApp();
    } else {
      setStatus({ ...status, state: "checking" });
      setStatus(await checkForUpdate());
    }
  };

  const line = updateStatusLine(status);
  const offering = status.state === "available" || status.state === "downloading";
  const buttonText = offering
    ? status.state === "downloading"
      ? "Downloading…"
      : "Download & Install"
    : status.state === "ready"
      ? "Restart Now"
      : status.state === "checking"
        ? "Checking…"
        : "Check for Updates";

  return (
    <CollapsibleSection icon={<Download size={20} />} title="Software Update" subtitle={"Current version v" + (version ?? "…")}>
      {line && (
        <p className={status.state === "error" ? "text-sm text-red-600 dark:text-red-400" : "text-sm"} data-testid="update-status">
          {line}
        </p>
      )}
      {offering && status.date && <p className={mutedText}>Released {releaseDateText(status.date)}</p>}
      {offering && status.notes && <p className="whitespace-pre-wrap text-sm">{status.notes}</p>}
      <button type="button" className={primaryButton} onClick={onButton} disabled={status.state === "downloading" || status.state === "checking"}>
        {buttonText}
      </button>
    </CollapsibleSection>
  );
}
