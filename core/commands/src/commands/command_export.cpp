/*
 * Turns the command table into a JSON description of every command, its parameters and its result.
 * One pass over the commands fills three collections together: the commands themselves, the
 * request records their parameters name and the result records they return. Two sets of seen names
 * keep a record shared by several commands from being listed twice. The outside service ids are
 * added at the end, and the text form is the same JSON printed.
 */
#include "commands/command_export.hpp"

#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "commands/resources.hpp"
#include "link/link_records.hpp"
#include "records/result_records.hpp"

namespace halvern::commands {

namespace {

// These words are part of the exported contract, so changing one changes what readers of the
// export see. The switch has no default, which lets a compiler warn when a new kind is not
// handled; the final return covers values outside the enum.
std::string_view param_kind_name(ParamKind kind) {
    switch (kind) {
        case ParamKind::Text: return "text";
        case ParamKind::OptionalText: return "optional_text";
        case ParamKind::OptionalInt32: return "optional_i32";
        case ParamKind::OptionalInt64: return "optional_i64";
        case ParamKind::Record: return "record";
        case ParamKind::RecordList: return "record_list";
        case ParamKind::JsonValue: return "json_value";
        case ParamKind::AppState: return "app_state";
        case ParamKind::DictationState: return "dictation_state";
        case ParamKind::ShellHandle: return "shell";
    }
    return "text";
}

std::string_view result_kind_name(ResultKind kind) {
    switch (kind) {
        case ResultKind::Record: return "record";
        case ResultKind::RecordList: return "record_list";
        case ResultKind::Text: return "text";
        case ResultKind::Boolean: return "boolean";
        case ResultKind::Count: return "count";
        case ResultKind::Bytes: return "bytes";
        case ResultKind::JsonValue: return "json_value";
        case ResultKind::JsonValueList: return "json_value_list";
        case ResultKind::Nothing: return "nothing";
    }
    return "nothing";
}

// These parameters are filled from the CommandContext, so a caller does not send them.
bool is_injected(ParamKind kind) {
    return kind == ParamKind::AppState || kind == ParamKind::DictationState || kind == ParamKind::ShellHandle;
}

// What the dispatcher enforces: these kinds answer the missing-key error
// when their key is absent.
bool is_required(ParamKind kind) {
    // The listed kinds are read through lookup_argument, which fails on an absent key. Optional
    // kinds take absence as no value, and injected kinds do not look at the arguments. A new kind
    // counts as not required until it is added here.
    switch (kind) {
        case ParamKind::Text:
        case ParamKind::Record:
        case ParamKind::RecordList:
        case ParamKind::JsonValue: return true;
        default: return false;
    }
}

bool names_record(ParamKind kind) { return kind == ParamKind::Record || kind == ParamKind::RecordList; }
bool names_record(ResultKind kind) { return kind == ResultKind::Record || kind == ResultKind::RecordList; }

json::Value param_json(const ParamInfo& param) {
    json::Object out;
    out.append("key", std::string(param.key));
    out.append("kind", std::string(param_kind_name(param.kind)));
    out.append("required", is_required(param.kind));
    // "type" and "injected" appear only where they apply, so a text parameter has just "key",
    // "kind" and "required".
    if (names_record(param.kind)) out.append("type", std::string(param.type));
    if (is_injected(param.kind)) out.append("injected", true);
    return out;
}

// Adds a request record and every described record inside it, each once.
void add_request(json::Object& requests, std::set<std::string_view>& seen, records::RecordShape (*shape_of)()) {
    records::RecordShape shape = shape_of();
    // The name is marked as seen before the nested shapes are walked, which ends the recursion
    // when a record contains itself, directly or through another. Records are told apart by name
    // alone: of two shapes with one name, the first is kept.
    if (!seen.insert(shape.name).second) return;
    json::Array keys;
    for (const auto& key : shape.keys)
        keys.push_back(json::Object{{"key", std::string(key.key)}, {"required", key.required}});
    // A record is appended before those nested in it, so a first use of A containing B lists A,
    // then B.
    requests.append(std::string(shape.name), std::move(keys));
    for (auto nested : shape.nested) add_request(requests, seen, nested);
}

}  // namespace

json::Value command_table_json(const CommandTable& table) {
    json::Array commands;
    json::Object requests;
    std::set<std::string_view> requests_seen;
    json::Object results;
    std::set<std::string_view> results_seen;
    // Registration order keeps each area's commands together, where the table's map would give
    // them sorted by name.
    for (const CommandSpec* spec : table.in_registration_order()) {
        json::Array params;
        for (const auto& param : spec->params) {
            params.push_back(param_json(param));
            // Parameters made with record_arg or record_list_arg have no shape. Their type name is
            // still exported, but they add no entry to the requests.
            if (names_record(param.kind) && param.shape) add_request(requests, requests_seen, param.shape);
        }
        json::Object result;
        result.append("kind", std::string(result_kind_name(spec->result.kind)));
        if (names_record(spec->result.kind)) {
            result.append("type", std::string(spec->result.type));
            // The type is marked before its keys are looked up, so a type without known keys is
            // tried once and leaves no entry in the results.
            if (results_seen.insert(spec->result.type).second) {
                auto keys = records::result_record_keys(spec->result.type);
                // The link records are asked only when the first lookup finds nothing, so a name
                // known to both takes its keys from the first.
                if (!keys) keys = link::link_record_keys(spec->result.type);
                if (keys) {
                    json::Array list;
                    for (auto& key : *keys) list.push_back(std::move(key));
                    results.append(std::string(spec->result.type), std::move(list));
                }
            }
        }
        json::Object command;
        command.append("name", spec->name);
        command.append("area", spec->area);
        command.append("async", spec->asynchronous);
        command.append("params", std::move(params));
        command.append("result", std::move(result));
        commands.push_back(std::move(command));
    }
    json::Array services;
    for (auto id : outside_services) services.push_back(std::string(id));

    json::Object out;
    out.append("commands", std::move(commands));
    out.append("requests", std::move(requests));
    out.append("results", std::move(results));
    out.append("outside_services", std::move(services));
    return out;
}

std::string command_table_text(const CommandTable& table) { return json::to_pretty(command_table_json(table)) + "\n"; }

}  // namespace halvern::commands
