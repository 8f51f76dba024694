import * as Dialog from "@radix-ui/react-dialog";
import { Copy, ShieldAlert, X } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { securityApi } from "../../api/users";
import { errorBox, input, label, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { errorText } from "../../lib/errors";
import { enableProtectionError } from "./settings";

interface Props {
  open: boolean;
  onCancel: () => void;
  onFinished: () => void;
}

export function EnableProtectionDialog({ open, onCancel, onFinished }: Props) {
  const { token } = useAuth();
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [recoveryKey, setRecoveryKey] = useState<string | null>(null);
  const [saved, setSaved] = useState(false);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!open) return;
    setUsername("");
    setPassword("");
    setConfirm("");
    setError("");
    setBusy(false);
    setRecoveryKey(null);
    setSaved(false);
    setCopied(false);
  }, [open]);

  const keyShown = recoveryKey !== null;

  const enable = async (event: FormEvent) => {
    event.preventDefault();
    setError("");
    const problem = enableProtectionError(username, password, confirm);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    try {
      const result = await securityApi.enableProtection(token ?? "", { username: username.trim(), password });
      setPassword("");
      setConfirm("");
      setRecoveryKey(result.recovery_key);
    } catch (err) {
      setError(errorText(err, "Failed to enable password protection."));
    } finally {
      setBusy(false);
    }
  };

  const copyKey = async () => {
    if (!recoveryKey) return;
    try {
      await navigator.clipboard.writeText(recoveryKey);
      setCopied(true);
      setTimeout(() => setCopied(false), 2000);
    } catch {
      // no clipboard here: the key stays on screen to be written down
    }
  };

  // Once the key is shown the dialog may only be left through "Done".
  const guard = (event: Event) => {
    if (keyShown) event.preventDefault();
  };

  return (
    <Dialog.Root open={open} onOpenChange={(next) => !next && !keyShown && onCancel()}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-40 bg-black/60" />
        <Dialog.Content
          onEscapeKeyDown={guard}
          onPointerDownOutside={guard}
          onInteractOutside={guard}
          className="fixed left-1/2 top-1/2 z-50 w-[30rem] max-w-[95vw] -translate-x-1/2 -translate-y-1/2 rounded-xl bg-white p-6 text-slate-900 shadow-xl dark:bg-slate-800 dark:text-slate-100"
        >
          {!keyShown && (
            <Dialog.Close aria-label="Close" className="absolute right-4 top-4 rounded p-1 hover:bg-slate-100 dark:hover:bg-slate-700">
              <X size={18} />
            </Dialog.Close>
          )}
          {!keyShown ? (
            <form onSubmit={enable} className="space-y-4" noValidate>
              <Dialog.Title className="text-lg font-semibold">Enable Password Protection</Dialog.Title>
              <Dialog.Description className="text-sm text-slate-600 dark:text-slate-300">
                Set the credentials that will be required to open this app.
              </Dialog.Description>
              <div className="flex gap-2 rounded-lg border border-amber-300 bg-amber-50 p-3 text-sm text-amber-800 dark:border-amber-800 dark:bg-amber-950 dark:text-amber-200">
                <ShieldAlert size={18} className="shrink-0" />
                <p>
                  There is <strong>no password recovery</strong> other than the recovery key you'll receive next. If
                  you lose both the password and the key, you will not be able to turn protection off.
                </p>
              </div>
              {error && <div role="alert" className={errorBox}>{error}</div>}
              <div>
                <label className={label} htmlFor="ep-username">Username</label>
                <input id="ep-username" className={input} autoFocus placeholder="e.g. handler" autoComplete="username" value={username} onChange={(e) => setUsername(e.target.value)} disabled={busy} />
              </div>
              <div>
                <label className={label} htmlFor="ep-password">Password</label>
                <input id="ep-password" type="password" className={input} placeholder="At least 4 characters" autoComplete="new-password" value={password} onChange={(e) => setPassword(e.target.value)} disabled={busy} />
              </div>
              <div>
                <label className={label} htmlFor="ep-confirm">Confirm password</label>
                <input id="ep-confirm" type="password" className={input} placeholder="Re-enter password" autoComplete="new-password" value={confirm} onChange={(e) => setConfirm(e.target.value)} disabled={busy} />
              </div>
              <div className="flex justify-end gap-3">
                <button type="button" className={secondaryButton} onClick={onCancel} disabled={busy}>
                  Cancel
                </button>
                <button type="submit" className={primaryButton} disabled={busy}>
                  {busy ? "Enabling…" : "Enable Protection"}
                </button>
              </div>
            </form>
          ) : (
            <div className="space-y-4">
              <Dialog.Title className="text-lg font-semibold">Save Your Recovery Key</Dialog.Title>
              <Dialog.Description className="text-sm text-slate-600 dark:text-slate-300">
                Store this key somewhere safe (a password manager or printed and locked away). It is the{" "}
                <strong>only</strong> way to turn off protection if you forget your password. It will not be shown
                again.
              </Dialog.Description>
              <div>
                <div className={label}>Recovery Key</div>
                <div data-testid="recovery-key" className="select-all rounded-lg bg-slate-100 px-3 py-3 text-center font-mono text-lg tracking-wider dark:bg-slate-900">
                  {recoveryKey}
                </div>
              </div>
              <button type="button" className={secondaryButton} onClick={copyKey}>
                <Copy size={16} />
                {copied ? "Copied" : "Copy Key"}
              </button>
              <label className="flex items-start gap-2 text-sm">
                <input type="checkbox" className="mt-1" checked={saved} onChange={(e) => setSaved(e.target.checked)} />
                <span>I have saved my recovery key in a safe place. I understand it cannot be retrieved later.</span>
              </label>
              <div className="flex justify-end">
                <button type="button" className={primaryButton} disabled={!saved} onClick={onFinished}>
                  Done
                </button>
              </div>
            </div>
          )}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
