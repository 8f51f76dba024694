import { KeyRound, Navigation } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { resourcesApi } from "../../api/resources";
import { Switch } from "../../components/Switch";
import { card, dangerButton, errorBox, input, label, mutedText, primaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { setResourceEnabled, useEnabledResources } from "../../lib/features";
import { hasCommandBridge, isDesktopShell } from "../../lib/shell";
import { errorText } from "../../lib/errors";
import { serviceLoginCatalog, serviceShortName, type ServiceLogin } from "./settings";

function ServiceLoginCard({ service, enabled }: { service: ServiceLogin; enabled: boolean }) {
  const { token } = useAuth();
  const [hasSaved, setHasSaved] = useState(false);
  const [currentEmail, setCurrentEmail] = useState<string | null>(null);
  const [formOpen, setFormOpen] = useState(false);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [saving, setSaving] = useState(false);
  const [justSaved, setJustSaved] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!token || !hasCommandBridge()) return;
    let cancelled = false;
    resourcesApi
      .getCredentialStatus(token, service.id)
      .then((status) => {
        if (cancelled) return;
        setHasSaved(status.has_credentials);
        setCurrentEmail(status.email);
        if (status.email) setEmail(status.email);
      })
      .catch(() => {});
    return () => {
      cancelled = true;
    };
  }, [token, service.id]);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (!token || !email || !password) return;
    setError("");
    if (!isDesktopShell()) {
      setError("Saving credentials requires the desktop app.");
      return;
    }
    setSaving(true);
    try {
      await resourcesApi.saveCredentials(token, service.id, email, password);
      setHasSaved(true);
      setCurrentEmail(email);
      setPassword("");
      setJustSaved(true);
      setTimeout(() => setJustSaved(false), 2500);
    } catch (err) {
      setError(errorText(err));
    } finally {
      setSaving(false);
    }
  };

  const remove = async () => {
    if (!token) return;
    try {
      await resourcesApi.deleteCredentials(token, service.id);
      setHasSaved(false);
      setCurrentEmail(null);
      setEmail("");
      setPassword("");
    } catch (err) {
      console.error("Failed to remove credentials:", err);
    }
  };

  return (
    <div className={card} data-testid={"service-" + service.id}>
      <div className="flex items-start gap-3">
        <div className="flex-1">
          <div className="font-semibold">{service.name}</div>
          <p className={mutedText}>{service.description}</p>
        </div>
        <Switch label={"Enable " + service.name} checked={enabled} onCheckedChange={(on) => setResourceEnabled(service.id, on)} />
      </div>
      <button type="button" className="mt-3 inline-flex items-center gap-2 text-sm text-blue-600 hover:underline dark:text-blue-400" onClick={() => setFormOpen((o) => !o)}>
        <KeyRound size={14} />
        Login Credentials (auto-fill)
        {hasSaved && <span className="rounded bg-green-100 px-1.5 text-xs text-green-700 dark:bg-green-900 dark:text-green-300">Saved</span>}
      </button>
      {formOpen && (
        <form onSubmit={save} className="mt-3 space-y-3">
          {currentEmail && <p className={mutedText}>Current: {currentEmail}</p>}
          <div>
            <label className={label} htmlFor={"cred-email-" + service.id}>Username / Email</label>
            <input id={"cred-email-" + service.id} className={input} autoComplete="off" value={email} onChange={(e) => setEmail(e.target.value)} />
          </div>
          <div>
            <label className={label} htmlFor={"cred-password-" + service.id}>Password</label>
            <input
              id={"cred-password-" + service.id}
              type="password"
              className={input}
              autoComplete="new-password"
              placeholder={hasSaved ? "•••••••• (unchanged)" : "Enter password"}
              value={password}
              onChange={(e) => setPassword(e.target.value)}
            />
          </div>
          <p className="text-xs text-slate-500 dark:text-slate-400">
            Credentials are stored in your operating system's secure keychain and are only used to auto-fill the{" "}
            {serviceShortName(service.name)} login. They never leave this device.
          </p>
          <div className="flex gap-2">
            <button type="submit" className={primaryButton} disabled={saving || !email || !password}>
              {saving ? "Saving…" : justSaved ? "Saved" : "Save Credentials"}
            </button>
            {hasSaved && (
              <button type="button" className={dangerButton} onClick={remove}>
                Remove
              </button>
            )}
          </div>
          {error && <div role="alert" className={errorBox}>{error}</div>}
        </form>
      )}
    </div>
  );
}

export function ResourcesSettings() {
  const enabled = useEnabledResources();
  return (
    <div className="space-y-3">
      <div className={card}>
        <div className="flex items-start gap-3">
          <Navigation className="mt-1 text-blue-600 dark:text-blue-400" size={18} />
          <div className="flex-1">
            <div className="font-semibold">V9 Izador Irizizav Ozevidivur</div>
            <p className={mutedText}>
              Type or speak cross-streets or lat/long to drop a pin, draw a route, and get a turn-by-turn HUD — all
              inside the resource tray.
            </p>
          </div>
          <Switch label="Enable navigation" checked={enabled.includes("navigation")} onCheckedChange={(on) => setResourceEnabled("navigation", on)} />
        </div>
      </div>
      {serviceLoginCatalog.map((service) => (
        <ServiceLoginCard key={service.id} service={service} enabled={enabled.includes(service.id)} />
      ))}
    </div>
  );
}
