import { UserRound } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
import { authApi } from "../../api/users";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { errorBox, input, label, primaryButton, successBox } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";

function flash(set: (v: string) => void, text: string, ms = 2500) {
  set(text);
  setTimeout(() => set(""), ms);
}

export function ProfileSection({ reloadK9s }: { reloadK9s: () => Promise<void> }) {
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
