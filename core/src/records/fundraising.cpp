/*
 * Turns fundraising records into JSON objects, with one to_json overload per record type, chosen
 * by the argument's type. Each overload starts an empty object, appends the fields in the order
 * their struct declares them and returns the object as a json::Value. No overload calls another,
 * shares state or checks what it is given, so the caller supplies a finished record.
 */
#include "records/fundraising.hpp"

#include "records/json_write.hpp"

namespace halvern::records {

// The keys are string literals, so renaming a struct member does not rename its key, and changing
// a key breaks whoever reads that name.
json::Value to_json(const Fundraiser& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("fundraiser_name", r.fundraiser_name);
    o.append("fundraiser_type", r.fundraiser_type);
    o.append("fundraiser_date", r.fundraiser_date);
    o.append("location", r.location);
    // The optional is handed over whole, not unwrapped, so append decides how an absent value
    // appears.
    o.append("location_contact_name", r.location_contact_name);
    o.append("location_contact_phone", r.location_contact_phone);
    o.append("location_contact_email", r.location_contact_email);
    o.append("image_path", r.image_path);
    o.append("status", r.status);
    o.append("created_at", r.created_at);
    o.append("updated_at", r.updated_at);
    return o;
}

// Nothing is computed here: net_proceeds is copied like the other three, so whoever fills the
// record must keep them consistent.
json::Value to_json(const FundraiserStats& r) {
    json::Object o;
    o.append("money_received", r.money_received);
    o.append("outstanding", r.outstanding);
    o.append("total_overhead", r.total_overhead);
    o.append("net_proceeds", r.net_proceeds);
    return o;
}

json::Value to_json(const Donor& r) {
    json::Object o;
    o.append("id", r.id);
    o.append("business_name", r.business_name);
    o.append("contact_name", r.contact_name);
    o.append("address", r.address);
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
    // The vector goes through string_list first; the other fields are appended as they are.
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
    // Independent of amount: a pledge of 50 with received false still reports amount 50.
    o.append("received", r.received);
    o.append("business_name", r.business_name);
    o.append("contact_name", r.contact_name);
    o.append("address", r.address);
    // These keys differ from a donor's, which are phone_number and email.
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

}  // namespace halvern::records
