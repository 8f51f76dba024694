// Fundraisers with their costs, donations, files and tasks; donors; the money
// totals of a fundraiser. Bodies of the commands that
// core/commands/src/commands/fundraising.cpp registers.
//
// Every body acts for any signed-in user, whatever the role, and holds the
// database lock for its whole run. A failed session check and a failed
// statement are answered with their own text and nothing in front of it
// ("SQLite error: Query returned no rows", "FOREIGN KEY constraint failed").
// Updates merge: a field the request gives replaces the stored value, an
// absent or null one keeps it.
#pragma once

#include <string>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "store/sections.hpp"
#include "db/app_state.hpp"
#include "records/fundraising.hpp"

namespace halvern::commands {

using records::CreateDonorRequest;
using records::CreateFundraiserCostRequest;
using records::CreateFundraiserDonationRequest;
using records::CreateFundraiserRequest;
using records::CreateFundraiserTaskRequest;
using records::Donor;
using records::Fundraiser;
using records::FundraiserCost;
using records::FundraiserDonation;
using records::FundraiserFile;
using records::FundraiserStats;
using records::FundraiserTask;
using records::UpdateDonorRequest;
using records::UpdateFundraiserCostRequest;
using records::UpdateFundraiserDonationRequest;
using records::UpdateFundraiserRequest;
using records::UpdateFundraiserTaskRequest;
using records::UploadFundraiserFileRequest;

// ---- Fundraisers ----

// By fundraiser_date, newest first (the date texts compared as text).
Result<std::vector<Fundraiser>> get_fundraisers(const std::string& token, AppState& state);
Result<Fundraiser> get_fundraiser_by_id(const std::string& token, const std::string& fundraiser_id, AppState& state);
// Status "planning" unless the request gives one; image_path starts empty.
Result<Fundraiser> create_fundraiser(const std::string& token, const CreateFundraiserRequest& request,
                                     AppState& state);
Result<Fundraiser> update_fundraiser(const std::string& token, const std::string& fundraiser_id,
                                     const UpdateFundraiserRequest& request, AppState& state);
// Its tasks, costs, donations and file rows go with it; so do the copies of
// its files in the file store.
Status delete_fundraiser(const std::string& token, const std::string& fundraiser_id, AppState& state);

// Received and outstanding donations, costs and what is left: sums of the
// stored 64-bit floats; an unknown fundraiser gives four zeros.
Result<FundraiserStats> get_fundraiser_stats(const std::string& token, const std::string& fundraiser_id,
                                             AppState& state);

// ---- Donors ----

// By business_name, byte order (upper case before lower case).
Result<std::vector<Donor>> get_donors(const std::string& token, AppState& state);
Result<Donor> create_donor(const std::string& token, const CreateDonorRequest& request, AppState& state);
Result<Donor> update_donor(const std::string& token, const std::string& donor_id, const UpdateDonorRequest& request,
                           AppState& state);
Status delete_donor(const std::string& token, const std::string& donor_id, AppState& state);
// Importing donors from a file is not offered yet: always the summary of an
// import that took nothing, and the file is not opened.
Result<json::Value> import_donors(const std::string& token, const std::string& file_path, AppState& state);

// ---- Fundraiser tasks ----

// By due_date ascending (no date first, then empty ones, then by text).
Result<std::vector<FundraiserTask>> get_fundraiser_tasks(const std::string& token, const std::string& fundraiser_id,
                                                         AppState& state);
// Every task whose assignees include the id exactly, in the same order.
Result<std::vector<FundraiserTask>> get_user_tasks(const std::string& token, const std::string& user_id,
                                                   AppState& state);
// A new task is always "pending".
Result<FundraiserTask> create_fundraiser_task(const std::string& token, const CreateFundraiserTaskRequest& request,
                                              AppState& state);
Result<FundraiserTask> update_fundraiser_task(const std::string& token, const std::string& task_id,
                                              const UpdateFundraiserTaskRequest& request, AppState& state);
Status delete_fundraiser_task(const std::string& token, const std::string& task_id, AppState& state);

// ---- Costs ----

// Newest date first; entered_by_name is "Unknown" for an account that is gone.
Result<std::vector<FundraiserCost>> get_fundraiser_costs(const std::string& token, const std::string& fundraiser_id,
                                                         AppState& state);
Result<FundraiserCost> create_fundraiser_cost(const std::string& token, const CreateFundraiserCostRequest& request,
                                              AppState& state);
Result<FundraiserCost> update_fundraiser_cost(const std::string& token, const std::string& cost_id,
                                              const UpdateFundraiserCostRequest& request, AppState& state);
Status delete_fundraiser_cost(const std::string& token, const std::string& cost_id, AppState& state);

// ---- Donations ----

// Newest date first, received and pledged together.
Result<std::vector<FundraiserDonation>> get_fundraiser_donations(const std::string& token,
                                                                 const std::string& fundraiser_id, AppState& state);
Result<FundraiserDonation> create_fundraiser_donation(const std::string& token,
                                                      const CreateFundraiserDonationRequest& request,
                                                      AppState& state);
Result<FundraiserDonation> update_fundraiser_donation(const std::string& token, const std::string& donation_id,
                                                      const UpdateFundraiserDonationRequest& request,
                                                      AppState& state);
Status delete_fundraiser_donation(const std::string& token, const std::string& donation_id, AppState& state);

// ---- Files ----

// The most recently attached first.
Result<std::vector<FundraiserFile>> get_fundraiser_files(const std::string& token, const std::string& fundraiser_id,
                                                         AppState& state);
// Copies the file into the fundraiser's folder of the file store (written
// under a temporary name and renamed into place) and records the copy under
// the source's name and extension. A failure leaves neither a copy nor a row.
Result<FundraiserFile> upload_fundraiser_file(const std::string& token, const UploadFundraiserFileRequest& request,
                                              AppState& state);
// The row, then the store's copy; the user's original is never touched.
Status delete_fundraiser_file(const std::string& token, const std::string& file_id, AppState& state);

// The copies the fundraisers' file rows name, for the clean-up at start.
file_store::StoredSection fundraiser_stored_section();

}  // namespace halvern::commands
