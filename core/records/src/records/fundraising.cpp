/*
 * Carries fundraising data across the JSON boundary in both directions. On the way out, the
 * to_json overloads build an object from a finished record, handing over its members in
 * declaration order with no check or calculation. On the way in, each record_description returns a
 * table that pairs a key with a pointer to a member of a request struct and marks it required or
 * optional. Nothing here reads or changes stored data. A member added to a struct takes no part in
 * either direction until it gets its own entry here.
 */
#include "records/fundraising.hpp"

#include "records/json_write.hpp"

namespace halvern::records {

json::Value to_json(const Fundraiser& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("fundraiser_name", r.fundraiser_name);
    o.append("fundraiser_type", r.fundraiser_type);
    o.append("fundraiser_date", r.fundraiser_date);
    o.append("location", r.location);
    // The optional members are passed whole, with no test here for an empty one; how that shows in
    // the JSON is up to append.
    o.append("location_contact_name", r.location_contact_name);
    o.append("location_contact_phone", r.location_contact_phone);
    o.append("location_contact_email", r.location_contact_email);
    o.append("image_path", r.image_path);
    o.append("status", r.status);
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

json::Value to_json(const FundraiserStats& r) {
    json::Object o;
    o.append("money_received", r.money_received);
    o.append("outstanding", r.outstanding);
    o.append("total_overhead", r.total_overhead);
    // Copied as held, not worked out from the other totals here, so whoever fills the struct must
    // keep the four figures consistent.
    o.append("net_proceeds", r.net_proceeds);
    return o;
}

json::Value to_json(const Donor& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("business_name", r.business_name);
    o.append("contact_name", r.contact_name);
    o.append("address", r.address);
    // A donor's keys are phone_number and email, while a donation uses contact_phone and
    // contact_email, so code that copies one into the other must map the names.
    o.append("phone_number", r.phone_number);
    o.append("email", r.email);
    o.append("notes", r.notes);
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

json::Value to_json(const FundraiserTask& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("fundraiser_id", r.fundraiser_id);
    o.append("title", r.title);
    o.append("description", r.description);
    // The vector goes through string_list first; every other member in these overloads is handed
    // to append directly.
    o.append("assigned_to", string_list(r.assigned_to));
    o.append("due_date", r.due_date);
    o.append("status", r.status);
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

json::Value to_json(const FundraiserCost& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("fundraiser_id", r.fundraiser_id);
    o.append("cost_type", r.cost_type);
    o.append("description", r.description);
    o.append("amount", r.amount);
    o.append("date", r.date);
    // The id-like value and the name both travel in the record, so the receiver needs no lookup to
    // show who entered the cost.
    o.append("entered_by", r.entered_by);
    o.append("entered_by_name", r.entered_by_name);
    o.append("created_at", r.created_at);
    return o;
}

json::Value to_json(const FundraiserDonation& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("fundraiser_id", r.fundraiser_id);
    o.append("date", r.date);
    o.append("amount", r.amount);
    // Passed for false as well as true, so a reader need not take a missing key to mean false.
    o.append("received", r.received);
    o.append("business_name", r.business_name);
    o.append("contact_name", r.contact_name);
    o.append("address", r.address);
    o.append("contact_phone", r.contact_phone);
    o.append("contact_email", r.contact_email);
    o.append("entered_by", r.entered_by);
    o.append("entered_by_name", r.entered_by_name);
    o.append("created_at", r.created_at);
    return o;
}

json::Value to_json(const FundraiserFile& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("fundraiser_id", r.fundraiser_id);
    o.append("title", r.title);
    o.append("file_name", r.file_name);
    o.append("file_path", r.file_path);
    o.append("file_size", r.file_size);
    o.append("file_type", r.file_type);
    o.append("uploaded_by", r.uploaded_by);
    o.append("uploaded_by_name", r.uploaded_by_name);
    o.append("uploaded_at", r.uploaded_at);
    return o;
}

// ---- Requests ----

const Description<CreateFundraiserRequest>& CreateFundraiserRequest::record_description() {
    using R = CreateFundraiserRequest;
    // Built once, on the first call, and shared by later calls; C++ lets a single thread do the
    // building if several arrive together. The reference handed back stays valid until the program
    // exits.
    static const Description<R> d{"CreateFundraiserRequest", {
        required("fundraiser_name", &R::fundraiser_name),
        required("fundraiser_type", &R::fundraiser_type),
        required("fundraiser_date", &R::fundraiser_date),
        required("location", &R::location),
        optional("location_contact_name", &R::location_contact_name),
        optional("location_contact_phone", &R::location_contact_phone),
        optional("location_contact_email", &R::location_contact_email),
        optional("status", &R::status),
    }};
    return d;
}

// Every key is optional, so a request may name just what changes. For example, an object with only
// location set to "Park" fills that member and leaves the other eight empty.
const Description<UpdateFundraiserRequest>& UpdateFundraiserRequest::record_description() {
    using R = UpdateFundraiserRequest;
    static const Description<R> d{"UpdateFundraiserRequest", {
        optional("fundraiser_name", &R::fundraiser_name),
        optional("fundraiser_type", &R::fundraiser_type),
        optional("fundraiser_date", &R::fundraiser_date),
        optional("location", &R::location),
        optional("location_contact_name", &R::location_contact_name),
        optional("location_contact_phone", &R::location_contact_phone),
        optional("location_contact_email", &R::location_contact_email),
        optional("image_path", &R::image_path),
        optional("status", &R::status),
    }};
    return d;
}

const Description<CreateDonorRequest>& CreateDonorRequest::record_description() {
    using R = CreateDonorRequest;
    // The business name alone is enough for a new donor; the other five keys may be left out.
    static const Description<R> d{"CreateDonorRequest", {
        required("business_name", &R::business_name),
        optional("contact_name", &R::contact_name),
        optional("address", &R::address),
        optional("phone_number", &R::phone_number),
        optional("email", &R::email),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<UpdateDonorRequest>& UpdateDonorRequest::record_description() {
    using R = UpdateDonorRequest;
    // The business name is optional here, unlike in the create request, so an edit of the notes
    // alone need not repeat it.
    static const Description<R> d{"UpdateDonorRequest", {
        optional("business_name", &R::business_name),
        optional("contact_name", &R::contact_name),
        optional("address", &R::address),
        optional("phone_number", &R::phone_number),
        optional("email", &R::email),
        optional("notes", &R::notes),
    }};
    return d;
}

const Description<CreateFundraiserTaskRequest>& CreateFundraiserTaskRequest::record_description() {
    using R = CreateFundraiserTaskRequest;
    // There is no status key, although FundraiserTask holds a status as a plain string, so the
    // code that creates the task has to supply one.
    static const Description<R> d{"CreateFundraiserTaskRequest", {
        required("fundraiser_id", &R::fundraiser_id),
        required("title", &R::title),
        optional("description", &R::description),
        required("assigned_to", &R::assigned_to),
        optional("due_date", &R::due_date),
    }};
    return d;
}

const Description<UpdateFundraiserTaskRequest>& UpdateFundraiserTaskRequest::record_description() {
    using R = UpdateFundraiserTaskRequest;
    static const Description<R> d{"UpdateFundraiserTaskRequest", {
        optional("title", &R::title),
        optional("description", &R::description),
        optional("assigned_to", &R::assigned_to),
        optional("due_date", &R::due_date),
        optional("status", &R::status),
    }};
    return d;
}

const Description<CreateFundraiserCostRequest>& CreateFundraiserCostRequest::record_description() {
    using R = CreateFundraiserCostRequest;
    // Who entered the cost is not among the keys, so entered_by and entered_by_name of the record
    // must come from elsewhere than this request.
    static const Description<R> d{"CreateFundraiserCostRequest", {
        required("fundraiser_id", &R::fundraiser_id),
        required("cost_type", &R::cost_type),
        required("description", &R::description),
        required("amount", &R::amount),
        required("date", &R::date),
    }};
    return d;
}

const Description<UpdateFundraiserCostRequest>& UpdateFundraiserCostRequest::record_description() {
    using R = UpdateFundraiserCostRequest;
    // The fundraiser_id is left out, so this request cannot move a cost to another fundraiser.
    static const Description<R> d{"UpdateFundraiserCostRequest", {
        optional("cost_type", &R::cost_type),
        optional("description", &R::description),
        optional("amount", &R::amount),
        optional("date", &R::date),
    }};
    return d;
}

const Description<CreateFundraiserDonationRequest>& CreateFundraiserDonationRequest::record_description() {
    using R = CreateFundraiserDonationRequest;
    static const Description<R> d{"CreateFundraiserDonationRequest", {
        required("fundraiser_id", &R::fundraiser_id),
        required("date", &R::date),
        required("amount", &R::amount),
        required("received", &R::received),
        required("business_name", &R::business_name),
        optional("contact_name", &R::contact_name),
        optional("address", &R::address),
        optional("contact_phone", &R::contact_phone),
        optional("contact_email", &R::contact_email),
    }};
    return d;
}

const Description<UpdateFundraiserDonationRequest>& UpdateFundraiserDonationRequest::record_description() {
    using R = UpdateFundraiserDonationRequest;
    static const Description<R> d{"UpdateFundraiserDonationRequest", {
        optional("date", &R::date),
        optional("amount", &R::amount),
        optional("received", &R::received),
        optional("business_name", &R::business_name),
        optional("contact_name", &R::contact_name),
        optional("address", &R::address),
        optional("contact_phone", &R::contact_phone),
        optional("contact_email", &R::contact_email),
    }};
    return d;
}

const Description<UploadFundraiserFileRequest>& UploadFundraiserFileRequest::record_description() {
    using R = UploadFundraiserFileRequest;
    // The sender gives a path and a title only. The file name, size and type that FundraiserFile
    // also holds are not accepted as input here.
    static const Description<R> d{"UploadFundraiserFileRequest", {
        required("fundraiser_id", &R::fundraiser_id),
        required("title", &R::title),
        required("file_path", &R::file_path),
    }};
    return d;
}

}  // namespace halvern::records
