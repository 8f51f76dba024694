import { Download, Dog, Lock, Mic, Puzzle, Radar, UserRound } from "lucide-react";
import { useCallback, useEffect, useState, type FormEvent } from "react";
import { authApi } from "../../api/auth";
import { dictationApi } from "../../api/devices";
import { securityApi } from "../../api/security";
import { teamsApi } from "../../api/teams";
import type { ModelStatus, Team } from "../../api/types";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { Switch } from "../../components/Switch";
import { card, dangerButton, errorBox, input, label, mutedText, primaryButton, secondaryButton, successBox } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { useUpdater } from "../../context/UpdaterContext";
import { setFundraisingEnabled, useFundraisingEnabled } from "../../lib/features";
import { getAppVersion, isDesktopShell, pickFiles } from "../../lib/shell";
import { checkForUpdate, installUpdate, relaunchApp, type UpdateStatus } from "../../lib/updater";
import { EnableProtectionDialog } from "./EnableProtectionDialog";
import { ResourcesSettings } from "./ResourcesSettings";
import { k9Request, k9Statuses, modelInstalledText, releaseDateText, removeK9Question, updateStatusLine } from "./settings";

function flash(set: (v: string) => void, text: string, ms = 2500) {
  set(text);
  setTimeout(() => set(""), ms);
}

function StatusSelect({ value, onChange, id }: { value: string; onChange: (v: string) => void; id: string }) {
  return (
    <select id={id} aria-label="Status" className={input} value={value} onChange={(e) => onChange(e.target.value)}>
      {k9Statuses.map((s) => (
        <option key={s} value={s}>{s}</option>
      ))}
    </select>
  );
}

function ModulesSection() {
  const fundraisingOn = useFundraisingEnabled();
  return (
    <CollapsibleSection icon={<Puzzle size={20} />} title="Optional Modules" subtitle="Turn off features your agency doesn't use to remove them from the side menu.">
      <div className={card + " flex items-start gap-3"}>
        <div className="flex-1">
          <div className="font-semibold">Fundraising</div>
          <p className={mutedText}>
            Track fundraisers, donors, costs, and donations. When off, the Fundraising tab is hidden from the side menu.
          </p>
        </div>
        <Switch label="Fundraising" checked={fundraisingOn} onCheckedChange={setFundraisingEnabled} />
      </div>
    </CollapsibleSection>
  );
}

function ProtectionSection() {
  const { token, protectionEnabled, refreshSecurity } = useAuth();
  const [dialogOpen, setDialogOpen] = useState(false);
  const [note, setNote] = useState("");
  const [error, setError] = useState("");

  const onSwitch = async () => {
    setNote("");
    setError("");
    if (!protectionEnabled) {
      setDialogOpen(true);
      return;
    }
    if (!window.confirm("Turn off password protection? The app will open straight into the dashboard.")) return;
    try {
      await securityApi.disableProtection(token ?? "");
      await refreshSecurity();
      setNote("Password protection disabled.");
    } catch (err) {
      setError(typeof err === "string" ? err : "Failed to disable protection.");
    }
  };

  const onFinished = async () => {
    setDialogOpen(false);
    await refreshSecurity();
    setNote("Password protection enabled. You'll sign in the next time you open the app.");
  };

  return (
    <CollapsibleSection icon={<Lock size={20} />} title="Password Protection" subtitle="Off by default. Turn it on to require a username and password to open this app.">
      <div className={card + " flex items-start gap-3"}>
        <div className="flex-1">
          <div className="font-semibold">Require password on launch</div>
          <p className={mutedText}>
            {protectionEnabled
              ? "Protection is ON. A login screen is shown when the app starts. Turn it off here, or use your recovery key on the login screen if you forget your password."
              : "Protection is OFF. The app opens straight into the dashboard. Enabling it will prompt for a username/password and generate a one-time recovery key."}
          </p>
        </div>
        <Switch label="Require password on launch" checked={protectionEnabled} onCheckedChange={onSwitch} />
      </div>
      {note && <div role="status" className={successBox}>{note}</div>}
      {error && <div role="alert" className={errorBox}>{error}</div>}
      <EnableProtectionDialog open={dialogOpen} onCancel={() => setDialogOpen(false)} onFinished={onFinished} />
    </CollapsibleSection>
  );
}

function ProfileSection({ reloadK9s }: { reloadK9s: () => Promise<void> }) {
  const { token, user, refreshUser } = useAuth();
  const [fullName, setFullName] = useState("");
  const [email, setEmail] = useState("");
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [error, setError] = useState("");

  useEffect(() => {
    setFullName(user?.full_name ?? "");
    setEmail(user?.email ?? "");
  }, [user]);

  const save = async (event: FormEvent) => {
    event.preventDefault();
    setError("");
    const name = fullName.trim();
    if (!name) {
      setError("Zeruzud name is required");
      return;
    }
    if (!token) return;
    setBusy(true);
    try {
      await authApi.updateProfile(token, { full_name: name, email: email.trim() || undefined });
      await refreshUser();
      await reloadK9s();
      flash(setMessage, "Profile saved");
    } catch {
      setError("Failed to save profile");
    } finally {
      setBusy(false);
    }
  };

  return (
    <CollapsibleSection icon={<UserRound size={20} />} title="Zeruzud Profile">
      <form onSubmit={save} className="space-y-4" noValidate>
        <div>
          <label className={label} htmlFor="profile-name">Zeruzud Name *</label>
          <input id="profile-name" className={input} value={fullName} onChange={(e) => setFullName(e.target.value)} />
        </div>
        <div>
          <label className={label} htmlFor="profile-email">Email</label>
          <input id="profile-email" type="email" className={input} value={email} onChange={(e) => setEmail(e.target.value)} />
        </div>
        {error && <div role="alert" className={errorBox}>{error}</div>}
        {message && <div role="status" className={successBox}>{message}</div>}
        <button type="submit" className={primaryButton} disabled={busy}>
          {busy ? "Saving..." : "Save Profile"}
        </button>
      </form>
    </CollapsibleSection>
  );
}

interface K9ListState {
  k9s: Team[];
  loading: boolean;
  loadError: string;
}

function K9Row({ team, onChanged, setError }: { team: Team; onChanged: () => Promise<void>; setError: (e: string) => void }) {
  const { token } = useAuth();
  const [editing, setEditing] = useState(false);
  const [name, setName] = useState(team.k9_name);
  const [breed, setBreed] = useState(team.breed ?? "");
  const [status, setStatus] = useState(team.status);

  const startEdit = () => {
    setName(team.k9_name);
    setBreed(team.breed ?? "");
    setStatus(team.status);
    setEditing(true);
  };

  const save = async () => {
    if (!token || !name.trim()) return;
    setError("");
    try {
      await teamsApi.updateMyK9(token, team.id, k9Request(name, breed, status));
      setEditing(false);
      await onChanged();
    } catch {
      setError("Failed to update K9");
    }
  };

  const remove = async () => {
    if (!token || !window.confirm(removeK9Question(team.k9_name))) return;
    setError("");
    try {
      await teamsApi.deleteMyK9(token, team.id);
      await onChanged();
    } catch {
      setError("Failed to delete K9");
    }
  };

  if (editing) {
    return (
      <li className={card + " grid gap-2 sm:grid-cols-[1fr_1fr_9rem_auto]"} data-testid="k9-row">
        <input aria-label="K9 name" className={input} value={name} onChange={(e) => setName(e.target.value)} />
        <input aria-label="Breed" className={input} placeholder="Breed (optional)" value={breed} onChange={(e) => setBreed(e.target.value)} />
        <StatusSelect id={"k9-status-" + team.id} value={status} onChange={setStatus} />
        <div className="flex gap-2">
          <button type="button" className={primaryButton} onClick={save}>Save</button>
          <button type="button" className={secondaryButton} onClick={() => setEditing(false)}>Cancel</button>
        </div>
      </li>
    );
  }
  return (
    <li className={card + " flex items-center gap-3"} data-testid="k9-row">
      <div className="flex-1">
        <div className="font-semibold">{team.k9_name}</div>
        <div className={mutedText}>
          {team.breed ? team.breed + " · " : ""}
          {team.status}
        </div>
      </div>
      <button type="button" className={secondaryButton} onClick={startEdit}>Edit</button>
      <button type="button" className={dangerButton} onClick={remove}>Remove</button>
    </li>
  );
}

function MyK9sSection({ list, reload }: { list: K9ListState; reload: () => Promise<void> }) {
  const { token } = useAuth();
  const [name, setName] = useState("");
  const [breed, setBreed] = useState("");
  const [status, setStatus] = useState("active");
  const [adding, setAdding] = useState(false);
  const [error, setError] = useState("");

  const add = async (event: FormEvent) => {
    event.preventDefault();
    if (!token || !name.trim()) return;
    setError("");
    setAdding(true);
    try {
      await teamsApi.addMyK9(token, k9Request(name, breed, status));
      setName("");
      setBreed("");
      setStatus("active");
      await reload();
    } catch {
      setError("Failed to add K9");
    } finally {
      setAdding(false);
    }
  };

  return (
    <CollapsibleSection icon={<Dog size={20} />} title="My K9s" subtitle="Add each dog you handle — they appear in the K9 Team selector when logging activity">
      {list.loading ? (
        <p className={mutedText}>Loading...</p>
      ) : list.loadError ? (
        <div role="alert" className={errorBox}>{list.loadError}</div>
      ) : list.k9s.length === 0 ? (
        <p className={mutedText}>No K9s yet. Add your first dog below.</p>
      ) : (
        <ul className="space-y-2">
          {list.k9s.map((team) => (
            <K9Row key={team.id} team={team} onChanged={reload} setError={setError} />
          ))}
        </ul>
      )}
      {error && <div role="alert" className={errorBox}>{error}</div>}
      <form onSubmit={add} className="space-y-2">
        <div className="font-semibold">Add a K9</div>
        <div className="grid gap-2 sm:grid-cols-[1fr_1fr_9rem_auto]">
          <input aria-label="K9 name" className={input} placeholder="K9 name *" value={name} onChange={(e) => setName(e.target.value)} />
          <input aria-label="Breed (optional)" className={input} placeholder="Breed (optional)" value={breed} onChange={(e) => setBreed(e.target.value)} />
          <StatusSelect id="k9-new-status" value={status} onChange={setStatus} />
          <button type="submit" className={primaryButton} disabled={adding || !name.trim()}>
            {adding ? "Adding..." : "Add"}
          </button>
        </div>
      </form>
    </CollapsibleSection>
  );
}

function UpdateSection() {
  const updater = useUpdater();
  const [status, setLocalStatus] = useState<UpdateStatus>(updater.status);
  const [version, setVersion] = useState<string | null>(null);

  useEffect(() => {
    getAppVersion().then(setVersion);
  }, []);

  const setStatus = (next: UpdateStatus) => {
    setLocalStatus(next);
    updater.setStatus(next);
  };

  const onButton = async () => {
    if (status.state === "available" || status.state === "downloading") {
      setStatus({ ...status, state: "downloading" });
      setStatus(await installUpdate());
    } else if (status.state === "ready") {
      await relaunchApp();
    } else {
      setStatus({ ...status, state: "checking" });
      setStatus(await checkForUpdate());
    }
  };

  const line = updateStatusLine(status);
  const offering = status.state === "available" || status.state === "downloading";
  const buttonText = offering
    ? status.state === "downloading"
      ? "Downloading…"
      : "Download & Install"
    : status.state === "ready"
      ? "Restart Now"
      : status.state === "checking"
        ? "Checking…"
        : "Check for Updates";

  return (
    <CollapsibleSection icon={<Download size={20} />} title="Software Update" subtitle={"Current version v" + (version ?? "…")}>
      {line && (
        <p className={status.state === "error" ? "text-sm text-red-600 dark:text-red-400" : "text-sm"} data-testid="update-status">
          {line}
        </p>
      )}
      {offering && status.date && <p className={mutedText}>Released {releaseDateText(status.date)}</p>}
      {offering && status.notes && <p className="whitespace-pre-wrap text-sm">{status.notes}</p>}
      <button type="button" className={primaryButton} onClick={onButton} disabled={status.state === "downloading" || status.state === "checking"}>
        {buttonText}
      </button>
    </CollapsibleSection>
  );
}

function DictationSection() {
  const { token } = useAuth();
  const [model, setModel] = useState<ModelStatus | null>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState("");

  useEffect(() => {
    if (!token) return;
    dictationApi.modelStatus(token).then(setModel, () => setModel(null));
  }, [token]);

  const download = async () => {
    if (!token) return;
    setBusy(true);
    setNote("");
    try {
      const status = await dictationApi.downloadModel(token);
      setModel(status);
      setNote(status.present ? "Speech model installed." : "Download did not complete.");
    } catch {
      setNote("Download failed. Check your connection, or choose a local model file.");
    } finally {
      setBusy(false);
    }
  };

  const choose = async () => {
    if (!token) return;
    const picked = await pickFiles({ multiple: false, filters: [{ name: "Whisper model", extensions: ["bin"] }] });
    if (!picked || picked.length === 0) return;
    setBusy(true);
    setNote("");
    try {
      const status = await dictationApi.setModelPath(token, picked[0]);
      setModel(status);
      setNote(status.present ? "Speech model set." : "Selected file not found.");
    } catch {
      setNote("Could not set the model file.");
    } finally {
      setBusy(false);
    }
  };

  const present = model?.present === true;
  return (
    <CollapsibleSection icon={<Mic size={20} />} title="Report Dictation" subtitle="Offline speech-to-text (Whisper). Audio never leaves this device.">
      {present && model ? (
        <div className="text-sm">
          <p>{modelInstalledText(model.size_bytes)}</p>
          <p className="break-all font-mono text-xs text-slate-500 dark:text-slate-400">{model.path}</p>
        </div>
      ) : (
        <p className="text-sm">
          No speech model installed. Download the English model (~142 MB) to enable dictation, or point to a model file
          already on this machine (air-gapped).
        </p>
      )}
      <div className="flex gap-2">
        <button type="button" className={primaryButton} onClick={download} disabled={busy}>
          {busy ? "Working…" : present ? "Re-download Model" : "Download Model"}
        </button>
        <button type="button" className={secondaryButton} onClick={choose} disabled={busy}>
          Choose Model File
        </button>
      </div>
      {note && <p className={mutedText} role="status">{note}</p>}
    </CollapsibleSection>
  );
}

export function SettingsScreen() {
  const { token, isFundraiser } = useAuth();
  const [list, setList] = useState<K9ListState>({ k9s: [], loading: true, loadError: "" });

  const loadK9s = useCallback(async () => {
    if (!token) return;
    setList((l) => ({ ...l, loading: true }));
    try {
      const k9s = await teamsApi.getMyK9s(token);
      setList({ k9s, loading: false, loadError: "" });
    } catch {
      setList((l) => ({ ...l, loading: false, loadError: "Failed to load K9s" }));
    }
  }, [token]);

  useEffect(() => {
    loadK9s();
  }, [loadK9s]);

  return (
    <div className="mx-auto max-w-4xl space-y-4 p-8">
      <div>
        <h1 className="text-2xl font-bold">Settings</h1>
        <p className={mutedText}>Manage your officer profile and K9s</p>
      </div>
      <CollapsibleSection icon={<Radar size={20} />} title="Investigative Resources" subtitle="Enable tools that slide out from the resource tray.">
        <ResourcesSettings />
      </CollapsibleSection>
      {!isFundraiser && <ModulesSection />}
      <ProtectionSection />
      <ProfileSection reloadK9s={loadK9s} />
      <MyK9sSection list={list} reload={loadK9s} />
      <UpdateSection />
      {isDesktopShell() && <DictationSection />}
    </div>
  );
}
