// Records of fundraising: fundraisers and their money totals, donors, tasks,
// costs, donations and files.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json.hpp"

namespace halvern::records {

struct Fundraiser {
    std::string id;
    std::string fundraiser_name;
    std::string fundraiser_type;
    std::string fundraiser_date;
    std::string location;
    // Absent and empty text are different states here; test the optional before reading it.
    std::optional<std::string> location_contact_name;
    std::optional<std::string> location_contact_phone;
    std::optional<std::string> location_contact_email;
    std::optional<std::string> image_path;
    std::string status;
    std::string created_at;
    std::string updated_at;
};

// All totals start at 0, so a default record reads as no money moved. Nothing ties net_proceeds to
// the others: a change to one total leaves it as it was.
struct FundraiserStats {
    double money_received = 0;
    double outstanding = 0;
    double total_overhead = 0;
    double net_proceeds = 0;
};

// Holds no fundraiser_id, so the record alone does not link a donor to a fundraiser.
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

struct FundraiserTask {
    std::string id;
    std::string fundraiser_id;
    std::string title;
    std::optional<std::string> description;
    // Not optional: a task without assignees has an empty list.
    std::vector<std::string> assigned_to;
    std::optional<std::string> due_date;
    std::string status;
    std::string created_at;
    std::string updated_at;
};

struct FundraiserCost {
    std::string id;
    std::string fundraiser_id;
    std::string cost_type;
    std::string description;
    // A binary double: 0.1 + 0.2 is not exactly 0.3, so avoid testing sums for equality.
    double amount = 0;
    std::string date;
    std::string entered_by;
    std::string entered_by_name;
    std::string created_at;
};

// Carries its own business and contact texts and no donor id, so changing a Donor object leaves it
// untouched.
struct FundraiserDonation {
    std::string id;
    std::string fundraiser_id;
    std::string date;
    double amount = 0;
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
    // 64 bits, as a file of 3,000,000,000 bytes would overflow a signed 32-bit count.
    std::int64_t file_size = 0;
    std::string file_type;
    std::string uploaded_by;
    std::string uploaded_by_name;
    std::string uploaded_at;
};

// A new record type needs an overload here and its definition in the .cpp file; a declaration
// alone fails at link time once called.
json::Value to_json(const Fundraiser& record);
json::Value to_json(const FundraiserStats& record);
json::Value to_json(const Donor& record);
json::Value to_json(const FundraiserTask& record);
json::Value to_json(const FundraiserCost& record);
json::Value to_json(const FundraiserDonation& record);
json::Value to_json(const FundraiserFile& record);

}  // namespace halvern::records
