/*
 * Implements the command table, the readers that turn JSON arguments into typed parameters, and
 * the dispatch of a call to its command. Registration goes through insert, which keeps a map for
 * lookup by name and a separate list for order. A call is looked up, then either runs
 * synchronously on the calling thread or is spawned as a coroutine on the async runtime. Deferred
 * work goes to the long-work pool through run_later. Failures reach the caller as texts built by
 * the functions at the top.
 */
#include "commands/command_table.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <cstdio>
#include <cstdlib>

#include "base/async_runtime.hpp"

namespace halvern {

// The key comes first here but second in missing_key_text, and both are string views, so swapped
// arguments would still compile. A missing token for get_teams passes through both and reads
// "invalid args `token` for command `get_teams`: command get_teams missing required key token".
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message) {
    std::string out = "invalid args `";
    out += key;
    out += "` for command `";
    out += command;
    out += "`: ";
    out += message;
    return out;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    std::string out = "command ";
    out += command;
    out += " missing required key ";
    out += key;
    return out;
}

std::string not_found_text(std::string_view name) {
    std::string out = "command ";
    out += name;
    out += " not found";
    return out;
}

std::string not_implemented_text(std::string_view name) {
    std::string out = "command ";
    out += name;
    out += " is not implemented yet";
    return out;
}

std::string failed_unexpectedly_text(std::string_view name, std::string_view what) {
    std::string out = "command ";
    out += name;
    out += " failed unexpectedly";
    // The colon is left out when there is no detail, as when something other than a std::exception
    // was thrown.
    if (!what.empty()) {
        out += ": ";
        out += what;
    }
    return out;
}

std::string needs_window_text(std::string_view name) {
    std::string out = "command ";
    out += name;
    out += " needs a window, and the headless driver has none";
    return out;
}

Result<const json::Value*> lookup_argument(const ArgumentItem& item) {
    // A parameter without a key cannot be looked up, so it gets its own text before the search.
    if (item.param.key.empty()) {
        std::string out = "command ";
        out += item.command;
        out += " has an argument with no name with a non-optional value";
        return fail(std::move(out));
    }
    const json::Value* value = item.args.find(item.param.key);
    if (!value) return fail(missing_key_text(item.command, item.param.key));
    // The pointer leads into the caller's arguments and is valid only as long as they are; the
    // readers below copy what they need.
    return value;
}

// An absent key gives a null pointer, while a key sent as JSON null gives a pointer to a null
// value. Readers of optional parameters therefore test for both.
const json::Value* find_argument(const ArgumentItem& item) { return item.args.find(item.param.key); }

namespace commands {

// The reader is stored as a plain function pointer, so its lambda can capture nothing. It gets the
// key from item.param instead.
Param<std::string> text(std::string_view key) {
    return {{key, ParamKind::Text, {}}, [](const ArgumentItem& item) -> Result<std::string> {
                auto value = lookup_argument(item);
                if (!value) return std::move(value).failure();
                return records::read_text(**value);
            }};
}

Param<std::optional<std::string>> optional_text(std::string_view key) {
    return {{key, ParamKind::OptionalText, {}}, [](const ArgumentItem& item) -> Result<std::optional<std::string>> {
                const json::Value* value = find_argument(item);
                // Absent and null both mean no value, but a value that read_text refuses is still
                // an error rather than being treated as absent.
                if (!value || value->is_null()) return std::optional<std::string>();
                auto text = records::read_text(*value);
                if (!text) return std::move(text).failure();
                return std::optional<std::string>(std::move(text).value());
            }};
}

Param<std::optional<std::int32_t>> optional_i32(std::string_view key) {
    return {{key, ParamKind::OptionalInt32, {}}, [](const ArgumentItem& item) -> Result<std::optional<std::int32_t>> {
                const json::Value* value = find_argument(item);
                if (!value || value->is_null()) return std::optional<std::int32_t>();
                auto number = records::read_i32(*value);
                if (!number) return std::move(number).failure();
                return std::optional<std::int32_t>(*number);
            }};
}

Param<std::optional<std::int64_t>> optional_i64(std::string_view key) {
    return {{key, ParamKind::OptionalInt64, {}}, [](const ArgumentItem& item) -> Result<std::optional<std::int64_t>> {
                const json::Value* value = find_argument(item);
                if (!value || value->is_null()) return std::optional<std::int64_t>();
                auto number = records::read_i64(*value);
                if (!number) return std::move(number).failure();
                return std::optional<std::int64_t>(*number);
            }};
}

Param<json::Value> json_value(std::string_view key) {
    return {{key, ParamKind::JsonValue, {}}, [](const ArgumentItem& item) -> Result<json::Value> {
                auto value = lookup_argument(item);
                // Only an absent key fails here; an explicit null is passed on as a value.
                if (!value) return std::move(value).failure();
                return **value;
            }};
}

Param<json::Value> record_arg(std::string_view key, std::string_view type) {
    return {{key, ParamKind::Record, type}, [](const ArgumentItem& item) -> Result<json::Value> {
                auto value = lookup_argument(item);
                if (!value) return std::move(value).failure();
                // Only the outer form is checked, so an empty object passes. The expected record's
                // name in the error comes from the parameter's type.
                if (!(*value)->is_object() && !(*value)->is_array())
                    return fail(records::invalid_type(**value, records::struct_expectation(item.param.type)));
                return **value;
            }};
}

Param<json::Value> record_list_arg(std::string_view key, std::string_view type) {
    return {{key, ParamKind::RecordList, type}, [](const ArgumentItem& item) -> Result<json::Value> {
                auto value = lookup_argument(item);
                if (!value) return std::move(value).failure();
                // The elements are not looked at, so a list such as [1, "x"] passes and the body
                // must check its contents.
                if (!(*value)->is_array()) return fail(records::invalid_type(**value, "a sequence"));
                return **value;
            }};
}

// The key "state" is a label for the export and error texts; the reader ignores the arguments and
// cannot fail. The reference wrapper lets the value pass through the argument tuple without
// copying the state itself.
Param<std::reference_wrapper<AppState>> app_state() {
    return {{"state", ParamKind::AppState, {}}, [](const ArgumentItem& item) -> Result<std::reference_wrapper<AppState>> {
                return std::ref(item.context.state);
            }};
}

Param<std::reference_wrapper<DictationState>> dictation_state() {
    return {{"dictation", ParamKind::DictationState, {}},
            [](const ArgumentItem& item) -> Result<std::reference_wrapper<DictationState>> {
                return std::ref(item.context.dictation);
            }};
}

Param<std::reference_wrapper<ShellHandle>> shell_handle() {
    return {{"app", ParamKind::ShellHandle, {}},
            [](const ArgumentItem& item) -> Result<std::reference_wrapper<ShellHandle>> {
                return std::ref(item.context.shell);
            }};
}

}  // namespace commands

// An optional parameter still counts as an argument, so only commands with no parameters or purely
// injected ones give true.
bool CommandSpec::takes_no_arguments() const {
    for (const auto& p : params)
        if (p.kind != ParamKind::AppState && p.kind != ParamKind::DictationState && p.kind != ParamKind::ShellHandle)
            return false;
    return true;
}

const CommandSpec* CommandTable::find(std::string_view name) const {
    // The map's transparent comparison lets a string view be searched without building a string.
    // Pointers to its entries stay valid when more commands are inserted.
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

CommandSpec& CommandTable::insert(std::string_view name, Returns result, std::vector<ParamInfo> params) {
    // try_emplace leaves an existing entry untouched and reports it, so a repeated name stops the
    // program before anything is overwritten.
    auto [it, inserted] = commands_.try_emplace(std::string(name));
    if (!inserted) {
        // Two registrations of one name are a programming error, caught by the table's tests.
        std::fprintf(stderr, "command %.*s registered twice\n", static_cast<int>(name.size()), name.data());
        std::abort();
    }
    CommandSpec& spec = it->second;
    spec.name = std::string(name);
    spec.params = std::move(params);
    spec.result = result;
    spec.area = area_;
    // Names are kept rather than pointers, so a copied table finds its own commands and not those
    // of the table it came from.
    order_.push_back(spec.name);
    return spec;
}

std::vector<const CommandSpec*> CommandTable::in_registration_order() const {
    std::vector<const CommandSpec*> specs;
    specs.reserve(order_.size());
    // find cannot give null here, because insert adds each name to the map and to this list
    // together.
    for (const auto& name : order_) specs.push_back(find(name));
    return specs;
}

namespace detail {

void run_later(std::string_view name, std::function<void(CommandReply&, bool& answered)> rest, CommandReply reply) {
    // The name is copied into a string because the view may no longer be valid when the pool runs
    // the task. The lambda is mutable because `rest` takes the reply by non-const reference.
    boost::asio::post(long_work_pool(), [name = std::string(name), rest = std::move(rest), reply = std::move(reply)]() mutable {
        bool answered = false;
        try {
            rest(reply, answered);
        } catch (const std::exception& e) {
            // deliver sets the flag just before it calls the reply, so an exception thrown by the
            // reply itself does not cause a second answer.
            if (!answered) reply.err(failed_unexpectedly_text(name, e.what()));
        } catch (...) {
            if (!answered) reply.err(failed_unexpectedly_text(name, {}));
        }
    });
}

}  // namespace detail

void dispatch_command(const CommandTable& table, const CommandContext& context, std::string_view name,
                      json::Value args, CommandReply reply) {
    const CommandSpec* spec = table.find(name);
    if (!spec) {
        reply.err(not_found_text(name));
        return;
    }
    if (!spec->asynchronous) {
        // The off_window_thread mark is not consulted here: the command runs on whichever thread
        // called, so moving it elsewhere is up to the shell.
        spec->run_sync(*spec, args, context, reply);
        return;
    }
    // No parameter will read the arguments, so they are dropped instead of being kept alive by the
    // task.
    if (spec->takes_no_arguments()) args = json::Value();
    // The task continues after this function returns, so the arguments and reply are moved into
    // it, while the command and context are held by reference. `detached` discards the coroutine's
    // outcome, which leaves the reply as the one way to report a failure.
    boost::asio::co_spawn(async_runtime().get_executor(),
                          spec->run_async(*spec, std::move(args), context, std::move(reply)), boost::asio::detached);
}

CommandEntry make_command_entry(const CommandTable& table, const CommandContext& context) {
    // The table and context are captured by reference, so both must outlive the returned entry and
    // every copy of it.
    return [&table, &context](std::string name, json::Value args, CommandReply reply) {
        dispatch_command(table, context, name, std::move(args), std::move(reply));
    };
}

}  // namespace halvern
