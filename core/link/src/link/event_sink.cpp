#include "link/event_sink.hpp"

namespace halvern::link {

LinkEventSink new_link_event_sink(EmitToPage emit) { return std::make_shared<const EmitToPage>(std::move(emit)); }

void emit_link_event(const LinkEventSink& sink, const AppEvent& event) {
    if (!sink || !*sink) return;
    try {
        (*sink)(std::string(link_event_name), event.to_json_value());
    } catch (...) {
        // The page may be gone; the link goes on without it.
    }
}

void emit_link_event_once(LinkEventSink sink, const AppEvent& event) { emit_link_event(sink, event); }

}  // namespace halvern::link
