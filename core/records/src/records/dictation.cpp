/*
 * Turns the speech model's state and a transcript into JSON objects, handing over each member as
 * it stands, with nothing recalculated.
 */
#include "records/dictation.hpp"

namespace halvern::records {

json::Value to_json(const ModelStatus& r) {
    json::Object o;
    o.append("present", r.present);
    o.append("path", r.path);
    o.append("size_bytes", r.size_bytes);
    o.append("expected_bytes", r.expected_bytes);
    return o;
}

json::Value to_json(const TranscriptResult& r) {
    json::Object o;
    o.append("text", r.text);
    return o;
}

}  // namespace halvern::records
