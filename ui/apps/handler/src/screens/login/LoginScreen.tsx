import { KeyRound } from "lucide-react";
import { useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { securityApi } from "../../api/users";
import { AppLogo } from "../../components/AppLogo";
import { errorBox, input, label, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { errorText } from "../../lib/errors";

const RECOVERY_PLACEHOLDER = "XXXXX-XXXXX-XXXXX-XXXXX-XXXXX";

function RecoveryForm({ onCancel }: { onCancel: () => void }) {
  const [key, setKey] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError("");
    setBusy(true);
    try {
      await securityApi.disableWithRecovery(key);
      // A whole new page load: with protection off, start-up signs the local
      // account in and the dashboard opens.
      window.location.assign("/");
    } catch (err) {
      setError(errorText(err, "Invalid recovery key"));
      setBusy(false);
    }
  };

  return (
    <form onSubmit={submit} className="space-y-4" noValidate>
      <p className="text-sm text-slate-600 dark:text-slate-300">
        Enter your recovery key to turn off password protection. The app will then open without a login; you can
        re-enable protection from Settings.
      </p>
      {error && <div role="alert" className={errorBox}>{error}</div>}
      <input
        aria-label="Recovery key"
        className={input + " font-mono"}
        autoFocus
        placeholder={RECOVERY_PLACEHOLDER}
        value={key}
        onChange={(e) => setKey(e.target.value)}
        disabled={busy}
        autoComplete="off"
      />
      <div className="flex gap-3">
        <button type="button" className={secondaryButton + " flex-1"} onClick={onCancel}>
          Cancel
        </button>
        <button type="submit" className={primaryButton + " flex-1"} disabled={busy || key.trim() === ""}>
          {busy ? "Verifying…" : "Recover Access"}
        </button>
      </div>
    </form>
  );
}

export function LoginScreen() {
  const { login } = useAuth();
  const navigate = useNavigate();
  const [username, setUsername] = useState("");
  const [password, setPassword] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const [recovering, setRecovering] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError("");
    setBusy(true);
    try {
      await login(username, password);
      navigate("/");
    } catch {
      setError("Invalid username or password");
      setBusy(false);
    }
  };

  return (
    <div className="flex min-h-screen items-center justify-center bg-slate-100 p-6 text-slate-900 dark:bg-slate-950 dark:text-slate-100">
      <div className="w-full max-w-sm rounded-2xl bg-white p-8 shadow-xl dark:bg-slate-900">
        <div className="mb-6 flex flex-col items-center text-center">
          <AppLogo className="mb-3 h-16 w-16" />
          <h1 className="text-2xl font-bold">Project Halvern</h1>
          <p className="text-sm text-slate-500 dark:text-slate-400">K9 Operations &amp; Management Suite</p>
        </div>
        {recovering ? (
          <RecoveryForm onCancel={() => setRecovering(false)} />
        ) : (
          <>
            <form onSubmit={submit} className="space-y-4">
              {error && <div role="alert" className={errorBox}>{error}</div>}
              <div>
                <label className={label} htmlFor="login-username">Username</label>
                <input id="login-username" className={input} autoFocus required placeholder="Enter your username" autoComplete="username" value={username} onChange={(e) => setUsername(e.target.value)} />
              </div>
              <div>
                <label className={label} htmlFor="login-password">Password</label>
                <input id="login-password" type="password" className={input} required placeholder="Enter your password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
              </div>
              <button type="submit" className={primaryButton + " w-full"} disabled={busy}>
                {busy ? "Signing in..." : "Sign In"}
              </button>
            </form>
            <button
              type="button"
              className="mt-4 flex w-full items-center justify-center gap-2 text-sm text-blue-600 hover:underline dark:text-blue-400"
              onClick={() => setRecovering(true)}
            >
              <KeyRound size={14} />
              Forgot password? Use recovery key
            </button>
          </>
        )}
        <div className="mt-8 text-center text-xs text-slate-500 dark:text-slate-400">
          <div>K9 Operations Management System</div>
          <div>Version 1.0.1</div>
        </div>
      </div>
    </div>
  );
}
