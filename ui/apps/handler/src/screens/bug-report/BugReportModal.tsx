import * as Dialog from "@radix-ui/react-dialog";
import { Bug, Send, X } from "lucide-react";
import { useState, type FormEvent } from "react";
import { bugReportApi } from "../../api/diagnostics";
import { errorBox, input, label, primaryButton, successBox } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { getAppVersion } from "../../lib/shell";
import { errorText } from "../../lib/errors";
import { BLANK_REPORT_ERROR, buildBugReport, reportIsBlank, severities, type BugReportFields } from "./report";

const emptyFields: BugReportFields = { title: "", description: "", steps: "", severity: "medium" };

type Result = { ok: boolean; text: string } | null;

export function BugReportForm({ onSuccess }: { onSuccess?: () => void }) {
  const { user } = useAuth();
  const [fields, setFields] = useState<BugReportFields>(emptyFields);
  const [sending, setSending] = useState(false);
  const [result, setResult] = useState<Result>(null);

  const set = (key: keyof BugReportFields) => (value: string) => setFields((f) => ({ ...f, [key]: value }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setResult(null);
    if (reportIsBlank(fields)) {
      setResult({ ok: false, text: BLANK_REPORT_ERROR });
      return;
    }
    setSending(true);
    try {
      let version: string | null = null;
      try {
        version = await getAppVersion();
      } catch {
        version = null;
      }
      await bugReportApi.submit(buildBugReport(fields, version, user?.full_name));
      setResult({ ok: true, text: "Bug report sent. Thank you!" });
      setFields(emptyFields);
      onSuccess?.();
    } catch (error) {
      setResult({ ok: false, text: errorText(error) });
    } finally {
      setSending(false);
    }
  };

  return (
    <form onSubmit={submit} className="space-y-4" noValidate>
      {result && (
        <div role={result.ok ? "status" : "alert"} className={result.ok ? successBox : errorBox} data-testid="bug-report-result">
          {result.text}
        </div>
      )}
      <fieldset disabled={sending} className="space-y-4">
        <div>
          <label className={label} htmlFor="bug-title">Title</label>
          <input id="bug-title" className={input} required placeholder="Short summary of the issue" value={fields.title} onChange={(e) => set("title")(e.target.value)} />
        </div>
        <div>
          <label className={label} htmlFor="bug-description">Description</label>
          <textarea id="bug-description" className={input} rows={4} required placeholder="What happened? What did you expect?" value={fields.description} onChange={(e) => set("description")(e.target.value)} />
        </div>
        <div>
          <label className={label} htmlFor="bug-steps">Steps to Reproduce</label>
          <textarea id="bug-steps" className={input} rows={3} placeholder="1. …  2. …  3. …" value={fields.steps} onChange={(e) => set("steps")(e.target.value)} />
        </div>
        <div>
          <label className={label} htmlFor="bug-severity">Severity</label>
          <select id="bug-severity" className={input} value={fields.severity} onChange={(e) => set("severity")(e.target.value)}>
            {severities.map((s) => (
              <option key={s.value} value={s.value}>{s.label}</option>
            ))}
          </select>
        </div>
        <button type="submit" className={primaryButton + " w-full"}>
          <Send size={16} />
          {sending ? " Sending…" : "Submit Bug Report"}
        </button>
      </fieldset>
    </form>
  );
}

export function BugReportModal({ open, onClose }: { open: boolean; onClose: () => void }) {
  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && onClose()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/60" />
        <Dialog.Content className="fixed left-1/2 top-1/2 z-50 max-h-[90vh] w-[32rem] max-w-[95vw] -translate-x-1/2 -translate-y-1/2 overflow-y-auto rounded-xl bg-white p-6 text-slate-900 shadow-xl dark:bg-slate-800 dark:text-slate-100">
          <div className="mb-4 flex items-start gap-3">
            <Bug className="mt-1 text-red-500" size={22} />
            <div className="flex-1">
              <Dialog.Title className="text-lg font-semibold">Report a Bug</Dialog.Title>
              <Dialog.Description className="text-sm text-slate-500 dark:text-slate-400">
                Found a problem? Send it straight to the team.
              </Dialog.Description>
            </div>
            <Dialog.Close aria-label="Close" className="rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-700">
              <X size={18} />
            </Dialog.Close>
          </div>
          <BugReportForm />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
