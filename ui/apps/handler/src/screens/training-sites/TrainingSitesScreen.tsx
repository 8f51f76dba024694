// The unit's training sites: cards with their featured photographs, a detail
// view, the site form with its photographs, and the export file that moves
// sites with their photographs between machines.
import { Download, Loader2, MapPin, Pencil, Plus, Star, Trash2, Upload, X } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { trainingSitesApi } from "../../api/trainingSites";
import type { ExportSite, TrainingSite } from "../../api/types";
import { DialogFrame, Field } from "../../components/dialog";
import { card, errorBox, input, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { todayText } from "../../lib/dates";
import { isDesktopShell, openFileDialog, pickFiles, readTextFile, saveFileDialog, writeTextFile } from "../../lib/shell";
import { ImportSitesDialog } from "./ImportSitesDialog";
import { SiteImage } from "./SiteImage";
import { cardImage, chooseFeatured, exportedLine, exportFileName, readExportFile, SITE_TYPES, siteTypeLabel, sortSites, splitFormImages, type FileSite } from "./sites";
import { failedBecause, formFailureText } from "../../lib/errors";
import { pathFileName } from "../../lib/paths";

interface SiteForm {
  site_name: string;
  address: string;
  contact_name: string;
  contact_phone: string;
  contact_email: string;
  training_types: string[];
  notes: string;
  images: string[];
  featured_image: string;
}

const emptyForm = (): SiteForm => ({
  site_name: "",
  address: "",
  contact_name: "",
  contact_phone: "",
  contact_email: "",
  training_types: [],
  notes: "",
  images: [],
  featured_image: "",
});

const siteForm = (s: TrainingSite): SiteForm => ({
  site_name: s.site_name,
  address: s.address,
  contact_name: s.contact_name ?? "",
  contact_phone: s.contact_phone ?? "",
  contact_email: s.contact_email ?? "",
  training_types: s.training_types,
  notes: s.notes ?? "",
  images: s.images ?? [],
  featured_image: s.featured_image ?? "",
});

export function TrainingSitesScreen() {
  const { token } = useAuth();
  const [sites, setSites] = useState<TrainingSite[]>([]);
  const [loading, setLoading] = useState(true);
  const [formOpen, setFormOpen] = useState(false);
  const [edited, setEdited] = useState<TrainingSite | null>(null);
  const [detail, setDetail] = useState<TrainingSite | null>(null);
  const [status, setStatus] = useState("");
  const [exporting, setExporting] = useState(false);
  const [importing, setImporting] = useState<FileSite[] | null>(null);

  const load = useCallback(async () => {
    if (!token) return;
    setLoading(true);
    try {
      setSites(sortSites(await trainingSitesApi.getTrainingSites(token)));
    } catch (error) {
      console.error("Failed to load training sites:", error);
    } finally {
      setLoading(false);
    }
  }, [token]);

  useEffect(() => {
    load();
  }, [load]);

  const openForm = (site: TrainingSite | null) => {
    setEdited(site);
    setFormOpen(true);
  };

  const remove = async (site: TrainingSite) => {
    if (!token || !confirm("Are you sure you want to delete this training site?")) return;
    try {
      await trainingSitesApi.deleteTrainingSite(token, site.id);
      await load();
    } catch (error) {
      console.error("Failed to delete training site:", error);
    }
  };

  const exportSites = async () => {
    setStatus("");
    if (!isDesktopShell()) {
      setStatus("Exporting training sites is only available in the desktop app.");
      return;
    }
    if (sites.length === 0) {
      setStatus("There are no training sites to export yet.");
      return;
    }
    if (!token) return;
    setExporting(true);
    try {
      const text = await trainingSitesApi.exportTrainingSites(token);
      const path = await saveFileDialog({ defaultPath: exportFileName(todayText()), filters: [{ name: "Training Sites", extensions: ["json"] }] });
      if (!path) return;
      await writeTextFile(path, text);
      setStatus(exportedLine(sites.length));
    } catch (error) {
      console.error("Export failed:", error);
      setStatus("Export failed: " + (error instanceof Error ? error.message : String(error)));
    } finally {
      setExporting(false);
    }
  };

  const importSites = async () => {
    setStatus("");
    if (!isDesktopShell()) {
      setStatus("Importing training sites is only available in the desktop app.");
      return;
    }
    try {
      const chosen = await openFileDialog({ multiple: false, filters: [{ name: "Training Sites", extensions: ["json"] }] });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (!path) return;
      const read = readExportFile(await readTextFile(path));
      if ("error" in read) {
        setStatus(read.error);
        return;
      }
      setImporting(read.sites);
    } catch (error) {
      console.error("Import failed:", error);
      setStatus("Could not read file: " + (error instanceof Error ? error.message : String(error)));
    }
  };

  if (loading) {
    return (
      <div className="flex h-64 items-center justify-center" aria-label="Loading">
        <Loader2 className="animate-spin text-blue-500" size={32} />
      </div>
    );
  }

  return (
    <div className="mx-auto max-w-7xl space-y-6 p-8">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">Training Sites</h1>
          <p className={mutedText}>Shared resource for documenting training locations</p>
        </div>
        <div className="flex gap-2">
          <button type="button" className={secondaryButton} title="Export all training sites (with images) to a shareable file" onClick={exportSites} disabled={exporting}>
            <Download size={16} /> {exporting ? "Exporting…" : "Export"}
          </button>
          <button type="button" className={secondaryButton} title="Import training sites from a shared file" onClick={importSites}>
            <Upload size={16} /> Import
          </button>
          <button type="button" className={primaryButton} onClick={() => openForm(null)}>
            <Plus size={16} /> Add Training Site
          </button>
        </div>
      </div>

      {status && (
        <div className="flex items-center justify-between rounded-lg border border-blue-200 bg-blue-50 px-3 py-2 text-sm dark:border-blue-800 dark:bg-blue-950" data-testid="sites-status">
          <span>{status}</span>
          <button type="button" aria-label="Close" onClick={() => setStatus("")}>
            <X size={14} />
          </button>
        </div>
      )}

      {sites.length === 0 ? (
        <div className={`${card} flex flex-col items-center gap-3 py-10 text-center`}>
          <MapPin size={32} className="text-slate-400" />
          <p className={mutedText}>No training sites documented yet</p>
          <button type="button" className={primaryButton} onClick={() => openForm(null)}>
            <Plus size={16} /> Add First Training Site
          </button>
        </div>
      ) : (
        <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3">
          {sites.map((site) => (
            <div key={site.id} className={`${card} cursor-pointer space-y-2`} data-testid="site-card" onClick={() => setDetail(site)}>
              <SitePicture path={cardImage(site)} className="h-40 w-full rounded-lg object-cover" />
              <div className="flex items-start justify-between gap-2">
                <div>
                  <h3 className="font-semibold" data-testid="site-name">
                    {site.site_name}
                  </h3>
                  <p className={mutedText}>{site.address}</p>
                </div>
                <div className="flex gap-1">
                  <button type="button" title="Edit site" aria-label="Edit site" className="rounded p-1.5 hover:bg-slate-100 dark:hover:bg-slate-700" onClick={(e) => { e.stopPropagation(); openForm(site); }}>
                    <Pencil size={16} />
                  </button>
                  <button type="button" title="Delete site" aria-label="Delete site" className="rounded p-1.5 text-red-600 hover:bg-red-50 dark:hover:bg-red-950" onClick={(e) => { e.stopPropagation(); remove(site); }}>
                    <Trash2 size={16} />
                  </button>
                </div>
              </div>
              {site.training_types.length > 0 && <TypeChips heading="Training Types" types={site.training_types} />}
            </div>
          ))}
        </div>
      )}

      {detail && (
        <SiteDetail
          site={detail}
          onClose={() => setDetail(null)}
          onEdit={() => {
            setDetail(null);
            openForm(detail);
          }}
        />
      )}
      {formOpen && (
        <SiteFormDialog
          site={edited}
          onClose={() => setFormOpen(false)}
          onSaved={(notice) => {
            setFormOpen(false);
            if (notice) setStatus(notice);
            load();
          }}
        />
      )}
      {importing && (
        <ImportSitesDialog
          sites={importing}
          existing={sites}
          onClose={() => setImporting(null)}
          onDone={(line) => {
            setImporting(null);
            setStatus(line);
            load();
          }}
          importSite={(site, replaceId) => trainingSitesApi.importTrainingSite(token ?? "", site as unknown as ExportSite, replaceId)}
        />
      )}
    </div>
  );
}

function SitePicture({ path, className }: { path: string | null; className: string }) {
  if (!path) {
    return (
      <div className={`${className} flex items-center justify-center bg-slate-100 dark:bg-slate-900`} data-testid="site-pin">
        <MapPin size={32} className="text-slate-400" />
      </div>
    );
  }
  return <SiteImage path={path} className={className} />;
}

function TypeChips({ heading, types }: { heading: string; types: string[] }) {
  return (
    <div>
      <p className="mb-1 text-xs font-medium uppercase text-slate-500">{heading}</p>
      <div className="flex flex-wrap gap-1">
        {types.map((t, i) => (
          <span key={i} className="rounded-full bg-blue-100 px-2 py-0.5 text-xs text-blue-700 dark:bg-blue-900 dark:text-blue-200" data-testid="site-type">
            {siteTypeLabel(t)}
          </span>
        ))}
      </div>
    </div>
  );
}

function SiteDetail({ site, onClose, onEdit }: { site: TrainingSite; onClose: () => void; onEdit: () => void }) {
  const images = site.images ?? [];
  const hasContact = site.contact_name || site.contact_phone || site.contact_email;
  return (
    <DialogFrame open title={site.site_name} onClose={onClose} closeOnOutsideClick wide hideTitle>
      <div className="space-y-4" data-testid="site-detail">
        <div className="relative">
          <SitePicture path={cardImage(site)} className="h-56 w-full rounded-lg object-cover" />
        </div>
        <div className="flex items-start justify-between gap-2">
          <div>
            <h2 className="text-xl font-semibold">{site.site_name}</h2>
            <p className={mutedText}>{site.address}</p>
          </div>
          <button type="button" className={secondaryButton} onClick={onEdit}>
            <Pencil size={14} /> Edit
          </button>
        </div>
        {hasContact && (
          <div>
            <p className="font-medium">Contact</p>
            {site.contact_name && <p className="text-sm">{site.contact_name}</p>}
            {site.contact_phone && (
              <a className="block text-sm text-blue-600" href={`tel:${site.contact_phone}`}>
                {site.contact_phone}
              </a>
            )}
            {site.contact_email && (
              <a className="block text-sm text-blue-600" href={`mailto:${site.contact_email}`}>
                {site.contact_email}
              </a>
            )}
          </div>
        )}
        {site.training_types.length > 0 && <TypeChips heading="Training Types" types={site.training_types} />}
        {site.notes && (
          <div>
            <p className="font-medium">Notes</p>
            <p className="whitespace-pre-wrap text-sm">{site.notes}</p>
          </div>
        )}
        {images.length > 1 && (
          <div>
            <p className="mb-1 font-medium">Photos ({images.length})</p>
            <div className="grid grid-cols-3 gap-2">
              {images.map((path, i) => (
                <div key={i} className="relative">
                  <SiteImage path={path} className="h-24 w-full rounded object-cover" />
                  {path === site.featured_image && <Star size={16} className="absolute right-1 top-1 fill-amber-400 text-amber-400" aria-label="Featured" />}
                </div>
              ))}
            </div>
          </div>
        )}
      </div>
    </DialogFrame>
  );
}

// `onSaved` is given a notice when the site was saved without some of its images.
function SiteFormDialog({ site, onClose, onSaved }: { site: TrainingSite | null; onClose: () => void; onSaved: (notice?: string) => void }) {
  const { token } = useAuth();
  const [form, setForm] = useState<SiteForm>(() => (site ? siteForm(site) : emptyForm()));
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState("");

  const set = <K extends keyof SiteForm>(key: K, value: SiteForm[K]) => setForm((f) => ({ ...f, [key]: value }));
  const toggleType = (key: string) =>
    set("training_types", form.training_types.includes(key) ? form.training_types.filter((t) => t !== key) : [...form.training_types, key]);

  const addImages = async () => {
    try {
      const chosen = await pickFiles({ multiple: true, filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "gif", "webp"] }] });
      if (chosen) setForm((f) => ({ ...f, images: [...f.images, ...chosen] }));
    } catch (failure) {
      console.error("Failed to select images:", failure);
    }
  };

  const removeImage = (path: string) =>
    setForm((f) => ({ ...f, images: f.images.filter((p) => p !== path), featured_image: f.featured_image === path ? "" : f.featured_image }));

  const valid = form.site_name.trim() !== "" && form.address.trim() !== "" && form.training_types.length > 0;

  const save = async () => {
    if (!token) return;
    setSaving(true);
    setError("");
    const optional = (text: string) => text || undefined;
    const fields = {
      site_name: form.site_name,
      address: form.address,
      contact_name: optional(form.contact_name),
      contact_phone: optional(form.contact_phone),
      contact_email: optional(form.contact_email),
      training_types: form.training_types,
      notes: optional(form.notes),
    };
    try {
      const siteId = site ? site.id : (await trainingSitesApi.createTrainingSite(token, fields)).id;
      let kept: string[];
      const uploaded = new Map<string, string>();
      const refused: string[] = [];
      if (isDesktopShell()) {
        const split = splitFormImages(site ? form.images : []);
        kept = split.kept;
        const toUpload = site ? split.toUpload : form.images;
        for (const source of toUpload) {
          try {
            const info = await trainingSitesApi.uploadTrainingSiteImage(token, { source_path: source, site_id: siteId });
            uploaded.set(source, info.path);
            kept.push(info.path);
          } catch (failure) {
            console.error("Failed to upload image:", failure);
            refused.push(failedBecause(`${pathFileName(source)} was not added.`, failure));
          }
        }
      } else {
        kept = [...form.images];
      }
      const featured = chooseFeatured(form.featured_image, uploaded, kept);
      if (site) {
        await trainingSitesApi.updateTrainingSite(token, siteId, { ...fields, images: kept, featured_image: featured });
      } else if (kept.length > 0 || form.featured_image) {
        await trainingSitesApi.updateTrainingSite(token, siteId, { images: kept, featured_image: featured });
      }
      onSaved(refused.length > 0 ? ["The training site was saved without some of its images.", ...refused].join(" ") : undefined);
    } catch (failure) {
      console.error("Failed to save training site:", failure);
      setError(formFailureText(failure, "Failed to save training site."));
    } finally {
      setSaving(false);
    }
  };

  return (
    <DialogFrame open title={site ? "Edit Training Site" : "Add New Training Site"} onClose={onClose} wide>
      <div className="space-y-3">
        <Field id="site-name" text="Site Name" required>
          <input id="site-name" className={input} value={form.site_name} onChange={(e) => set("site_name", e.target.value)} />
        </Field>
        <Field id="site-address" text="Address" required>
          <textarea id="site-address" rows={2} className={input} value={form.address} onChange={(e) => set("address", e.target.value)} />
        </Field>
        <div className="grid grid-cols-3 gap-2">
          <Field id="site-contact" text="Contact Name">
            <input id="site-contact" className={input} value={form.contact_name} onChange={(e) => set("contact_name", e.target.value)} />
          </Field>
          <Field id="site-phone" text="Contact Phone">
            <input id="site-phone" className={input} placeholder="(555) 555-5555" value={form.contact_phone} onChange={(e) => set("contact_phone", e.target.value)} />
          </Field>
          <Field id="site-email" text="Contact Email">
            <input id="site-email" type="email" className={input} placeholder="contact@example.com" value={form.contact_email} onChange={(e) => set("contact_email", e.target.value)} />
          </Field>
        </div>
        <fieldset>
          <legend className="mb-1 text-sm font-medium">
            Types of Training<span className="ml-0.5 text-red-500">*</span>
          </legend>
          <div className="flex flex-wrap gap-2">
            {SITE_TYPES.map(([key, text]) => (
              <button key={key} type="button" aria-pressed={form.training_types.includes(key)} className={form.training_types.includes(key) ? primaryButton : secondaryButton} onClick={() => toggleType(key)}>
                {text}
              </button>
            ))}
          </div>
        </fieldset>
        <Field id="site-notes" text="Notes">
          <textarea id="site-notes" rows={4} className={input} placeholder="Additional information about this training site..." value={form.notes} onChange={(e) => set("notes", e.target.value)} />
        </Field>
        <div>
          <div className="mb-1 flex items-center justify-between">
            <span className="text-sm font-medium">Site Images</span>
            <button type="button" className={secondaryButton} onClick={addImages}>
              <Plus size={14} /> Add Images
            </button>
          </div>
          {form.images.length === 0 ? (
            <div className="text-center">
              <p className={mutedText}>No images added yet</p>
              <p className={mutedText}>Click "Add Images" to upload site photos</p>
            </div>
          ) : (
            <>
              <div className="grid grid-cols-3 gap-2" data-testid="form-images">
                {form.images.map((path) => (
                  <div key={path} className="relative" data-testid="form-image" data-path={path}>
                    <SiteImage path={path} className="h-24 w-full rounded object-cover" />
                    <div className="absolute right-1 top-1 flex gap-1">
                      <button
                        type="button"
                        title={form.featured_image === path ? "Featured image" : "Set as featured"}
                        className="rounded bg-white/80 p-1"
                        onClick={() => set("featured_image", path)}
                      >
                        <Star size={14} className={form.featured_image === path ? "fill-amber-400 text-amber-400" : "text-slate-600"} />
                      </button>
                      <button type="button" title="Delete image" className="rounded bg-white/80 p-1 text-red-600" onClick={() => removeImage(path)}>
                        <Trash2 size={14} />
                      </button>
                    </div>
                  </div>
                ))}
              </div>
              {!form.featured_image && <p className={`${mutedText} mt-1`}>Click the star icon to set a featured image for the card display</p>}
            </>
          )}
        </div>
        {error && <div className={errorBox}>{error}</div>}
        <div className="flex justify-end gap-2">
          <button type="button" className={secondaryButton} onClick={onClose}>
            Cancel
          </button>
          <button type="button" className={primaryButton} onClick={save} disabled={saving || !valid}>
            {saving ? "Saving..." : site ? "Update Site" : "Add Site"}
          </button>
        </div>
      </div>
    </DialogFrame>
  );
}
