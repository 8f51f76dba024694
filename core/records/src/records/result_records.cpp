/*
 * Answers which JSON keys a result record has, given the record's type name. It does so by running
 * the real writer on a default-built record and collecting the keys of the object that comes out,
 * so the answer follows the writers and no separate key list has to be kept. A table maps each
 * name to a function that does this for one type.
 */
#include "records/result_records.hpp"

#include <map>

#include "records/activities.hpp"
#include "records/dictation.hpp"
#include "records/fundraising.hpp"
#include "records/operations.hpp"
#include "records/reports.hpp"
#include "records/resources.hpp"
#include "records/tasks_files.hpp"
#include "records/training.hpp"
#include "records/users.hpp"

namespace halvern::records {

namespace {

using Writer = json::Value (*)();

// One plain function per record type, so that all of them fit the same pointer type in the table.
// A record must be default-constructible and have a to_json overload to be listed.
template <class R>
json::Value write_default() {
    return to_json(R{});
}

// The keys are views of string literals, which live as long as the program, so the table never
// refers to freed text. A name entered twice would not fail: the map keeps just one entry. A new
// result record has to be added here by hand.
const std::map<std::string_view, Writer>& writers() {
    static const std::map<std::string_view, Writer> by_name = {
        {"ActivityAnalytics", write_default<ActivityAnalytics>},
        {"ActivityMediaResponse", write_default<ActivityMediaResponse>},
        {"ActivityTrends", write_default<ActivityTrends>},
        {"AnnualCertification", write_default<AnnualCertification>},
        {"AssigneeOption", write_default<AssigneeOption>},
        {"AuthResponse", write_default<AuthResponse>},
        {"CertFile", write_default<CertFile>},
        {"Certification", write_default<Certification>},
        {"DailyTrendPoint", write_default<DailyTrendPoint>},
        {"Deployment", write_default<Deployment>},
        {"DeploymentStats", write_default<DeploymentStats>},
        {"DetailedTeamStats", write_default<DetailedTeamStats>},
        {"Detection", write_default<Detection>},
        {"Donor", write_default<Donor>},
        {"EnableProtectionResult", write_default<EnableProtectionResult>},
        {"ExpiringCertification", write_default<ExpiringCertification>},
        {"FileInfo", write_default<FileInfo>},
        {"Fundraiser", write_default<Fundraiser>},
        {"FundraiserCost", write_default<FundraiserCost>},
        {"FundraiserDonation", write_default<FundraiserDonation>},
        {"FundraiserFile", write_default<FundraiserFile>},
        {"FundraiserStats", write_default<FundraiserStats>},
        {"FundraiserTask", write_default<FundraiserTask>},
        {"HandlerActivity", write_default<HandlerActivity>},
        {"HandlerProtection", write_default<HandlerProtection>},
        {"K9TrainingLog", write_default<K9TrainingLog>},
        {"ModelStatus", write_default<ModelStatus>},
        {"MonthlyTrendPoint", write_default<MonthlyTrendPoint>},
        {"NavigationResult", write_default<NavigationResult>},
        {"Offense", write_default<Offense>},
        {"PatrolSearch", write_default<PatrolSearch>},
        {"Report", write_default<Report>},
        {"ResourceCredentialStatus", write_default<ResourceCredentialStatus>},
        {"SecurityStatus", write_default<SecurityStatus>},
        {"SpecialtyEntry", write_default<SpecialtyEntry>},
        {"TaskFile", write_default<TaskFile>},
        {"TaskWithDetails", write_default<TaskWithDetails>},
        {"Team", write_default<Team>},
        {"TeamFile", write_default<TeamFile>},
        {"TeamStats", write_default<TeamStats>},
        {"Track", write_default<Track>},
        {"TrainingLog", write_default<TrainingLog>},
        {"TrainingSite", write_default<TrainingSite>},
        {"TranscriptResult", write_default<TranscriptResult>},
        {"UploadedImageInfo", write_default<UploadedImageInfo>},
        {"UploadedReportImageInfo", write_default<UploadedReportImageInfo>},
        {"User", write_default<User>},
    };
    return by_name;
}

}  // namespace

// The match is exact, case included. "NavigationResult" gives status, latitude, longitude and
// instructions, while an unknown name gives none.
std::optional<std::vector<std::string>> result_record_keys(std::string_view name) {
    auto found = writers().find(name);
    if (found == writers().end()) return std::nullopt;
    // A default record is enough because writers put absent values down as null. A writer that
    // skipped an empty field would lose that key here.
    json::Value written = found->second();
    std::vector<std::string> keys;
    // A record written as something other than an object has no keys, so its result is an empty
    // list, which differs from the none of an unknown name.
    if (written.is_object()) {
        for (const auto& member : written.as_object()) keys.push_back(member.first);
    }
    return keys;
}

}  // namespace halvern::records
