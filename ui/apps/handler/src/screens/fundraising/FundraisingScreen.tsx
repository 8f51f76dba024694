// The fundraising area's entry: every fundraiser as a card, newest event
// first, and the table of previous donors with its search.
import { Calendar, Image, Loader2, MapPin, Pencil, Plus, Trash2, Upload } from "lucide-react";
import { useCallback, useEffect, useMemo, useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { fundraisingApi } from "../../api/fundraising";
import type { CreateFundraiserRequest, Donor, Fundraiser, UpdateDonorRequest } from "../../api/types";
import { card, input, mutedText, primaryButton, secondaryButton } from "../../components/ui";
import { useAuth } from "../../context/AuthContext";
import { toAssetUrl } from "../../lib/shell";
import { capitalized, fundraiserStatusTone, isClosed, searchDonors, shortDate, sortFundraisers } from "./fundraising";
import { Badge, DialogFrame, Field } from "./parts";

const emptyFundraiser = (): Required<CreateFundraiserRequest> => ({
  fundraiser_name: "",
  fundraiser_type: "",
  fundraiser_date: "",
  location: "",
  location_contact_name: "",
  location_contact_phone: "",
  location_contact_email: "",
  status: "planning",
});

type DonorForm = Required<UpdateDonorRequest>;
const emptyDonor = (): DonorForm => ({ business_name: "", contact_name: "", address: "", phone_number: "", email: "", notes: "" });
const donorForm = (d: Donor): DonorForm => ({
  business_name: d.business_name,
  contact_name: d.contact_name ?? "",
  address: d.address ?? "",
  phone_number: d.phone_number ?? "",
  email: d.email ?? "",
  notes: d.notes ?? "",
});

export function FundraisingScreen() {
  const { token } = useAuth();
  const navigate = useNavigate();
  const [fundraisers, setFundraisers] = useState<Fundraiser[]>([]);
  const [donors, setDonors] = useState<Donor[]>([]);
  const [search, setSearch] = useState("");
  const [loading, setLoading] = useState(true);
  const [fundraiserOpen, setFundraiserOpen] = useState(false);
  const [fundraiserInput, setFundraiserInput] = useState(emptyFundraiser);
  const [donorOpen, setDonorOpen] = useState(false);
  const [editedDonor, setEditedDonor] = useState<Donor | null>(null);
  const [donorInput, setDonorInput] = useState(emptyDonor);

  const load = useCallback(async () => {
    if (!token) return;
    setLoading(true);
    try {
      const [all, donorList] = await Promise.all([fundraisingApi.getFundraisers(token), fundraisingApi.getDonors(token)]);
      setFundraisers(sortFundraisers(all));
      setDonors(donorList);
    } catch (error) {
      console.error("Failed to load fundraising data:", error);
    } finally {
      setLoading(false);
    }
  }, [token]);

  useEffect(() => {
    load();
  }, [load]);

  const shownDonors = useMemo(() => searchDonors(donors, search), [donors, search]);

  const openCreate = () => {
    setFundraiserInput(emptyFundraiser());
    setFundraiserOpen(true);
  };

  const createFundraiser = async (event: FormEvent) => {
    event.preventDefault();
    if (!token) {
      console.error("No token available");
      return;
    }
    try {
      const made = await fundraisingApi.createFundraiser(token, fundraiserInput);
      setFundraiserOpen(false);
      navigate(`/fundraising/${made.id}`);
    } catch (error) {
      console.error("Failed to create fundraiser:", error);
      alert("Failed to create fundraiser. Please check the console for details.");
    }
  };

  const deleteFundraiser = async (id: string) => {
    if (!token || !confirm("Are you sure you want to delete this fundraiser?")) return;
    try {
      await fundraisingApi.deleteFundraiser(token, id);
      await load();
    } catch (error) {
      console.error("Failed to delete fundraiser:", error);
    }
  };

  const openDonor = (donor: Donor | null) => {
    setEditedDonor(donor);
    setDonorInput(donor ? donorForm(donor) : emptyDonor());
    setDonorOpen(true);
  };

  const saveDonor = async (event: FormEvent) => {
    event.preventDefault();
    if (!token) return;
    try {
      if (editedDonor) await fundraisingApi.updateDonor(token, editedDonor.id, donorInput);
      else await fundraisingApi.createDonor(token, donorInput);
      setDonorOpen(false);
      await load();
    } catch (error) {
      console.error("Failed to save donor:", error);
    }
  };

  const deleteDonor = async (id: string) => {
    if (!token || !confirm("Are you sure you want to delete this donor?")) return;
    try {
      await fundraisingApi.deleteDonor(token, id);
      await load();
    } catch (error) {
      console.error("Failed to delete donor:", error);
    }
  };

  if (loading) {
    return (
      <div className="flex h-64 items-center justify-center" aria-label="Loading">
        <Loader2 className="animate-spin text-blue-500" size={32} />
      </div>
    );
  }

  const setF = (key: keyof CreateFundraiserRequest) => (e: { target: { value: string } }) =>
    setFundraiserInput((f) => ({ ...f, [key]: e.target.value }));
  const setD = (key: keyof DonorForm) => (e: { target: { value: string } }) => setDonorInput((d) => ({ ...d, [key]: e.target.value }));

  return (
    <div className="mx-auto max-w-7xl space-y-8 p-8">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <div>
          <h1 className="text-2xl font-bold">Fundraising</h1>
          <p className={mutedText}>Manage fundraisers, donors, and financial tracking</p>
        </div>
        <button type="button" className={primaryButton} onClick={openCreate}>
          <Plus size={16} /> Create New Fundraiser
        </button>
      </div>

      <section className="space-y-4">
        <h2 className="text-xl font-semibold">Fundraisers</h2>
        {fundraisers.length === 0 ? (
          <div className={`${card} flex flex-col items-center gap-3 py-10 text-center`}>
            <p className={mutedText}>No fundraisers created yet</p>
            <button type="button" className={primaryButton} onClick={openCreate}>
              <Plus size={16} /> Create First Fundraiser
            </button>
          </div>
        ) : (
          <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4" data-testid="fundraiser-cards">
            {fundraisers.map((f) => (
              <FundraiserCard key={f.id} fundraiser={f} onOpen={() => navigate(`/fundraising/${f.id}`)} onDelete={() => deleteFundraiser(f.id)} />
            ))}
          </div>
        )}
      </section>

      <section className="space-y-4">
        <div className="flex flex-wrap items-center justify-between gap-2">
          <h2 className="text-xl font-semibold">Previous Donors</h2>
          <div className="flex gap-2">
            <button
              type="button"
              className={secondaryButton}
              onClick={() => alert("CSV/Excel import will be available in the next update. Please use the Add Donor form for now.")}
            >
              <Upload size={16} /> Import CSV/Excel
            </button>
            <button type="button" className={primaryButton} onClick={() => openDonor(null)}>
              <Plus size={16} /> Add Donor
            </button>
          </div>
        </div>
        <input
          id="donor-search"
          className={input}
          placeholder="Search by business name, contact, or email..."
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        {shownDonors.length === 0 ? (
          <div className={`${card} flex flex-col items-center gap-3 py-8 text-center`}>
            {search !== "" ? (
              <p className={mutedText}>No donors match your search</p>
            ) : (
              <>
                <p className={mutedText}>No donors added yet</p>
                <button type="button" className={primaryButton} onClick={() => openDonor(null)}>
                  <Plus size={16} /> Add First Donor
                </button>
              </>
            )}
          </div>
        ) : (
          <div className={`${card} overflow-x-auto p-0`}>
            <table className="w-full text-left text-sm" data-testid="donor-table">
              <thead className="border-b border-slate-200 text-slate-500 dark:border-slate-700">
                <tr>
                  {["Business Name", "Contact Name", "Address", "Phone", "Email", "Actions"].map((h) => (
                    <th key={h} className="px-4 py-3 font-medium">
                      {h}
                    </th>
                  ))}
                </tr>
              </thead>
              <tbody>
                {shownDonors.map((d) => (
                  <tr key={d.id} className="border-b border-slate-100 last:border-0 dark:border-slate-700">
                    <td className="px-4 py-3 font-medium">{d.business_name}</td>
                    <td className="px-4 py-3">{d.contact_name || "-"}</td>
                    <td className="px-4 py-3">{d.address || "-"}</td>
                    <td className="px-4 py-3">{d.phone_number ? <a className="text-blue-600" href={`tel:${d.phone_number}`}>{d.phone_number}</a> : "-"}</td>
                    <td className="px-4 py-3">{d.email ? <a className="text-blue-600" href={`mailto:${d.email}`}>{d.email}</a> : "-"}</td>
                    <td className="px-4 py-3">
                      <div className="flex gap-1">
                        <button type="button" title="Edit donor" className="rounded p-1.5 hover:bg-slate-100 dark:hover:bg-slate-700" onClick={() => openDonor(d)}>
                          <Pencil size={16} />
                        </button>
                        <button type="button" title="Delete donor" className="rounded p-1.5 text-red-600 hover:bg-red-50 dark:hover:bg-red-950" onClick={() => deleteDonor(d.id)}>
                          <Trash2 size={16} />
                        </button>
                      </div>
                    </td>
                  </tr>
                ))}
              </tbody>
            </table>
          </div>
        )}
      </section>

      <DialogFrame open={fundraiserOpen} title="Create New Fundraiser" onClose={() => setFundraiserOpen(false)} closeOnOutsideClick wide>
        <form onSubmit={createFundraiser} className="space-y-4">
          <div className="grid grid-cols-2 gap-4">
            <Field id="fr-name" text="Fundraiser Name" required>
              <input id="fr-name" className={input} required value={fundraiserInput.fundraiser_name} onChange={setF("fundraiser_name")} />
            </Field>
            <Field id="fr-type" text="Fundraiser Type" required>
              <input id="fr-type" className={input} required placeholder="e.g., Dinner, Golf Tournament, Gala" value={fundraiserInput.fundraiser_type} onChange={setF("fundraiser_type")} />
            </Field>
            <Field id="fr-date" text="Fundraiser Date" required>
              <input id="fr-date" type="date" className={input} required value={fundraiserInput.fundraiser_date} onChange={setF("fundraiser_date")} />
            </Field>
            <Field id="fr-location" text="Location" required>
              <input id="fr-location" className={input} required value={fundraiserInput.location} onChange={setF("location")} />
            </Field>
          </div>
          <h3 className="font-semibold">Location Contact Information</h3>
          <div className="grid grid-cols-2 gap-4">
            <Field id="fr-contact" text="Contact Name">
              <input id="fr-contact" className={input} value={fundraiserInput.location_contact_name} onChange={setF("location_contact_name")} />
            </Field>
            <Field id="fr-phone" text="Contact Phone">
              <input id="fr-phone" type="tel" className={input} value={fundraiserInput.location_contact_phone} onChange={setF("location_contact_phone")} />
            </Field>
            <Field id="fr-email" text="Contact Email">
              <input id="fr-email" type="email" className={input} value={fundraiserInput.location_contact_email} onChange={setF("location_contact_email")} />
            </Field>
          </div>
          <div className="flex justify-end gap-2">
            <button type="button" className={secondaryButton} onClick={() => setFundraiserOpen(false)}>
              Cancel
            </button>
            <button type="submit" className={primaryButton}>
              Create Fundraiser
            </button>
          </div>
        </form>
      </DialogFrame>

      <DialogFrame open={donorOpen} title={editedDonor ? "Edit Donor" : "Add New Donor"} onClose={() => setDonorOpen(false)}>
        <form onSubmit={saveDonor} className="space-y-4">
          <Field id="donor-business" text="Business Name" required>
            <input id="donor-business" className={input} required value={donorInput.business_name} onChange={setD("business_name")} />
          </Field>
          <div className="grid grid-cols-2 gap-4">
            <Field id="donor-contact" text="Contact Name">
              <input id="donor-contact" className={input} value={donorInput.contact_name} onChange={setD("contact_name")} />
            </Field>
            <Field id="donor-phone" text="Phone Number">
              <input id="donor-phone" type="tel" className={input} value={donorInput.phone_number} onChange={setD("phone_number")} />
            </Field>
          </div>
          <Field id="donor-address" text="Address">
            <textarea id="donor-address" rows={2} className={input} value={donorInput.address} onChange={setD("address")} />
          </Field>
          <Field id="donor-email" text="Email">
            <input id="donor-email" type="email" className={input} value={donorInput.email} onChange={setD("email")} />
          </Field>
          <Field id="donor-notes" text="Notes">
            <textarea id="donor-notes" rows={3} className={input} value={donorInput.notes} onChange={setD("notes")} />
          </Field>
          <div className="flex justify-end gap-2">
            <button type="button" className={secondaryButton} onClick={() => setDonorOpen(false)}>
              Cancel
            </button>
            <button type="submit" className={primaryButton}>
              {editedDonor ? "Update Donor" : "Add Donor"}
            </button>
          </div>
        </form>
      </DialogFrame>
    </div>
  );
}


function FundraiserCard({ fundraiser: f, onOpen, onDelete }: { fundraiser: Fundraiser; onOpen: () => void; onDelete: () => void }) {
  const closed = isClosed(f);
  return (
    <div
      role="link"
      tabIndex={0}
      data-testid="fundraiser-card"
      onClick={onOpen}
      onKeyDown={(e) => e.key === "Enter" && onOpen()}
      className={`relative cursor-pointer overflow-hidden rounded-xl border bg-white shadow-sm transition hover:shadow-md dark:bg-slate-800 ${
        closed ? "border-green-500 opacity-75" : "border-slate-200 dark:border-slate-700"
      }`}
    >
      <div className="flex h-32 items-center justify-center bg-slate-100 dark:bg-slate-900">
        {f.image_path ? (
          <img src={toAssetUrl(f.image_path)} alt="" className="h-full w-full object-cover" />
        ) : (
          <Image size={40} className="text-slate-400" />
        )}
      </div>
      {closed && (
        <div className="absolute right-0 top-3 rounded-l bg-green-600 px-3 py-1 text-xs font-bold text-white">COMPLETED</div>
      )}
      <div className="space-y-2 p-4">
        <Badge tone={fundraiserStatusTone(f.status)}>{capitalized(f.status)}</Badge>
        <h3 className="text-lg font-semibold" data-testid="fundraiser-name">
          {f.fundraiser_name}
        </h3>
        <p className={mutedText}>{f.fundraiser_type}</p>
        <p className="flex items-center gap-1 text-sm">
          <Calendar size={14} /> {shortDate(f.fundraiser_date)}
        </p>
        <p className="flex items-center gap-1 truncate text-sm">
          <MapPin size={14} className="shrink-0" /> <span className="truncate">{f.location}</span>
        </p>
      </div>
      <div className="flex items-center justify-between border-t border-slate-100 px-4 py-2 dark:border-slate-700">
        <button
          type="button"
          className="text-sm font-medium text-blue-600"
          onClick={(e) => {
            e.stopPropagation();
            onOpen();
          }}
        >
          View Dashboard →
        </button>
        <button
          type="button"
          title="Delete fundraiser"
          className="rounded p-1.5 text-red-600 hover:bg-red-50 dark:hover:bg-red-950"
          onClick={(e) => {
            e.stopPropagation();
            onDelete();
          }}
        >
          <Trash2 size={16} />
        </button>
      </div>
    </div>
  );
}
