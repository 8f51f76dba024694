// Fundraisers, donors, donations, costs, fundraiser tasks and files.
#include "commands/command_areas.hpp"
#include "records/fundraising.hpp"

namespace halvern::commands {

void register_fundraising_commands(CommandTable& t) {
    t.sync("create_fundraiser", record_result("Fundraiser"), not_implemented, text("token"), record<records::CreateFundraiserRequest>("request"), app_state());
    t.sync("update_fundraiser", record_result("Fundraiser"), not_implemented, text("token"), text("fundraiserId"), record<records::UpdateFundraiserRequest>("request"), app_state());
    t.sync("delete_fundraiser", no_result, not_implemented, text("token"), text("fundraiserId"), app_state());
    t.sync("get_fundraisers", list_result("Fundraiser"), not_implemented, text("token"), app_state());
    t.sync("get_fundraiser_by_id", record_result("Fundraiser"), not_implemented, text("token"), text("fundraiserId"), app_state());
    t.sync("get_fundraiser_stats", record_result("FundraiserStats"), not_implemented, text("token"), text("fundraiserId"), app_state());
    t.sync("create_donor", record_result("Donor"), not_implemented, text("token"), record<records::CreateDonorRequest>("request"), app_state());
    t.sync("update_donor", record_result("Donor"), not_implemented, text("token"), text("donorId"), record<records::UpdateDonorRequest>("request"), app_state());
    t.sync("delete_donor", no_result, not_implemented, text("token"), text("donorId"), app_state());
    t.sync("get_donors", list_result("Donor"), not_implemented, text("token"), app_state());
    t.sync("import_donors", json_result, not_implemented, text("token"), text("filePath"), app_state());
    t.sync("create_fundraiser_task", record_result("FundraiserTask"), not_implemented, text("token"), record<records::CreateFundraiserTaskRequest>("request"), app_state());
    t.sync("update_fundraiser_task", record_result("FundraiserTask"), not_implemented, text("token"), text("taskId"), record<records::UpdateFundraiserTaskRequest>("request"), app_state());
    t.sync("delete_fundraiser_task", no_result, not_implemented, text("token"), text("taskId"), app_state());
    t.sync("get_fundraiser_tasks", list_result("FundraiserTask"), not_implemented, text("token"), text("fundraiserId"), app_state());
    t.sync("get_user_tasks", list_result("FundraiserTask"), not_implemented, text("token"), text("userId"), app_state());
    t.sync("create_fundraiser_cost", record_result("FundraiserCost"), not_implemented, text("token"), record<records::CreateFundraiserCostRequest>("request"), app_state());
    t.sync("update_fundraiser_cost", record_result("FundraiserCost"), not_implemented, text("token"), text("costId"), record<records::UpdateFundraiserCostRequest>("request"), app_state());
    t.sync("delete_fundraiser_cost", no_result, not_implemented, text("token"), text("costId"), app_state());
    t.sync("get_fundraiser_costs", list_result("FundraiserCost"), not_implemented, text("token"), text("fundraiserId"), app_state());
    t.sync("create_fundraiser_donation", record_result("FundraiserDonation"), not_implemented, text("token"), record<records::CreateFundraiserDonationRequest>("request"), app_state());
    t.sync("update_fundraiser_donation", record_result("FundraiserDonation"), not_implemented, text("token"), text("donationId"), record<records::UpdateFundraiserDonationRequest>("request"), app_state());
    t.sync("delete_fundraiser_donation", no_result, not_implemented, text("token"), text("donationId"), app_state());
    t.sync("get_fundraiser_donations", list_result("FundraiserDonation"), not_implemented, text("token"), text("fundraiserId"), app_state());
    t.sync("upload_fundraiser_file", record_result("FundraiserFile"), not_implemented, text("token"), record<records::UploadFundraiserFileRequest>("request"), app_state());
    t.sync("get_fundraiser_files", list_result("FundraiserFile"), not_implemented, text("token"), text("fundraiserId"), app_state());
    t.sync("delete_fundraiser_file", no_result, not_implemented, text("token"), text("fileId"), app_state());
}

}  // namespace halvern::commands
