// The message for a stored file the shell did not open (a kind it never hands
// to other programs, one the desktop has no application for, or one the
// viewer does not show, with its reason), over whatever screen or editor is
// open, until the user dismisses it.
import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { notOpenedText, storedFileNotOpenedEvent, type StoredFileNotOpened } from "../lib/openFile";
import { isDesktopShell, listenEvent } from "../lib/shell";

export function StoredFileNotice() {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    if (!isDesktopShell()) return;
    let unlisten: (() => void) | undefined;
    let gone = false;
    listenEvent<StoredFileNotOpened>(storedFileNotOpenedEvent, (event) => setText(notOpenedText(event)))
      .then((stop) => (gone ? stop() : (unlisten = stop)))
      .catch(() => {});
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);
  if (!text) return null;
  return (
    <div
      role="alert"
      data-testid="stored-file-notice"
      className="fixed left-1/2 top-4 z-[100] flex max-w-xl -translate-x-1/2 items-start gap-3 rounded-lg border border-amber-300 bg-amber-50 px-4 py-3 text-sm text-amber-900 shadow-lg dark:border-amber-700 dark:bg-amber-950 dark:text-amber-100"
    >
      <p className="flex-1 break-words">{text}</p>
      <button type="button" aria-label="Dismiss" title="Dismiss" onClick={() => setText(null)}>
        <X size={16} />
      </button>
    </div>
  );
}
