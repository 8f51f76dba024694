// The pieces the five entry forms are made of: the dialog frame, the common
// fields, counters, yes/no choices and the media list.
import * as Dialog from "@radix-ui/react-dialog";
import { Film, Image, Paperclip, Plus, X } from "lucide-react";
import { useRef, useState, type ComponentProps, type FormEvent, type ReactNode, type SyntheticEvent } from "react";
import type { Team } from "../../api/types";
import { errorBox, input, label, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { pickFiles } from "../../lib/shell";
import { DISCARD_FORM_QUESTION, mayDiscard } from "../../lib/unsaved";
import { MEDIA_FILTERS, fileNameOf, listsAsVideo, teamLabel, typedNumberText, wholeNumber, type ActivityType, type FormTexts } from "./activityForms";

export function Required() {
  return <span className="ml-0.5 text-red-500">*</span>;
}

export function FieldLabel({ htmlFor, children, required }: { htmlFor?: string; children: ReactNode; required?: boolean }) {
  return (
    <label className={label} htmlFor={htmlFor}>
      {children}
      {required && <Required />}
    </label>
  );
}

interface FrameProps {
  texts: FormTexts;
  color: string;
  editing: boolean;
  submitting: boolean;
  error: string | null;
  onClose: () => void;
  onSubmit: () => void;
  children: ReactNode;
  testId: string;
}

/**
 * A modal entry form: heading, error box, fields, Cancel and the submit
 * button. Once the user has typed, chosen or clicked anything among the
 * fields, closing it (Esc, the close icon, Cancel) asks before the entries are
 * lost; a successful save closes it without asking.
 */
export function FormFrame({ texts, color, editing, submitting, error, onClose, onSubmit, children, testId }: FrameProps) {
  const changed = useRef(false);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onSubmit();
  };
  const noteChange = (event: SyntheticEvent) => {
    const target = event.target as HTMLElement;
    if (event.type !== "click" || target.closest("button:not(:disabled)")) changed.current = true;
  };
  const close = () => {
    if (!submitting && mayDiscard(changed.current, DISCARD_FORM_QUESTION)) onClose();
  };
  return (
    <Dialog.Root open onOpenChange={(open) => !open && close()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/60" />
        <Dialog.Content
          data-testid={testId}
          aria-describedby={undefined}
          // A click beside the form must not throw away what was typed.
          onInteractOutside={(event) => event.preventDefault()}
          className="fixed left-1/2 top-1/2 z-50 flex max-h-[92vh] w-[min(44rem,94vw)] -translate-x-1/2 -translate-y-1/2 flex-col rounded-xl border border-slate-200 bg-white shadow-xl dark:border-slate-700 dark:bg-slate-900"
        >
          <div className="flex items-start gap-3 border-b border-slate-200 px-5 py-4 dark:border-slate-700" style={{ borderTop: `3px solid ${color}` }}>
            <div className="flex-1">
              <Dialog.Title className="text-lg font-bold">{(editing ? "Edit " : "Log ") + texts.heading}</Dialog.Title>
              <p className={mutedText}>{editing ? texts.lineEdit : texts.lineNew}</p>
            </div>
            <Dialog.Close asChild>
              <button type="button" aria-label="Close" className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-800" disabled={submitting}>
                <X size={18} />
              </button>
            </Dialog.Close>
          </div>
          <form onSubmit={submit} className="flex min-h-0 flex-1 flex-col">
            <div className="flex-1 space-y-4 overflow-y-auto px-5 py-4" onInputCapture={noteChange} onChangeCapture={noteChange} onClickCapture={noteChange}>
              {error && (
                <div role="alert" className={errorBox} data-testid="form-error">
                  {error}
                </div>
              )}
              {children}
            </div>
            <div className="flex justify-end gap-2 border-t border-slate-200 px-5 py-3 dark:border-slate-700">
              <button type="button" className={secondaryButton} onClick={close} disabled={submitting}>
                Cancel
              </button>
              <button type="submit" className={primaryButton} disabled={submitting}>
                {submitting ? (editing ? "Updating..." : "Logging...") : editing ? texts.submitEdit : texts.submitNew}
              </button>
            </div>
          </form>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

export function TeamField({ teams, teamId, onChange, locked }: { teams: Team[]; teamId: string; onChange: (id: string) => void; locked: boolean }) {
  return (
    <div>
      <FieldLabel htmlFor="activity-team" required>K9 Team</FieldLabel>
      <select id="activity-team" className={input} required value={teamId} disabled={locked} onChange={(e) => onChange(e.target.value)}>
        <option value="">Select team...</option>
        {teams.map((t) => (
          <option key={t.id} value={t.id}>{teamLabel(t)}</option>
        ))}
      </select>
      {locked && <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">Auto-selected your team</p>}
    </div>
  );
}

export function DateTimeField({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  return (
    <div>
      <FieldLabel htmlFor="activity-date" required>Date &amp; Time</FieldLabel>
      <input id="activity-date" type="datetime-local" className={input} required value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

export function CaseNumberField({ value, onChange }: { value: string; onChange: (v: string) => void }) {
  return (
    <div>
      <FieldLabel htmlFor="activity-case">Case Number</FieldLabel>
      <input id="activity-case" className={input} placeholder="Optional" value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

export function NotesField({ label: text, placeholder, value, onChange }: { label: string; placeholder: string; value: string; onChange: (v: string) => void }) {
  return (
    <div>
      <FieldLabel htmlFor="activity-notes">{text}</FieldLabel>
      <textarea id="activity-notes" className={input} rows={3} placeholder={placeholder} value={value} onChange={(e) => onChange(e.target.value)} />
    </div>
  );
}

// Wide enough for four digits beside the browser's own spin buttons.
const counterInput =
  "w-20 rounded-lg border border-slate-300 bg-white px-1 py-1 text-center text-sm text-slate-900 " +
  "focus:border-blue-500 focus:outline-none dark:border-slate-600 dark:bg-slate-900 dark:text-slate-100";

/**
 * A whole-number input that shows what was typed (an emptied field stays
 * empty, zeros in front are dropped) and follows its value when that is
 * changed elsewhere (the counter's buttons).
 */
export function WholeNumberInput({
  value,
  onChange,
  ...rest
}: { value: number; onChange: (v: number) => void } & Omit<ComponentProps<"input">, "value" | "onChange" | "type">) {
  const [text, setText] = useState(String(value));
  const shown = wholeNumber(text) === value ? text : String(value);
  return (
    <input
      {...rest}
      type="number"
      value={shown}
      onChange={(e) => {
        const typed = typedNumberText(e.target.value);
        setText(typed);
        onChange(wholeNumber(typed));
      }}
    />
  );
}

/** A whole-number field with − and + beside it; never below its minimum. */
export function Counter({ name, value, onChange, min = 0 }: { name: string; value: number; onChange: (v: number) => void; min?: number }) {
  return (
    <div className="flex flex-col items-center gap-1" data-testid={"counter-" + name}>
      <span className="text-xs font-medium text-slate-600 dark:text-slate-300">{name}</span>
      <div className="flex items-center gap-1">
        <button type="button" aria-label={"Fewer " + name} className={secondaryButton + " h-8 w-8 px-0"} disabled={value <= min} onClick={() => onChange(Math.max(min, value - 1))}>
          −
        </button>
        <WholeNumberInput aria-label={name} min={min} className={counterInput} value={value} onChange={(v) => onChange(Math.max(min, v))} />
        <button type="button" aria-label={"More " + name} className={secondaryButton + " h-8 w-8 px-0"} onClick={() => onChange(value + 1)}>
          +
        </button>
      </div>
    </div>
  );
}

/** Two exclusive buttons; none chosen while the value is null. */
export function Choice<T extends string | boolean>({
  options,
  value,
  onChange,
  name,
}: {
  options: { value: T; text: string }[];
  value: T | null;
  onChange: (v: T) => void;
  name: string;
}) {
  return (
    <div className="flex gap-2" role="group" aria-label={name}>
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          aria-pressed={value === o.value}
          className={
            "min-h-10 flex-1 rounded-lg border px-4 py-2 text-sm font-semibold " +
            (value === o.value
              ? "border-blue-600 bg-blue-600 text-white"
              : "border-slate-300 text-slate-700 hover:bg-slate-100 dark:border-slate-600 dark:text-slate-200 dark:hover:bg-slate-800")
          }
          onClick={() => onChange(o.value)}
        >
          {o.text}
        </button>
      ))}
    </div>
  );
}

export const YES_NO = [
  { value: true, text: "YES" },
  { value: false, text: "NO" },
];

export function Tick({ text, checked, onChange }: { text: string; checked: boolean; onChange: (v: boolean) => void }) {
  return (
    <label className="flex items-center gap-2 text-sm">
      <input type="checkbox" className="h-4 w-4" checked={checked} onChange={(e) => onChange(e.target.checked)} />
      {text}
    </label>
  );
}

/**
 * "Attach Photos/Videos": the chosen files, one line each. The patrol form
 * replaces its list with each choice; the others add to it.
 */
export function MediaField({ type, paths, onChange }: { type: ActivityType; paths: string[]; onChange: (paths: string[]) => void }) {
  const patrol = type === "patrol";
  const choose = async () => {
    try {
      const chosen = await pickFiles({ multiple: true, filters: MEDIA_FILTERS, title: patrol ? "Select Photos or Videos" : undefined });
      if (!chosen) return;
      onChange(patrol ? chosen : [...paths, ...chosen]);
    } catch (error) {
      console.error("Failed to select files:", error);
    }
  };
  return (
    <div>
      <div className={label}>
        Attach Photos/Videos <span className="font-normal text-slate-500">(Optional)</span>
      </div>
      {paths.length === 0 ? (
        <button
          type="button"
          data-testid="media-drop"
          onClick={choose}
          className="flex w-full flex-col items-center gap-1 rounded-lg border-2 border-dashed border-slate-300 px-4 py-4 text-sm text-slate-500 hover:border-blue-500 dark:border-slate-600"
        >
          <Paperclip size={18} />
          <span>Click to select photos or videos</span>
          {patrol && <span className="text-xs">JPG, PNG, GIF, MP4, MOV, AVI, WEBM</span>}
        </button>
      ) : (
        <div className="space-y-1">
          <ul className="space-y-1" data-testid="media-list">
            {paths.map((path, i) => {
              const name = fileNameOf(path);
              return (
                <li key={path + i} className="flex items-center gap-2 rounded-lg bg-slate-100 px-3 py-1.5 text-sm dark:bg-slate-800">
                  {listsAsVideo(name, type) ? <Film size={16} aria-label="Video" /> : <Image size={16} aria-label="Picture" />}
                  <span className="flex-1 truncate">{name}</span>
                  <button type="button" aria-label={"Remove " + name} className="rounded p-0.5 hover:bg-slate-200 dark:hover:bg-slate-700" onClick={() => onChange(paths.filter((_, j) => j !== i))}>
                    <X size={14} />
                  </button>
                </li>
              );
            })}
          </ul>
          <button type="button" className={secondaryButton + " py-1.5"} onClick={choose}>
            <Plus size={14} /> {patrol ? "Add More Files" : "Add More"}
          </button>
        </div>
      )}
    </div>
  );
}
