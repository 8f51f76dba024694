// Pieces the fundraising screens share: their dialog frame, badges, and
// labelled fields.
import * as Dialog from "@radix-ui/react-dialog";
import { X } from "lucide-react";
import type { ReactNode } from "react";
import { label } from "../../components/ui";
import type { Tone } from "./fundraising";

const toneClass: Record<Tone, string> = {
  muted: "bg-slate-200 text-slate-600 dark:bg-slate-700 dark:text-slate-300",
  success: "bg-green-100 text-green-700 dark:bg-green-900 dark:text-green-200",
  warning: "bg-amber-100 text-amber-800 dark:bg-amber-900 dark:text-amber-200",
  primary: "bg-blue-100 text-blue-700 dark:bg-blue-900 dark:text-blue-200",
  neutral: "bg-slate-100 text-slate-700 dark:bg-slate-800 dark:text-slate-300",
};

export function Badge({ tone, children }: { tone: Tone; children: ReactNode }) {
  return <span className={`rounded-full px-2 py-0.5 text-xs font-semibold ${toneClass[tone]}`}>{children}</span>;
}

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
  children: ReactNode;
}

export function DialogFrame({ open, title, onClose, closeOnOutsideClick = false, closable = true, wide, children }: FrameProps) {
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
          className={`fixed left-1/2 top-1/2 z-50 max-h-[90vh] ${wide ? "w-[40rem]" : "w-[32rem]"} max-w-[95vw] -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-xl bg-white p-6 text-slate-900 shadow-xl dark:bg-slate-800 dark:text-slate-100`}
        >
          {closable && (
            <Dialog.Close aria-label="Close" className="absolute right-4 top-4 rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-700">
              <X size={18} />
            </Dialog.Close>
          )}
          <Dialog.Title className="mb-4 text-lg font-semibold">{title}</Dialog.Title>
          {children}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
