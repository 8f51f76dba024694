// Requests of three features apart from the unit's records: bug reports,
// the sections of a review report, and the bounds of outside-service windows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/record_reader.hpp"

namespace halvern::records {

// What the bug-report dialog sends; `submit_bug_report`.
struct BugReportInput {
    std::string title;
    std::string description;
    std::optional<std::string> steps_to_reproduce;
    std::optional<std::string> severity;
    std::optional<std::string> app_version;
    std::optional<std::string> reporter_name;

    bool operator==(const BugReportInput&) const = default;
    static const Description<BugReportInput>& record_description();
};

// One section of a review report: a heading and rows of label and value;
// each element of `sections` of `supervisor_link_build_report`.
struct SectionInput {
    std::string heading;
    std::vector<StringPair> rows;

    bool operator==(const SectionInput&) const = default;
    static const Description<SectionInput>& record_description();
};

// Where an outside-service window lies over the main window, in physical
// pixels; `bounds` of the resource-window commands.
struct FlockBounds {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const FlockBounds&) const = default;
    static const Description<FlockBounds>& record_description();
};

}  // namespace halvern::records
