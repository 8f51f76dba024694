// The annual certifications tab: records with their expiry counts, the
// certification form, and one record's PDF summary.
import { Award, Download, FileText, Pencil, Plus, Trash2, Video, X } from "lucide-react";
import { useCallback, useEffect, useMemo, useState } from "react";
import { annualCertificationsApi } from "../../api/annualCertifications";
import { teamsApi } from "../../api/teams";
import type { AnnualCertification, CertFile, Team } from "../../api/types";
import { DialogFrame, Field } from "../../components/dialog";
import { card, errorBox, input, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { shortUsDate } from "../../lib/dates";
import { openStoredFile } from "../../lib/openFile";
import { pickFiles } from "../../lib/shell";
import { preparePdfDocuments } from "../../lib/pdfFonts";
import { saveCertificatePdf } from "./certificatePdf";
import {
  certificationCounts,
  certificationForm,
  certificationRequest,
  filesFromPaths,
  isExpired,
  RESULTS,
  resultTone,
  SPECIALTIES,
  specialtyChip,
  type CertificationForm,
} from "./certifications";
import { activeTeams, teamLabel, teamNameOf } from "./trainingLogs";
import { formFailureText } from "../../lib/errors";

type FormState = { open: false } | { open: true; record: AnnualCertification | null };

const toneClass = {
  success: "bg-green-100 text-green-700 dark:bg-green-900 dark:text-green-200",
  danger: "bg-red-100 text-red-700 dark:bg-red-900 dark:text-red-200",
  warning: "bg-amber-100 text-amber-800 dark:bg-amber-900 dark:text-amber-200",
};

export function AnnualCertificationsTab() {
  const { token } = useAuth();
  const [records, setRecords] = useState<AnnualCertification[]>([]);
  const [teams, setTeams] = useState<Team[]>([]);
  const [loading, setLoading] = useState(true);
  const [teamFilter, setTeamFilter] = useState("all");
  const [form, setForm] = useState<FormState>({ open: false });

  // The screen makes documents: their writer is readied while it is looked at.
  useEffect(() => preparePdfDocuments(), []);

  const load = useCallback(async () => {
    if (!token) return;
    setLoading(true);
    try {
      const [all, allTeams] = await Promise.all([annualCertificationsApi.list(token), teamsApi.getTeams(token)]);
      setRecords(all);
      setTeams(activeTeams(allTeams));
    } catch (error) {
      console.error("Failed to load certifications:", error);
    } finally {
      setLoading(false);
    }
  }, [token]);

  useEffect(() => {
    load();
  }, [load]);

  const shown = useMemo(() => (teamFilter === "all" ? records : records.filter((r) => r.team_id === teamFilter)), [records, teamFilter]);
  const counts = certificationCounts(shown);

  const remove = async (id: string) => {
    if (!token || !confirm("Delete this certification record? This cannot be undone.")) return;
    try {
      await annualCertificationsApi.remove(token, id);
      await load();
    } catch (error) {
      console.error("Failed to delete certification:", error);
      alert("Failed to delete certification");
    }
  };

  const exportPdf = (record: AnnualCertification) => {
    saveCertificatePdf(record, teamNameOf(teams, record.team_id)).catch((error) => console.error("Failed to export PDF:", error));
  };

  const newButton = (
    <button type="button" className={primaryButton} onClick={() => setForm({ open: true, record: null })}>
      <Plus size={16} /> New Certification
    </button>
  );

  return (
    <div className="space-y-6">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <select id="cert-team-filter" className={input} style={{ width: "auto" }} value={teamFilter} onChange={(e) => setTeamFilter(e.target.value)}>
          <option value="all">All Teams</option>
          {teams.map((t) => (
            <option key={t.id} value={t.id}>
              {teamLabel(t)}
            </option>
          ))}
        </select>
        {newButton}
      </div>

      <div className="grid grid-cols-2 gap-4 md:grid-cols-4">
        {(
          [
            ["Certifications", counts.certifications],
            ["Specialties Certified", counts.specialties],
            ["Expiring < 60d", counts.expiringSoon],
            ["Expired", counts.expired],
          ] as const
        ).map(([label, value]) => (
          <div key={label} className={card} data-testid={`count-${label}`}>
            <p className={mutedText}>{label}</p>
            <p className="text-2xl font-bold">{value}</p>
          </div>
        ))}
      </div>

      {loading ? (
        <p className={mutedText}>Loading certifications...</p>
      ) : shown.length === 0 ? (
        <div className={`${card} flex flex-col items-center gap-3 py-10 text-center`}>
          <Award size={32} className="text-slate-400" />
          <p className="font-semibold">No Certifications Logged</p>
          <p className={mutedText}>
            Document annual specialty certifications (Apprehension, Detection, Tracking) with certificates, evaluations, and test video.
          </p>
          {newButton}
        </div>
      ) : (
        <div className="space-y-3" data-testid="certifications">
          {shown.map((record) => (
            <CertificationCard
              key={record.id}
              record={record}
              teamName={teamNameOf(teams, record.team_id)}
              onExport={() => exportPdf(record)}
              onEdit={() => setForm({ open: true, record })}
              onDelete={() => remove(record.id)}
            />
          ))}
        </div>
      )}

      {form.open && (
        <CertificationDialog
          record={form.record}
          onClose={() => setForm({ open: false })}
          onSaved={() => {
            setForm({ open: false });
            load();
          }}
        />
      )}
    </div>
  );
}

interface CardProps {
  record: AnnualCertification;
  teamName: string;
  onExport: () => void;
  onEdit: () => void;
  onDelete: () => void;
}

function CertificationCard({ record, teamName, onExport, onEdit, onDelete }: CardProps) {
  const files: [string, CertFile, boolean][] = [
    ...record.certificate_files.map((f): [string, CertFile, boolean] => ["Certificate", f, false]),
    ...record.evaluation_files.map((f): [string, CertFile, boolean] => ["Evaluation", f, false]),
    ...record.video_files.map((f): [string, CertFile, boolean] => ["Video", f, true]),
  ];
  return (
    <div className={`${card} space-y-2`} data-testid="certification">
      <div className="flex flex-wrap items-start justify-between gap-2">
        <div className="flex flex-wrap items-center gap-2">
          <span className="font-semibold" data-testid="cert-team">
            {teamName}
          </span>
          <span className="rounded-full bg-blue-100 px-2 py-0.5 text-xs font-semibold text-blue-700 dark:bg-blue-900 dark:text-blue-200">{record.cert_year}</span>
          {isExpired(record) && <span className="rounded-full bg-red-600 px-2 py-0.5 text-xs font-semibold text-white">Expired</span>}
        </div>
        <div className="flex gap-1">
          <button type="button" title="Export PDF summary" className={secondaryButton} onClick={onExport}>
            <Download size={14} /> Export
          </button>
          <button type="button" title="Edit" aria-label="Edit" className="rounded p-1.5 hover:bg-slate-100 dark:hover:bg-slate-700" onClick={onEdit}>
            <Pencil size={16} />
          </button>
          <button type="button" title="Delete" aria-label="Delete" className="rounded p-1.5 text-red-600 hover:bg-red-50 dark:hover:bg-red-950" onClick={onDelete}>
            <Trash2 size={16} />
          </button>
        </div>
      </div>
      <div className={`${mutedText} flex flex-wrap gap-4`} data-testid="cert-dates">
        <span> Certified {shortUsDate(record.cert_date)}</span>
        {record.expiration_date && <span>Expires {shortUsDate(record.expiration_date)}</span>}
        {record.issuing_agency && <span>Agency: {record.issuing_agency}</span>}
        {record.evaluator_name && <span>Evaluator: {record.evaluator_name}</span>}
      </div>
      <div className="flex flex-wrap gap-1">
        {record.specialties.map((s, i) => (
          <span key={i} className={`rounded-full px-2 py-0.5 text-xs font-semibold ${toneClass[resultTone(s.result)]}`} data-testid="cert-specialty">
            {specialtyChip(s)}
          </span>
        ))}
      </div>
      {files.length > 0 && (
        <div className="flex flex-wrap gap-2">
          {files.map(([kind, file, video], i) => (
            <button key={i} type="button" title={`View ${kind}: ${file.path}`} className={secondaryButton} onClick={() => openStoredFile(file.path, file.name)}>
              {video ? <Video size={14} /> : <FileText size={14} />} {file.name}
            </button>
          ))}
        </div>
      )}
      {record.overall_notes && <p className="text-sm">{record.overall_notes}</p>}
    </div>
  );
}

type FileSlot = "certificate_files" | "evaluation_files" | "video_files";

const FILE_BOXES: [FileSlot, string, string][] = [
  ["certificate_files", "Certificate", "certificate"],
  ["evaluation_files", "Evaluation", "evaluation"],
  ["video_files", "Test Video", "video"],
];

interface DialogProps {
  record: AnnualCertification | null;
  onClose: () => void;
  onSaved: () => void;
}

function CertificationDialog({ record, onClose, onSaved }: DialogProps) {
  const { token } = useAuth();
  const [teams, setTeams] = useState<Team[]>([]);
  const [form, setForm] = useState<CertificationForm>(() => certificationForm(record));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  useEffect(() => {
    if (!token) return;
    teamsApi.getTeams(token).then(
      (all) => setTeams(activeTeams(all)),
      (failure) => console.error("Failed to load teams", failure),
    );
  }, [token]);

  const set = <K extends keyof CertificationForm>(key: K, value: CertificationForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const setSpecialty = (name: (typeof SPECIALTIES)[number], change: Partial<CertificationForm["specialties"][typeof name]>) =>
    setForm((f) => ({ ...f, specialties: { ...f.specialties, [name]: { ...f.specialties[name], ...change } } }));

  const addFiles = async (slot: FileSlot, word: string) => {
    try {
      const chosen = await pickFiles({
        multiple: true,
        title: `Select ${word} file(s)`,
        filters:
          slot === "video_files"
            ? [{ name: "Video", extensions: ["mp4", "mov", "avi", "mkv", "webm"] }]
            : [{ name: "Documents and Images", extensions: ["pdf", "jpg", "jpeg", "png", "gif", "doc", "docx"] }],
      });
      if (!chosen) return;
      setForm((f) => ({ ...f, [slot]: [...f[slot], ...filesFromPaths(chosen)] }));
    } catch (failure) {
      console.error("File select failed", failure);
    }
  };

  const save = async () => {
    if (!token) return;
    const made = certificationRequest(form);
    if ("error" in made) {
      setError(made.error);
      return;
    }
    setSaving(true);
    setError("");
    try {
      if (record) await annualCertificationsApi.update(token, record.id, made.request);
      else await annualCertificationsApi.create(token, made.request);
      onSaved();
    } catch (failure) {
      console.error("Failed to save certification:", failure);
      setError(formFailureText(failure, "Failed to save certification."));
    } finally {
      setSaving(false);
    }
  };

  return (
    <DialogFrame open title={record ? "Edit Certification" : "New Annual Certification"} onClose={onClose} closeOnOutsideClick wide>
      <div className="space-y-4">
        <div className="grid grid-cols-2 gap-3">
          <Field id="cert-team" text="K9 Team *">
            <select id="cert-team" className={input} value={form.team_id} onChange={(e) => set("team_id", e.target.value)}>
              <option value="">Select team...</option>
              {teams.map((t) => (
                <option key={t.id} value={t.id}>
                  {teamLabel(t)}
                </option>
              ))}
            </select>
          </Field>
          <Field id="cert-year" text="Certification Year *">
            <input id="cert-year" type="number" className={input} value={form.cert_year} onChange={(e) => set("cert_year", e.target.value)} />
          </Field>
          <Field id="cert-date" text="Certified Date *">
            <input id="cert-date" type="date" className={input} value={form.cert_date} onChange={(e) => set("cert_date", e.target.value)} />
          </Field>
          <Field id="cert-expiration" text="Expiration Date">
            <input id="cert-expiration" type="date" className={input} value={form.expiration_date} onChange={(e) => set("expiration_date", e.target.value)} />
          </Field>
          <Field id="cert-agency" text="Issuing Agency">
            <input id="cert-agency" className={input} placeholder="e.g. USPCA, NNDDA" value={form.issuing_agency} onChange={(e) => set("issuing_agency", e.target.value)} />
          </Field>
          <Field id="cert-evaluator" text="Evaluator / Judge">
            <input id="cert-evaluator" className={input} placeholder="Evaluator name" value={form.evaluator_name} onChange={(e) => set("evaluator_name", e.target.value)} />
          </Field>
        </div>

        <fieldset className="space-y-2">
          <legend className="mb-1 text-sm font-medium">Specialties Certified *</legend>
          {SPECIALTIES.map((name) => {
            const s = form.specialties[name];
            return (
              <div key={name} className="rounded-lg border border-slate-200 p-2 dark:border-slate-700">
                <label className="flex items-center gap-2 text-sm font-medium">
                  <input id={`cert-specialty-${name}`} type="checkbox" checked={s.ticked} onChange={(e) => setSpecialty(name, { ticked: e.target.checked })} />
                  {name}
                </label>
                {s.ticked && (
                  <div className="mt-2 grid grid-cols-3 gap-2">
                    <Field id={`cert-result-${name}`} text="Result">
                      <select id={`cert-result-${name}`} className={input} value={s.result} onChange={(e) => setSpecialty(name, { result: e.target.value })}>
                        {RESULTS.map((r) => (
                          <option key={r} value={r}>
                            {r}
                          </option>
                        ))}
                      </select>
                    </Field>
                    <Field id={`cert-score-${name}`} text="Score">
                      <input id={`cert-score-${name}`} className={input} placeholder="e.g. 94%" value={s.score} onChange={(e) => setSpecialty(name, { score: e.target.value })} />
                    </Field>
                    <Field id={`cert-notes-${name}`} text="Notes">
                      <input id={`cert-notes-${name}`} className={input} value={s.notes} onChange={(e) => setSpecialty(name, { notes: e.target.value })} />
                    </Field>
                  </div>
                )}
              </div>
            );
          })}
        </fieldset>

        <div className="space-y-2">
          <p className="text-sm font-medium">Documentation</p>
          <div className="grid gap-2 md:grid-cols-3">
            {FILE_BOXES.map(([slot, title, word]) => (
              <div key={slot} className="rounded-lg border border-slate-200 p-2 dark:border-slate-700" data-testid={`cert-box-${word}`}>
                <div className="mb-1 flex items-center justify-between">
                  <span className="text-sm font-medium">{title}</span>
                  <button type="button" className="text-sm text-blue-600" onClick={() => addFiles(slot, word)}>
                    <Plus size={12} className="inline" /> Add
                  </button>
                </div>
                {form[slot].length === 0 ? (
                  <p className="text-xs text-slate-500">No files attached</p>
                ) : (
                  form[slot].map((file, i) => (
                    <div key={i} className="flex items-center gap-1 text-xs">
                      <span className="flex-1 truncate" title={file.path}>
                        {file.name}
                      </span>
                      <button type="button" title="View file" aria-label="View file" onClick={() => openStoredFile(file.path, file.name)}>
                        <FileText size={12} />
                      </button>
                      <button type="button" title="Remove" aria-label="Remove" onClick={() => set(slot, form[slot].filter((_, k) => k !== i))}>
                        <X size={12} />
                      </button>
                    </div>
                  ))
                )}
              </div>
            ))}
          </div>
        </div>

        <Field id="cert-overall" text="Overall Notes">
          <textarea id="cert-overall" rows={3} className={input} value={form.overall_notes} onChange={(e) => set("overall_notes", e.target.value)} />
        </Field>

        {error && <div className={errorBox}>{error}</div>}
        <div className="flex justify-end gap-2">
          <button type="button" className={secondaryButton} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className={primaryButton} onClick={save} disabled={saving}>
            {saving ? "Saving..." : record ? "Update Certification" : "Save Certification"}
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
