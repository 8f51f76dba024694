// The full-window editor of one report: the narrative as formatted text with
// dictation, the photos, saving, copying the text for another records system
// and the case PDF.
import { Bold, Check, CircleHelp, Copy, FileDown, ImageIcon, ImagePlus, Italic, Loader2, Mic, Save, Underline, X } from "lucide-react";
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { createPortal } from "react-dom";
import { dictationApi } from "../../api/dictation";
import { reportsApi } from "../../api/reports";
import type { Report } from "../../api/types";
import { errorBox, primaryButton, secondaryButton } from "../../components/ui";
import { buildCaseReportPdf } from "../../lib/caseReportPdf";
import { failedBecause } from "../../lib/errors";
import { cancelRecording, closingAction, downloadProgressText, NO_SPEECH_TEXT, useModelDownloadProgress, type DictationState } from "../../lib/dictation";
import { sanitizeReportHtml } from "../../lib/reportHtml";
import { pathFileName } from "../../lib/paths";
import { isDesktopShell, pickFiles } from "../../lib/shell";
import { DISCARD_REPORT_QUESTION, editorChanged, mayDiscard } from "../../lib/unsaved";
import { ReportImage } from "./ReportImage";
import { TypeChips } from "./ReportsScreen";
import { cleanDictatedText, dictatedPieces, needsLeadingSpace } from "./reports";

const FONT_SIZES = [10, 11, 12, 14, 16, 18, 20, 24, 28, 32];
const IMAGE_EXTENSIONS = ["png", "jpg", "jpeg", "gif", "webp"];

const DICTATION_HELP: readonly [string, string][] = [
  ['"new paragraph"', " — blank line"],
  ['"new line"', " — line break"],
  ['"period"', ' / "full stop" — .'],
  ['"comma"', " — ,"],
  ['"question mark"', " — ?"],
  ['"exclamation point"', " — !"],
  ['"colon"', ' / "semicolon" — : ;'],
  ['"open / close parenthesis"', " — ( )"],
];

const toolButton =
  "inline-flex h-8 min-w-8 items-center justify-center gap-1 rounded-md px-2 text-sm text-slate-700 hover:bg-slate-200 " +
  "disabled:cursor-not-allowed disabled:opacity-50 dark:text-slate-200 dark:hover:bg-slate-700";

// Toolbar buttons keep the caret where it is in the narrative.
const keepFocus = (event: ReactMouseEvent) => event.preventDefault();

interface Props {
  report: Report;
  token: string | null;
  onClose: () => void;
  onSaved: (report: Report) => void;
}

export function ReportEditor({ report, token, onClose, onSaved }: Props) {
  const [photos, setPhotos] = useState<string[]>(report.images ?? []);
  const [saving, setSaving] = useState(false);
  const [savedAt, setSavedAt] = useState<Date | null>(null);
  const [copied, setCopied] = useState(false);
  const [pdfBusy, setPdfBusy] = useState(false);
  const [dictation, setDictation] = useState<DictationState>("idle");
  const [dictationMessage, setDictationMessage] = useState<string | null>(null);
  const [saveError, setSaveError] = useState<string | null>(null);
  const [photoError, setPhotoError] = useState<string | null>(null);
  const [modelPresent, setModelPresent] = useState<boolean | null>(null);
  const [downloading, setDownloading] = useState(false);
  const downloadProgress = useModelDownloadProgress(downloading);
  const [helpOpen, setHelpOpen] = useState(false);
  const [fontSize, setFontSize] = useState(14);
  const area = useRef<HTMLDivElement>(null);
  const caret = useRef<Range | null>(null);
  // The selection the font size list applies to (choosing from the list takes the focus).
  const formatRange = useRef<Range | null>(null);
  const copiedTimer = useRef<number | undefined>(undefined);
  // What closing needs to know about the recording, whatever render it happens in.
  const dictationNow = useRef<DictationState>("idle");
  const closed = useRef(false);
  const shell = isDesktopShell();

  const setDictationState = (next: DictationState) => {
    dictationNow.current = next;
    setDictation(next);
  };

  // What was last saved (or opened), to tell whether closing loses anything.
  const savedState = useRef<{ html: string; photos: readonly string[] }>({ html: "", photos: report.images ?? [] });

  // The narrative is filled once, when the editor opens.
  useEffect(() => {
    if (area.current) {
      area.current.innerHTML = sanitizeReportHtml(report.content ?? "");
      savedState.current = { ...savedState.current, html: area.current.innerHTML };
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // A recording still running when the editor goes is cancelled: its words
  // would have nowhere to go, and the microphone would stay taken.
  useEffect(() => {
    closed.current = false;
    return () => {
      closed.current = true;
      window.clearTimeout(copiedTimer.current);
      // A start still being answered cancels itself once answered (below).
      if (token && closingAction(dictationNow.current) === "cancel") cancelRecording(token);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    if (!shell || !token) {
      setModelPresent(false);
      return;
    }
    let live = true;
    dictationApi
      .modelStatus(token)
      .then((status) => live && setModelPresent(status.present))
      .catch(() => live && setModelPresent(false));
    return () => {
      live = false;
    };
  }, [shell, token]);

  // The selection, when it lies in the narrative.
  const selectionInArea = (): Range | null => {
    const selection = window.getSelection();
    if (!selection || selection.rangeCount === 0 || !area.current) return null;
    const range = selection.getRangeAt(0);
    return area.current.contains(range.commonAncestorContainer) ? range.cloneRange() : null;
  };

  const rememberCaret = () => {
    const range = selectionInArea();
    if (range) caret.current = range;
  };

  const restoreRange = (range: Range | null) => {
    if (!range) return;
    const selection = window.getSelection();
    selection?.removeAllRanges();
    selection?.addRange(range);
  };

  const format = (command: "bold" | "italic" | "underline") => {
    area.current?.focus();
    document.execCommand(command);
  };

  const applyFontSize = (size: number) => {
    setFontSize(size);
    const editing = area.current;
    if (!editing) return;
    editing.focus();
    restoreRange(formatRange.current);
    formatRange.current = null;
    document.execCommand("fontSize", false, "7");
    for (const font of Array.from(editing.querySelectorAll('font[size="7"]'))) {
      const span = document.createElement("span");
      span.style.fontSize = `${size}px`;
      while (font.firstChild) span.appendChild(font.firstChild);
      font.replaceWith(span);
    }
  };

  const insertDictatedText = (text: string) => {
    const editing = area.current;
    if (!editing) return;
    editing.focus();
    restoreRange(caret.current);
    for (const piece of dictatedPieces(text)) {
      if (piece.kind === "paragraph") document.execCommand("insertParagraph");
      else if (piece.kind === "line") document.execCommand("insertLineBreak");
      else document.execCommand("insertText", false, piece.text);
    }
    rememberCaret();
  };

  const downloadModel = async () => {
    if (!token) return;
    setDownloading(true);
    setDictationMessage(null);
    try {
      const status = await dictationApi.downloadModel(token);
      setModelPresent(status.present);
      if (!status.present) setDictationMessage("Model download did not complete. Try again or set a model file in Settings.");
    } catch (failure) {
      console.error("Failed to download dictation model:", failure);
      setDictationMessage(failedBecause("Model download failed.", failure) + " You can also set a model file in Settings.");
    } finally {
      setDownloading(false);
    }
  };

  const pressDictation = async () => {
    if (!shell || !token) return;
    if (dictationNow.current === "starting" || dictationNow.current === "transcribing") return;
    if (dictationNow.current === "recording") {
      setDictationState("transcribing");
      try {
        const result = await dictationApi.stop(token);
        const spoken = result.text.trim();
        if (spoken === "" && !closed.current) setDictationMessage(NO_SPEECH_TEXT);
        if (spoken !== "" && !closed.current) {
          const cleaned = cleanDictatedText(spoken);
          const existing = area.current?.innerText ?? "";
          insertDictatedText(needsLeadingSpace(existing, cleaned) ? " " + cleaned : cleaned);
        }
      } catch (failure) {
        console.error("Dictation failed:", failure);
        setDictationMessage(failedBecause("Transcription failed.", failure));
      } finally {
        setDictationState("idle");
      }
      return;
    }
    setDictationMessage(null);
    if (modelPresent === false) {
      await downloadModel();
      return;
    }
    rememberCaret();
    // The start may wait seconds for the sound server: it shows, and takes no second press.
    setDictationState("starting");
    try {
      await dictationApi.start(token);
      // Closed while the start was being answered: the recording has no editor.
      if (closed.current) cancelRecording(token);
      else setDictationState("recording");
    } catch (failure) {
      setDictationState("idle");
      console.error("Failed to start dictation:", failure);
      setDictationMessage(failedBecause("Could not access the microphone.", failure));
    }
  };

  // Closing with unsaved text or photos asks first.
  const close = () => {
    const changed = editorChanged(savedState.current, area.current?.innerHTML ?? savedState.current.html, photos);
    if (mayDiscard(changed, DISCARD_REPORT_QUESTION)) onClose();
  };

  const save = async () => {
    if (!token || !area.current) return;
    setSaving(true);
    setSaveError(null);
    const sent = { html: area.current.innerHTML, photos };
    try {
      const updated = await reportsApi.updateReport(token, report.id, {
        content: sanitizeReportHtml(sent.html),
        images: photos,
      });
      savedState.current = sent;
      setSavedAt(new Date());
      onSaved(updated);
    } catch (failure) {
      console.error("Failed to save report:", failure);
      setSaveError(failedBecause("The report was not saved.", failure));
    } finally {
      setSaving(false);
    }
  };

  const copyText = async () => {
    const text = (area.current?.innerText ?? "").trim();
    if (text === "") return;
    try {
      if (window.isSecureContext && navigator.clipboard) {
        await navigator.clipboard.writeText(text);
      } else {
        const field = document.createElement("textarea");
        field.value = text;
        field.setAttribute("readonly", "");
        field.style.position = "fixed";
        field.style.left = "-9999px";
        document.body.appendChild(field);
        field.select();
        document.execCommand("copy");
        field.remove();
      }
      setCopied(true);
      window.clearTimeout(copiedTimer.current);
      copiedTimer.current = window.setTimeout(() => setCopied(false), 2000);
    } catch (failure) {
      console.error("Failed to copy report text:", failure);
    }
  };

  const generatePdf = async () => {
    if (pdfBusy) return;
    setPdfBusy(true);
    try {
      const current = area.current?.innerHTML ?? "";
      const html = sanitizeReportHtml(current !== "" ? current : (report.content ?? ""));
      await buildCaseReportPdf(report, html, photos, token);
    } catch (failure) {
      console.error("Failed to generate report PDF:", failure);
    } finally {
      setPdfBusy(false);
    }
  };

  const addPhotos = async () => {
    let chosen: string[] | null;
    try {
      chosen = await pickFiles({ multiple: true, filters: [{ name: "Images", extensions: IMAGE_EXTENSIONS }] });
    } catch (failure) {
      console.error("Failed to select photos:", failure);
      return;
    }
    if (!chosen || chosen.length === 0) return;
    let added = chosen;
    setPhotoError(null);
    if (shell && token) {
      added = [];
      const refused: string[] = [];
      for (const source of chosen) {
        try {
          const stored = await reportsApi.uploadReportImage(token, { source_path: source, report_id: report.id });
          added.push(stored.path);
        } catch (failure) {
          console.error("Failed to upload report image:", failure);
          refused.push(failedBecause(`${pathFileName(source)} was not added.`, failure));
        }
      }
      if (refused.length > 0) setPhotoError(refused.join(" "));
    }
    setPhotos((list) => [...list, ...added]);
  };

  const dictationControl = () => {
    if (!shell)
      return (
        <button type="button" className={`${toolButton} opacity-40`} title="Dictation is available in the desktop app" onMouseDown={keepFocus}>
          <Mic size={16} />
        </button>
      );
    if (modelPresent === false)
      return (
        <button
          type="button"
          className={toolButton}
          title="Download the offline speech model (~142MB) to enable dictation"
          onMouseDown={keepFocus}
          onClick={() => void pressDictation()}
          disabled={downloading}
        >
          {downloading ? (
            <>
              <Loader2 size={16} className="animate-spin" />{" "}
              <span data-testid="model-download-progress">
                {"Installing… " + (downloadProgress ? downloadProgressText(downloadProgress) : "")}
              </span>
            </>
          ) : (
            "Set up dictation"
          )}
        </button>
      );
    if (dictation === "starting")
      return (
        <span className="inline-flex items-center gap-1 px-2 text-sm text-slate-500" title="Starting the microphone" onMouseDown={keepFocus} data-testid="dictation-starting">
          <Loader2 size={16} className="animate-spin" /> Starting…
        </span>
      );
    if (dictation === "transcribing")
      return (
        <span className="inline-flex items-center gap-1 px-2 text-sm text-slate-500" data-testid="dictation-transcribing">
          <Loader2 size={16} className="animate-spin" /> Transcribing…
        </span>
      );
    if (dictation === "recording")
      return (
        <button type="button" className={`${toolButton} text-red-600`} title="Stop & transcribe" onMouseDown={keepFocus} onClick={() => void pressDictation()}>
          <span className="h-2.5 w-2.5 animate-pulse rounded-full bg-red-600" /> Recording…
        </button>
      );
    return (
      <button type="button" className={toolButton} title="Start dictation" aria-label="Start dictation" onMouseDown={keepFocus} onClick={() => void pressDictation()}>
        <Mic size={16} />
      </button>
    );
  };

  return createPortal(
    <div className="fixed inset-0 z-50 flex flex-col bg-slate-100 text-slate-900 dark:bg-slate-900 dark:text-slate-100" data-testid="report-editor">
      <header className="flex flex-wrap items-center gap-3 border-b border-slate-200 bg-white px-6 py-3 dark:border-slate-700 dark:bg-slate-800">
        <h2 className="text-lg font-semibold">Case #{report.case_number}</h2>
        <TypeChips types={report.report_types} />
        {saveError && (
          <span role="alert" className="text-sm text-red-600 dark:text-red-400" data-testid="report-save-error">
            {saveError}
          </span>
        )}
        {savedAt && !saveError && (
          <span className="inline-flex items-center gap-1 text-sm text-green-600 dark:text-green-400" data-testid="report-saved">
            <Check size={14} /> Saved {savedAt.toLocaleTimeString()}
          </span>
        )}
        <div className="ml-auto flex items-center gap-2">
          <button
            type="button"
            className={secondaryButton}
            title="Generate a formatted PDF report (photos added as an addendum)"
            onClick={() => void generatePdf()}
            disabled={pdfBusy}
          >
            {pdfBusy ? (
              <>
                <Loader2 size={16} className="animate-spin" /> Generating…
              </>
            ) : (
              <>
                <FileDown size={16} /> Generate PDF
              </>
            )}
          </button>
          <button type="button" className={secondaryButton} title="Copy report text for pasting into RMS" onClick={() => void copyText()}>
            {copied ? (
              <>
                <Check size={16} /> Copied
              </>
            ) : (
              <>
                <Copy size={16} /> Copy Text
              </>
            )}
          </button>
          <button type="button" className={primaryButton} onClick={() => void save()} disabled={saving}>
            <Save size={16} /> {saving ? "Saving..." : "Save"}
          </button>
          <button type="button" aria-label="Close" title="Close" className="rounded p-2 hover:bg-slate-200 dark:hover:bg-slate-700" onClick={close}>
            <X size={18} />
          </button>
        </div>
      </header>

      <div className="flex min-h-0 flex-1 gap-4 p-4">
        <section className="flex min-w-0 flex-1 flex-col rounded-xl border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-800">
          <div className="flex flex-wrap items-center gap-1 border-b border-slate-200 px-3 py-2 dark:border-slate-700">
            <button type="button" className={toolButton} title="Bold" aria-label="Bold" onMouseDown={keepFocus} onClick={() => format("bold")}>
              <Bold size={16} />
            </button>
            <button type="button" className={toolButton} title="Italic" aria-label="Italic" onMouseDown={keepFocus} onClick={() => format("italic")}>
              <Italic size={16} />
            </button>
            <button type="button" className={toolButton} title="Underline" aria-label="Underline" onMouseDown={keepFocus} onClick={() => format("underline")}>
              <Underline size={16} />
            </button>
            <select
              title="Font size"
              aria-label="Font size"
              className="h-8 rounded-md border border-slate-300 bg-white px-1 text-sm dark:border-slate-600 dark:bg-slate-900"
              value={fontSize}
              onMouseDown={() => {
                formatRange.current = selectionInArea() ?? formatRange.current;
              }}
              onFocus={() => {
                formatRange.current = selectionInArea() ?? formatRange.current;
              }}
              onChange={(event) => applyFontSize(Number(event.target.value))}
              data-testid="font-size"
            >
              {FONT_SIZES.map((size) => (
                <option key={size} value={size}>
                  {size}
                </option>
              ))}
            </select>
            <span className="mx-1 h-5 w-px bg-slate-300 dark:bg-slate-600" />
            {dictationControl()}
            <div className="relative">
              <button
                type="button"
                className={toolButton}
                title="Dictation commands"
                aria-label="Dictation commands"
                onMouseDown={keepFocus}
                onClick={() => setHelpOpen((open) => !open)}
              >
                <CircleHelp size={16} />
              </button>
              {helpOpen && (
                <div
                  className="absolute left-0 top-9 z-10 w-72 rounded-lg border border-slate-200 bg-white p-3 text-sm shadow-lg dark:border-slate-700 dark:bg-slate-800"
                  data-testid="dictation-help"
                >
                  <p className="mb-2 font-semibold">Say these while dictating:</p>
                  <ul className="space-y-1">
                    {DICTATION_HELP.map(([said, then]) => (
                      <li key={said}>
                        <span className="font-semibold text-blue-600 dark:text-blue-400">{said}</span>
                        {then}
                      </li>
                    ))}
                  </ul>
                  <p className="mt-2 text-xs text-slate-500 dark:text-slate-400">Sentences are capitalized automatically.</p>
                </div>
              )}
            </div>
            {dictationMessage && (
              <span className="ml-2 text-xs text-red-600 dark:text-red-400" data-testid="dictation-message">
                {dictationMessage}
              </span>
            )}
          </div>
          <div
            ref={area}
            contentEditable
            suppressContentEditableWarning
            role="textbox"
            aria-multiline="true"
            aria-label="Report narrative"
            className="min-h-0 flex-1 overflow-y-auto px-5 py-4 outline-none"
            style={{ fontFamily: "Arial, Helvetica, sans-serif", fontSize: "14px", lineHeight: 1.6 }}
            data-testid="report-content"
          />
        </section>

        <aside className="flex w-80 shrink-0 flex-col rounded-xl border border-slate-200 bg-white dark:border-slate-700 dark:bg-slate-800">
          <div className="flex items-center justify-between border-b border-slate-200 px-4 py-3 dark:border-slate-700">
            <h3 className="inline-flex items-center gap-2 font-semibold">
              <ImageIcon size={16} /> Photos <span className="text-sm font-normal text-slate-500">({photos.length})</span>
            </h3>
            <button type="button" className={secondaryButton} onClick={() => void addPhotos()}>
              <ImagePlus size={16} /> Add Photos
            </button>
          </div>
          <div className="min-h-0 flex-1 overflow-y-auto p-4">
            {photoError && (
              <p role="alert" className={errorBox + " mb-3"} data-testid="photo-error">
                {photoError}
              </p>
            )}
            {photos.length === 0 ? (
              <p className="text-center text-sm text-slate-500 dark:text-slate-400">No photos added yet</p>
            ) : (
              <div className="grid grid-cols-2 gap-3">
                {photos.map((path, index) => (
                  <div
                    key={`${path}-${index}`}
                    className="group relative aspect-square overflow-hidden rounded-lg border border-slate-200 bg-slate-100 dark:border-slate-700 dark:bg-slate-900"
                    data-testid="report-photo"
                  >
                    <ReportImage path={path} token={token} />
                    <button
                      type="button"
                      title="Remove photo"
                      aria-label="Remove photo"
                      className="absolute right-1 top-1 rounded-full bg-black/60 p-1 text-white hover:bg-red-600"
                      onClick={() => setPhotos((list) => list.filter((_, i) => i !== index))}
                    >
                      <X size={14} />
                    </button>
                  </div>
                ))}
              </div>
            )}
          </div>
        </aside>
      </div>
    </div>,
    document.body,
  );
}
