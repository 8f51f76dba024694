// The frame of every dialog over a dimmed page, and a labelled field.
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { label } from "./ui";

export function Field({ id, text, required, children }: { id: string; text: string; required?: boolean; children: ReactNode }) {
  return (
    <div>
      <label htmlFor={id} className={label}>
        {text}
        {required && <span className="ml-0.5 text-red-500">*</span>}
      </label>
      {children}
    </div>
  );
}

interface FrameProps {
  open: boolean;
  title: string;
  onClose: () => void;
  /** Whether a click outside the dialog closes it (else only its buttons and close icon do). */
  closeOnOutsideClick?: boolean;
  /** Whether the close icon shows. */
  closable?: boolean;
  wide?: boolean;
  /** Wider still, for dialogs with two columns. */
  extraWide?: boolean;
  /** The title is for assistive technology only (the content shows its own heading). */
  hideTitle?: boolean;
  /** The dialog's data-testid. */
  testId?: string;
  children: ReactNode;
}

export function DialogFrame({ open, title, onClose, closeOnOutsideClick = false, closable = true, wide, extraWide, hideTitle, testId, children }: FrameProps) {
  const width = extraWide ? "w-[64rem]" : wide ? "w-[40rem]" : "w-[32rem]";
  const keepOpen = (event: Event) => {
    if (!closeOnOutsideClick) event.preventDefault();
  };
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && closable && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/60" />
        <Dialog.Content
          aria-describedby={undefined}
          onPointerDownOutside={keepOpen}
          onInteractOutside={keepOpen}
          onEscapeKeyDown={(event) => !closable && event.preventDefault()}
          data-testid={testId}
          className={`fixed left-1/2 top-1/2 z-50 max-h-[90vh] ${width} max-w-[95vw] -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-xl bg-white p-6 text-slate-900 shadow-xl dark:bg-slate-800 dark:text-slate-100`}
        >
          {closable && (
            <Dialog.Close aria-label="Close" title="Close" className="absolute right-4 top-4 rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-700">
              <X size={18} />
            </Dialog.Close>
          )}
          <Dialog.Title className={hideTitle ? "sr-only" : "mb-4 text-lg font-semibold"}>{title}</Dialog.Title>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
