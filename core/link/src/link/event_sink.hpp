// The link's way to tell the page about a pushed document or a decision:
// one shared callable that emits "supervisor-link:event" with the AppEvent
// as its payload. The commands layer makes it from the window shell; the
// client's reader and the running host call it, from any thread.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.hpp"
#include "link/session_messages.hpp"

namespace halvern::link {

inline constexpr std::string_view link_event_name = "supervisor-link:event";

// Emits one named event with its payload to the page.
using EmitToPage = std::function<void(const std::string& event, const json::Value& payload)>;

using LinkEventSink = std::shared_ptr<const EmitToPage>;

LinkEventSink new_link_event_sink(EmitToPage emit);

// Emits the event with all eight of its keys. A sink that fails (throws) is
// ignored; no sink at all emits nothing.
void emit_link_event(const LinkEventSink& sink, const AppEvent& event);
void emit_link_event_once(LinkEventSink sink, const AppEvent& event);

}  // namespace halvern::link
