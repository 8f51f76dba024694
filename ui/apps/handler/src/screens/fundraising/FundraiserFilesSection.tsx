// The documents attached to a fundraiser, and the dialog that attaches
// several files at once under one title, one file after another.
import { CheckCircle2, Eye, File, FileText, Image, Loader2, Trash2, Upload, Video } from "lucide-react";
import { useState, type ReactElement } from "react";
import { flushSync } from "react-dom";
import { fundraisingApi } from "../../api/fundraising";
import type { FundraiserFile } from "../../api/types";
import { card, errorBox, input, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { failedBecause } from "../../lib/errors";
import { openStoredFile } from "../../lib/openFile";
import { isDesktopShell, openFileDialog, pickFileFallback } from "../../lib/shell";
import { fileKind, pathFileName, shortDate, sizeText, uploadProgress, type FileKind } from "./fundraising";
import { DialogFrame, Field } from "./parts";

const kindIcon: Record<FileKind, ReactElement> = {
  picture: <Image size={28} className="text-blue-500" />,
  video: <Video size={28} className="text-purple-500" />,
  document: <FileText size={28} className="text-red-500" />,
  other: <File size={28} className="text-slate-500" />,
};

interface Props {
  token: string | null;
  fundraiserId: string | undefined;
  files: FundraiserFile[];
  reload: () => void;
}

export function FundraiserFilesSection({ token, fundraiserId, files, reload }: Props) {
  const [dialogOpen, setDialogOpen] = useState(false);

  const remove = async (id: string) => {
    if (!token || !confirm("Are you sure you want to delete this file?")) return;
    try {
      await fundraisingApi.deleteFundraiserFile(token, id);
      reload();
    } catch (error) {
      console.error("Failed to delete file:", error);
    }
  };

  const upload = (
    <button type="button" className={primaryButton} onClick={() => setDialogOpen(true)}>
      <Upload size={16} /> Upload Files
    </button>
  );

  return (
    <section className={`${card} space-y-4`}>
      <div className="flex items-center justify-between">
        <h2 className="text-lg font-semibold">Fundraiser Files &amp; Documents</h2>
        {upload}
      </div>
      {files.length === 0 ? (
        <div className="flex flex-col items-center gap-2 py-8 text-center">
          <p className="font-medium">No files uploaded yet</p>
          <p className={mutedText}>Upload contracts, marketing materials, photos, videos, and more</p>
          <button type="button" className={primaryButton} onClick={() => setDialogOpen(true)}>
            <Upload size={16} /> Upload First File
          </button>
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-3 md:grid-cols-2 xl:grid-cols-3" data-testid="fundraiser-files">
          {files.map((file) => (
            <div key={file.id} className="flex gap-3 rounded-lg border border-slate-200 p-3 dark:border-slate-700" data-testid="fundraiser-file">
              {kindIcon[fileKind(file.file_name)]}
              <div className="min-w-0 flex-1 space-y-0.5">
                <h3 className="font-semibold">{file.title}</h3>
                <p className="truncate text-sm">{file.file_name}</p>
                <p className={mutedText}>
                  {shortDate(file.uploaded_at)} · Uploaded by {file.uploaded_by_name} · <span className="whitespace-nowrap" data-testid="file-size">{sizeText(file.file_size)}</span>
                </p>
              </div>
              <div className="flex flex-col gap-1">
                <button type="button" className={secondaryButton} onClick={() => openStoredFile(file.file_path, file.file_name)}>
                  <Eye size={14} /> View
                </button>
                <button type="button" title="Delete file" className="rounded p-1.5 text-red-600 hover:bg-red-50 dark:hover:bg-red-950" onClick={() => remove(file.id)}>
                  <Trash2 size={16} />
                </button>
              </div>
            </div>
          ))}
        </div>
      )}
      {dialogOpen && (
        <UploadFilesDialog
          token={token}
          fundraiserId={fundraiserId}
          onClose={() => setDialogOpen(false)}
          onUploaded={() => {
            setDialogOpen(false);
            reload();
          }}
        />
      )}
    </section>
  );
}

interface DialogProps {
  token: string | null;
  fundraiserId: string | undefined;
  onClose: () => void;
  onUploaded: () => void;
}

// Mounted afresh each time it opens, so its state starts empty.
export function UploadFilesDialog({ token, fundraiserId, onClose, onUploaded }: DialogProps) {
  const [title, setTitle] = useState("");
  const [paths, setPaths] = useState<string[]>([]);
  const [uploading, setUploading] = useState(false);
  const [progress, setProgress] = useState(0);
  const [current, setCurrent] = useState(0);
  const [complete, setComplete] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const choose = async () => {
    try {
      const chosen = isDesktopShell()
        ? await openFileDialog({ multiple: true, title: "Select Files to Upload" })
        : await pickFileFallback({ multiple: true });
      if (chosen === null || chosen === undefined) return;
      setPaths(Array.isArray(chosen) ? chosen : [chosen]);
    } catch (error) {
      console.error("Failed to select files:", error);
    }
  };

  const start = async () => {
    if (!token || !fundraiserId) return;
    // Each step of the progress is drawn before the next file goes, however
    // quickly the back end answers.
    flushSync(() => {
      setUploading(true);
      setProgress(0);
      setCurrent(0);
      setError(null);
    });
    let k = 0;
    try {
      for (; k < paths.length; k++) {
        flushSync(() => setCurrent(k));
        await fundraisingApi.uploadFundraiserFile(token, { fundraiser_id: fundraiserId, title, file_path: paths[k] });
        flushSync(() => setProgress(uploadProgress(k + 1, paths.length)));
      }
      setComplete(true);
      setTimeout(onUploaded, 1500);
    } catch (failure) {
      console.error("Failed to upload files:", failure);
      const sent = k > 0 ? ` ${k} of ${paths.length} files were uploaded before it.` : "";
      setError(failedBecause(`${pathFileName(paths[k])} was not uploaded.`, failure) + sent);
      setUploading(false);
    }
  };

  const formShown = !uploading && !complete;
  return (
    <DialogFrame open title="Upload Files" onClose={onClose} closable={formShown}>
      {complete ? (
        <div className="flex flex-col items-center gap-2 py-6 text-center" data-testid="upload-complete">
          <CheckCircle2 size={48} className="text-green-500" />
          <p className="text-lg font-semibold">Upload Complete!</p>
          <p className={mutedText}>Your files have been successfully uploaded</p>
        </div>
      ) : uploading ? (
        <div className="flex flex-col items-center gap-3 py-6 text-center" data-testid="upload-progress">
          <Loader2 size={40} className="animate-spin text-blue-500" />
          <p className="text-lg font-semibold">Uploading Files...</p>
          <p className={mutedText}>Please wait while we upload your files</p>
          <p className="max-w-full truncate text-sm" data-testid="upload-current">
            {paths.length > 1 ? `Copying ${pathFileName(paths[current] ?? "")} (${current + 1} of ${paths.length})` : `Copying ${pathFileName(paths[0] ?? "")}`}
          </p>
          {paths.length > 1 ? (
            <>
              <div className="h-2 w-full overflow-hidden rounded bg-slate-200 dark:bg-slate-700">
                <div className="h-full bg-blue-600 transition-all" style={{ width: `${progress}%` }} />
              </div>
              <p className="text-sm" data-testid="upload-percent">
                {Math.round(progress)}% complete
              </p>
            </>
          ) : (
            // One file is copied in one step: nothing to count, so no percentage that would stand at 0.
            <div className="h-2 w-full overflow-hidden rounded bg-slate-200 dark:bg-slate-700" role="progressbar" aria-label="Uploading" data-testid="upload-indeterminate">
              <div className="h-full w-1/3 animate-pulse rounded bg-blue-600" />
            </div>
          )}
        </div>
      ) : (
        <div className="space-y-4">
          {error && (
            <p role="alert" className={errorBox} data-testid="upload-error">
              {error}
            </p>
          )}
          <Field id="upload-title" text="Title" required>
            <input
              id="upload-title"
              className={input}
              placeholder="e.g., Marketing Contracts, Event Photos"
              value={title}
              onChange={(e) => setTitle(e.target.value)}
            />
            <p className={`${mutedText} mt-1`}>Give this upload a descriptive title to help organize your files</p>
          </Field>
          <Field id="upload-select" text="Select Files" required>
            <button
              id="upload-select"
              type="button"
              onClick={choose}
              className="flex w-full flex-col items-center gap-1 rounded-lg border-2 border-dashed border-slate-300 p-6 text-center hover:border-blue-400 dark:border-slate-600"
            >
              <Upload size={28} className="text-slate-400" />
              <span className="font-medium">Click to select files</span>
              <span className={mutedText}>PDFs, images, videos, and other documents</span>
            </button>
          </Field>
          {paths.length > 0 && (
            <div className="text-sm" data-testid="selected-files">
              <p className="font-medium">{paths.length} file(s) selected:</p>
              <ul className="ml-4 list-disc">
                {paths.map((path) => (
                  <li key={path}>{pathFileName(path)}</li>
                ))}
              </ul>
            </div>
          )}
          <div className="flex justify-end gap-2">
            <button type="button" className={secondaryButton} onClick={onClose}>
              Cancel
            </button>
            <button type="button" className={primaryButton} disabled={title.trim() === "" || paths.length === 0} onClick={start}>
              Upload Files
            </button>
          </div>
        </div>
      )}
    </DialogFrame>
  );
}
