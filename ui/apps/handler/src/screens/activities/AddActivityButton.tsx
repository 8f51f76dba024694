// "Add Activity": the chooser of the five kinds and the form of the chosen
// one; handed an activity, it opens that activity's form at once to edit it.
import * as Dialog from "@radix-ui/react-dialog";
import { Crosshair, Footprints, Gavel, ScanSearch, ShieldAlert, X, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { mutedText, primaryButton } from "../../components/ui";
import { ACTIVITY_KINDS, type ActivityRecord, type ActivityType } from "./activityForms";
import { FORMS } from "./ActivityForms";

export const ACTIVITY_ICONS: Record<ActivityType, LucideIcon> = {
  patrol: ScanSearch,
  track: Footprints,
  detection: Crosshair,
  handler: Gavel,
  protection: ShieldAlert,
};

interface Props {
  onSuccess: () => void;
  /** Opens this activity's form to edit it, with no button of its own. */
  edit?: { type: ActivityType; record: ActivityRecord };
  /** Closing the edit form without saving. */
  onClose?: () => void;
  compact?: boolean;
}

export function AddActivityButton({ onSuccess, edit, onClose, compact }: Props) {
  const [choosing, setChoosing] = useState(false);
  const [open, setOpen] = useState<ActivityType | null>(null);

  if (edit) {
    const Form = FORMS[edit.type];
    return <Form key={String(edit.record.id)} record={edit.record} onClose={() => onClose?.()} onSuccess={onSuccess} />;
  }

  const Form = open ? FORMS[open] : null;
  return (
    <>
      <button
        type="button"
        className={compact ? primaryButton : primaryButton + " min-h-14 min-w-[200px] text-base"}
        onClick={() => setChoosing(true)}
      >
        📝 Add Activity
      </button>
      <Dialog.Root open={choosing} onOpenChange={setChoosing}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-50 bg-black/60" />
          <Dialog.Content
            data-testid="activity-chooser"
            className="fixed left-1/2 top-1/2 z-50 w-[min(36rem,94vw)] -translate-x-1/2 -translate-y-1/2 rounded-xl border border-slate-200 bg-white p-5 shadow-xl dark:border-slate-700 dark:bg-slate-900"
          >
            <div className="mb-4 flex items-start">
              <div className="flex-1">
                <Dialog.Title className="text-lg font-bold">Add Activity</Dialog.Title>
                <Dialog.Description className={mutedText}>Select the type of activity to log</Dialog.Description>
              </div>
              <Dialog.Close asChild>
                <button type="button" aria-label="Close" className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800">
                  <X size={18} />
                </button>
              </Dialog.Close>
            </div>
            <div className="grid gap-2">
              {ACTIVITY_KINDS.map((kind) => {
                const Icon = ACTIVITY_ICONS[kind.type];
                return (
                  <button
                    key={kind.type}
                    type="button"
                    data-testid={"tile-" + kind.type}
                    className="flex min-h-11 min-w-11 items-center gap-3 rounded-lg border px-4 py-3 text-left hover:bg-slate-50 dark:hover:bg-slate-800"
                    style={{ borderColor: kind.color + "66" }}
                    onClick={() => {
                      setChoosing(false);
                      setOpen(kind.type);
                    }}
                  >
                    <span className="rounded-lg p-2" style={{ backgroundColor: kind.color + "22", color: kind.color }}>
                      <Icon size={20} />
                    </span>
                    <span>
                      <span className="block font-semibold">{kind.title}</span>
                      <span className={mutedText}>{kind.description}</span>
                    </span>
                  </button>
                );
              })}
            </div>
            <p className="mt-4 text-center text-xs text-slate-500 dark:text-slate-400">All activities are timestamped and logged to your account</p>
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
      {Form && (
        <Form
          onClose={() => setOpen(null)}
          onSuccess={() => {
            setOpen(null);
            onSuccess();
          }}
        />
      )}
    </>
  );
}
