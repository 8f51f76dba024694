import { Mic } from "lucide-react";
import { useEffect, useState } from "react";
import { dictationApi } from "../../api/dictation";
import type { ModelStatus } from "../../api/types";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { downloadProgressText, useModelDownloadProgress } from "../../lib/dictation";
import { userSentence } from "../../lib/errors";
import { pickFiles } from "../../lib/shell";
import { modelInstalledText } from "./settings";

export function DictationSection() {
  const { token } = useAuth();
  const [model, setModel] = useState<ModelStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [note, setNote] = useState("");
  // Why the last download or choice failed, in the back end's words.
  const [reason, setReason] = useState("");
  const progress = useModelDownloadProgress(downloading);

  // A failure counts as no status.
  const readStatus = (signedIn: string) => dictationApi.modelStatus(signedIn).then(setModel, () => setModel(null));

  useEffect(() => {
    if (!token) return;
    void readStatus(token);
  }, [token]);

  const download = async () => {
    if (!token) return;
    setBusy(true);
    setDownloading(true);
    setNote("");
    setReason("");
    try {
      const status = await dictationApi.downloadModel(token);
      setModel(status);
      setNote(status.present ? "Speech model installed." : "Download did not complete.");
    } catch (failure) {
      setNote("Download failed. Check your connection, or choose a local model file.");
      setReason(userSentence(failure));
    } finally {
      // Whatever became of the download, the block shows the model as it is
      // now (another program may have changed it meanwhile too).
      await readStatus(token);
      setBusy(false);
      setDownloading(false);
    }
  };

  const choose = async () => {
    if (!token) return;
    const picked = await pickFiles({ multiple: false, filters: [{ name: "Whisper model", extensions: ["bin"] }] });
    if (!picked || picked.length === 0) return;
    setBusy(true);
    setNote("");
    setReason("");
    try {
      const status = await dictationApi.setModelPath(token, picked[0]);
      setModel(status);
      setNote(status.present ? "Speech model set." : "Selected file not found.");
    } catch (failure) {
      setNote("Could not set the model file.");
      setReason(userSentence(failure));
    } finally {
      setBusy(false);
    }
  };

  const present = model?.present === true;
  return (
    <CollapsibleSection icon={<Mic size={20} />} title="Report Dictation" subtitle="Offline speech-to-text (Whisper). Audio never leaves this device.">
      {present && model ? (
        <div className="text-sm">
          <p>{modelInstalledText(model.size_bytes)}</p>
          <p className="break-all font-mono text-xs text-slate-500 dark:text-slate-400">{model.path}</p>
        </div>
      ) : (
        <p className="text-sm">
          No speech model installed. Download the English model (~142 MB) to enable dictation, or point to a model file
          already on this machine (air-gapped).
        </p>
      )}
      <div className="flex gap-2">
        <button type="button" className={primaryButton} onClick={download} disabled={busy}>
          {downloading ? "Downloading…" : busy ? "Working…" : present ? "Re-download Model" : "Download Model"}
        </button>
        <button type="button" className={secondaryButton} onClick={choose} disabled={busy}>
          Choose Model File
        </button>
      </div>
      {downloading && (
        <p className={mutedText} role="status" data-testid="model-download-progress">
          {"Downloading… " + (progress ? downloadProgressText(progress) : "starting")}
        </p>
      )}
      {note && (
        <p className={mutedText} role="status" data-testid="model-note">
          {note}
        </p>
      )}
      {reason && (
        <p className="break-words text-sm text-red-600 dark:text-red-400" data-testid="model-note-reason">
          {reason}
        </p>
      )}
    </CollapsibleSection>
  );
}
