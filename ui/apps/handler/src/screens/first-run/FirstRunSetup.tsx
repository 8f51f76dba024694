import { ShieldCheck } from "lucide-react";
import { useState, type FormEvent } from "react";
import { authApi } from "../../api/users";
import { AppLogo } from "../../components/AppLogo";
import { errorBox, input, label, primaryButton } from "../../components/ui";
import { firstRunError, firstUserRequest, type FirstRunFields } from "./firstRun";

const empty: FirstRunFields = { fullName: "", badgeNumber: "", username: "", password: "", confirmPassword: "" };

export function FirstRunSetup({ onComplete }: { onComplete: () => void }) {
  const [fields, setFields] = useState(empty);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const set = (key: keyof FirstRunFields) => (e: { target: { value: string } }) =>
    setFields((f) => ({ ...f, [key]: e.target.value }));

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError("");
    const problem = firstRunError(fields);
    if (problem) {
      setError(problem);
      return;
    }
    setBusy(true);
    try {
      await authApi.registerFirstUser(firstUserRequest(fields));
      onComplete();
    } catch (err) {
      setError(err instanceof Error ? err.message : "Failed to create administrator account");
      setBusy(false);
    }
  };

  return (
    <div className="flex min-h-screen items-center justify-center bg-slate-100 p-6 text-slate-900 dark:bg-slate-950 dark:text-slate-100">
      <div className="w-full max-w-md rounded-2xl bg-white p-8 shadow-xl dark:bg-slate-900">
        <div className="mb-6 flex flex-col items-center text-center">
          <AppLogo className="mb-3 h-16 w-16" />
          <h1 className="text-2xl font-bold">Welcome to Project Halvern</h1>
          <p className="text-sm text-slate-500 dark:text-slate-400">K9 Operations Management System</p>
        </div>
        <div className="mb-6 flex gap-3 rounded-lg border border-blue-200 bg-blue-50 p-3 text-sm dark:border-blue-900 dark:bg-blue-950">
          <ShieldCheck className="shrink-0 text-blue-600 dark:text-blue-400" size={20} />
          <div>
            <div className="font-semibold">First-Time Setup</div>
            <div>
              Create your administrator account. This account will have full access to manage users, teams, and all
              system features.
            </div>
          </div>
        </div>
        <form onSubmit={submit} className="space-y-4" noValidate>
          {error && <div role="alert" className={errorBox}>{error}</div>}
          <div>
            <label className={label} htmlFor="fr-name">Full Name</label>
            <input id="fr-name" className={input} required placeholder="Jane Doe" value={fields.fullName} onChange={set("fullName")} disabled={busy} />
          </div>
          <div>
            <label className={label} htmlFor="fr-badge">
              Badge Number <span className="font-normal text-slate-400">(Optional)</span>
            </label>
            <input id="fr-badge" className={input} placeholder="12345" value={fields.badgeNumber} onChange={set("badgeNumber")} disabled={busy} />
          </div>
          <div>
            <label className={label} htmlFor="fr-username">Username</label>
            <input id="fr-username" className={input} required placeholder="admin" autoComplete="username" value={fields.username} onChange={set("username")} disabled={busy} />
          </div>
          <div>
            <label className={label} htmlFor="fr-password">Password</label>
            <input id="fr-password" type="password" className={input} required minLength={6} autoComplete="new-password" value={fields.password} onChange={set("password")} disabled={busy} />
            <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">Minimum 6 characters</p>
          </div>
          <div>
            <label className={label} htmlFor="fr-confirm">Confirm Password</label>
            <input id="fr-confirm" type="password" className={input} required autoComplete="new-password" value={fields.confirmPassword} onChange={set("confirmPassword")} disabled={busy} />
          </div>
          <button type="submit" className={primaryButton + " w-full"} disabled={busy}>
            {busy ? "Creating Administrator..." : "Create Administrator Account"}
          </button>
        </form>
        <p className="mt-6 text-center text-xs text-slate-500 dark:text-slate-400">
          After setup, you can add additional users and configure team settings from the admin panel.
        </p>
      </div>
    </div>
  );
}
