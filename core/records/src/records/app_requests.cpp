/*
 * Tables that tie each input name to a struct member and mark it required or optional, for a
 * record reader to follow when it fills the struct.
 */
#include "records/app_requests.hpp"

namespace halvern::records {

const Description<BugReportInput>& BugReportInput::record_description() {
    using R = BugReportInput;
    // Built on the first call and kept until exit, so the returned reference stays valid.
    static const Description<R> d{"BugReportInput", {
        required("title", &R::title),
        required("description", &R::description),
        optional("steps_to_reproduce", &R::steps_to_reproduce),
        optional("severity", &R::severity),
        optional("app_version", &R::app_version),
        optional("reporter_name", &R::reporter_name),
    }};
    return d;
}

const Description<SectionInput>& SectionInput::record_description() {
    using R = SectionInput;
    static const Description<R> d{"SectionInput", {
        required("heading", &R::heading),
        required("rows", &R::rows),
    }};
    return d;
}

const Description<FlockBounds>& FlockBounds::record_description() {
    using R = FlockBounds;
    // All four are required, so the members' 0 defaults do not stand in for a missing coordinate
    // or size.
    static const Description<R> d{"FlockBounds", {
        required("x", &R::x),
        required("y", &R::y),
        required("width", &R::width),
        required("height", &R::height),
    }};
    return d;
}

}  // namespace halvern::records
