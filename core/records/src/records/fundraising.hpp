// Records of fundraising: fundraisers and their money totals, donors, tasks,
// costs, donations and files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/record_reader.hpp"

namespace halvern::records {

// A fundraiser as it is reported to the caller. The plain strings hold a value in every record,
// even if it is empty text; the optional ones can be none, which is a different state from empty
// text.
struct Fundraiser {
    std::string id;
    std::string fundraiser_name;
    std::string fundraiser_type;
    // Held as text, and the type sets no format, so code that compares or sorts dates depends on
    // what was stored.
    std::string fundraiser_date;
    std::string location;
    std::optional<std::string> location_contact_name;
    std::optional<std::string> location_contact_phone;
    std::optional<std::string> location_contact_email;
    std::optional<std::string> image_path;
    std::string status;
    std::string created_at;
    std::string updated_at;
};

// Money totals of fundraising. All four start at 0, so a result with nothing to add up can be
// returned without setting any of them.
struct FundraiserStats {
    double money_received = 0;
    double outstanding = 0;
    double total_overhead = 0;
    double net_proceeds = 0;
};

// A donor business kept on its own: it holds no fundraiser id, and donations do not refer to it by
// id.
struct Donor {
    std::string id;
    std::string business_name;
    std::optional<std::string> contact_name;
    std::optional<std::string> address;
    std::optional<std::string> phone_number;
    std::optional<std::string> email;
    std::optional<std::string> notes;
    std::string created_at;
    std::string updated_at;
};

// A task that belongs to one fundraiser, named by fundraiser_id.
struct FundraiserTask {
    std::string id;
    std::string fundraiser_id;
    std::string title;
    std::optional<std::string> description;
    // Not optional, so a task with nobody assigned has an empty list; there is no separate none
    // state to test for.
    std::vector<std::string> assigned_to;
    std::optional<std::string> due_date;
    std::string status;
    std::string created_at;
    std::string updated_at;
};

// A cost booked against one fundraiser through fundraiser_id.
struct FundraiserCost {
    std::string id;
    std::string fundraiser_id;
    std::string cost_type;
    std::string description;
    double amount = 0;
    std::string date;
    std::string entered_by;
    std::string entered_by_name;
    std::string created_at;
};

// A donation to one fundraiser. It carries the giver's name and contact details as its own text,
// with no donor id, so a change to a Donor does not alter this struct's fields.
struct FundraiserDonation {
    std::string id;
    std::string fundraiser_id;
    std::string date;
    double amount = 0;
    // Tells money that has come in from money still awaited; a default-built record counts as not
    // received.
    bool received = false;
    std::string business_name;
    std::optional<std::string> contact_name;
    std::optional<std::string> address;
    std::optional<std::string> contact_phone;
    std::optional<std::string> contact_email;
    std::string entered_by;
    std::string entered_by_name;
    std::string created_at;
};

struct FundraiserFile {
    std::string id;
    std::string fundraiser_id;
    std::string title;
    std::string file_name;
    std::string file_path;
    // Signed 64 bits, so sizes past the 32-bit limit fit: 3,000,000,000 bytes is more than the
    // 2,147,483,647 that a 32-bit integer can hold.
    std::int64_t file_size = 0;
    std::string file_type;
    std::string uploaded_by;
    std::string uploaded_by_name;
    std::string uploaded_at;
};

// Overloads chosen by the record's type. Each lists its members by hand, so a new member stays out
// of the JSON until its overload appends it.
json::Value to_json(const Fundraiser& record);
json::Value to_json(const FundraiserStats& record);
json::Value to_json(const Donor& record);
json::Value to_json(const FundraiserTask& record);
json::Value to_json(const FundraiserCost& record);
json::Value to_json(const FundraiserDonation& record);
json::Value to_json(const FundraiserFile& record);

// ---- Requests ----

// A new fundraiser; `create_fundraiser`.
struct CreateFundraiserRequest {
    std::string fundraiser_name;
    std::string fundraiser_type;
    std::string fundraiser_date;
    std::string location;
    std::optional<std::string> location_contact_name;
    std::optional<std::string> location_contact_phone;
    std::optional<std::string> location_contact_email;
    // Optional here while Fundraiser::status is a plain string, so the creating code must choose a
    // value when this is none.
    std::optional<std::string> status;

    // Compares member by member. Two empty optionals are equal, but none and an empty string are
    // not. A new member joins the comparison by itself.
    bool operator==(const CreateFundraiserRequest&) const = default;
    // Returns the table of accepted keys; unlike the comparison, it has to be extended by hand for
    // a new member.
    static const Description<CreateFundraiserRequest>& record_description();
};

// Changes to a fundraiser; `update_fundraiser`. None keeps the stored value.
struct UpdateFundraiserRequest {
    // No id is among the members, so which fundraiser to change must be given alongside the
    // request.
    std::optional<std::string> fundraiser_name;
    std::optional<std::string> fundraiser_type;
    std::optional<std::string> fundraiser_date;
    std::optional<std::string> location;
    // Since none keeps the stored value, leaving a contact field out cannot clear it; the request
    // can only replace it, for instance with empty text.
    std::optional<std::string> location_contact_name;
    std::optional<std::string> location_contact_phone;
    std::optional<std::string> location_contact_email;
    std::optional<std::string> image_path;
    std::optional<std::string> status;

    bool operator==(const UpdateFundraiserRequest&) const = default;
    static const Description<UpdateFundraiserRequest>& record_description();
};

// A new donor business; `create_donor`.
struct CreateDonorRequest {
    std::string business_name;
    std::optional<std::string> contact_name;
    std::optional<std::string> address;
    std::optional<std::string> phone_number;
    std::optional<std::string> email;
    std::optional<std::string> notes;

    bool operator==(const CreateDonorRequest&) const = default;
    static const Description<CreateDonorRequest>& record_description();
};

// Changes to a donor; `update_donor`. None keeps the stored value.
struct UpdateDonorRequest {
    // Optional, yet Donor holds it as a plain string: none means unchanged, not a donor without a
    // name.
    std::optional<std::string> business_name;
    std::optional<std::string> contact_name;
    std::optional<std::string> address;
    std::optional<std::string> phone_number;
    std::optional<std::string> email;
    std::optional<std::string> notes;

    bool operator==(const UpdateDonorRequest&) const = default;
    static const Description<UpdateDonorRequest>& record_description();
};

// A new fundraiser task; `create_fundraiser_task`.
struct CreateFundraiserTaskRequest {
    std::string fundraiser_id;
    std::string title;
    std::optional<std::string> description;
    std::vector<std::string> assigned_to;
    std::optional<std::string> due_date;

    bool operator==(const CreateFundraiserTaskRequest&) const = default;
    static const Description<CreateFundraiserTaskRequest>& record_description();
};

// Changes to a fundraiser task; `update_fundraiser_task`. None keeps the stored value.
struct UpdateFundraiserTaskRequest {
    std::optional<std::string> title;
    std::optional<std::string> description;
    // An optional around the list keeps two cases apart: none leaves the stored assignees alone,
    // while a present but empty list is a value of its own.
    std::optional<std::vector<std::string>> assigned_to;
    std::optional<std::string> due_date;
    std::optional<std::string> status;

    bool operator==(const UpdateFundraiserTaskRequest&) const = default;
    static const Description<UpdateFundraiserTaskRequest>& record_description();
};

// A cost of a fundraiser; `create_fundraiser_cost`.
struct CreateFundraiserCostRequest {
    std::string fundraiser_id;
    std::string cost_type;
    std::string description;
    double amount = 0;
    std::string date;

    // The amount is compared exactly as a double, so a request whose amount is not-a-number is
    // unequal even to its own copy.
    bool operator==(const CreateFundraiserCostRequest&) const = default;
    static const Description<CreateFundraiserCostRequest>& record_description();
};

// Changes to a cost; `update_fundraiser_cost`. None keeps the stored value.
struct UpdateFundraiserCostRequest {
    std::optional<std::string> cost_type;
    std::optional<std::string> description;
    // None and 0 differ: with 50 stored, none keeps 50, while 0 is a new amount.
    std::optional<double> amount;
    std::optional<std::string> date;

    bool operator==(const UpdateFundraiserCostRequest&) const = default;
    static const Description<UpdateFundraiserCostRequest>& record_description();
};

// A donation to a fundraiser; `create_fundraiser_donation`.
struct CreateFundraiserDonationRequest {
    std::string fundraiser_id;
    std::string date;
    double amount = 0;
    bool received = false;
    std::string business_name;
    std::optional<std::string> contact_name;
    std::optional<std::string> address;
    std::optional<std::string> contact_phone;
    std::optional<std::string> contact_email;

    bool operator==(const CreateFundraiserDonationRequest&) const = default;
    static const Description<CreateFundraiserDonationRequest>& record_description();
};

// Changes to a donation; `update_fundraiser_donation`. None keeps the stored value.
struct UpdateFundraiserDonationRequest {
    std::optional<std::string> date;
    std::optional<double> amount;
    // Has three states: true, false, and none for no change. Test has_value() before reading the
    // flag, since an optional holding false is itself true in a condition.
    std::optional<bool> received;
    std::optional<std::string> business_name;
    std::optional<std::string> contact_name;
    std::optional<std::string> address;
    std::optional<std::string> contact_phone;
    std::optional<std::string> contact_email;

    bool operator==(const UpdateFundraiserDonationRequest&) const = default;
    static const Description<UpdateFundraiserDonationRequest>& record_description();
};

// A file on disk to list under a fundraiser; `upload_fundraiser_file`.
struct UploadFundraiserFileRequest {
    std::string fundraiser_id;
    std::string title;
    // Names a file already on disk; the request carries the path, not the contents.
    std::string file_path;

    bool operator==(const UploadFundraiserFileRequest&) const = default;
    static const Description<UploadFundraiserFileRequest>& record_description();
};

}  // namespace halvern::records
