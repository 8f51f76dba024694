import { Dog } from "lucide-react";
import { useState, type FormEvent } from "react";
import { teamsApi } from "../../api/teams";
import type { Team } from "../../api/types";
import { CollapsibleSection } from "../../components/CollapsibleSection";
import { card, dangerButton, errorBox, input, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { k9Request, k9Statuses, removeK9Question } from "./settings";

function StatusSelect({ value, onChange, id }: { value: string; onChange: (v: string) => void; id: string }) {
  return (
    <select id={id} aria-label="Status" className={input} value={value} onChange={(e) => onChange(e.target.value)}>
      {k9Statuses.map((s) => (
        <option key={s} value={s}>{s}</option>
      ))}
    </select>
  );
}

export interface K9ListState {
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

export function MyK9sSection({ list, reload }: { list: K9ListState; reload: () => Promise<void> }) {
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
