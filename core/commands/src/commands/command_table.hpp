// The one command table: every command the page can call, with its
// parameters (key, kind, reading order), its result kind and its body.
//
// Each command area registers its commands at the top of its own file,
// core/commands/src/commands/<area>.cpp, in register_<area>_commands(CommandTable&):
//
//   t.sync("get_teams", list_result("Team"), get_teams,
//          text("token"), optional_text("status"), app_state());
//
// The body takes the parameters' values in that order and returns a
// Result<V>; V is written as the page's JSON (see to_result_json). A command
// whose body is not written yet is registered with `not_implemented` in
// place of the body: its arguments are still read and checked, then it
// answers "command <name> is not implemented yet".
//
// A record parameter whose record is described (records::Described) is
// `record<LoginRequest>("request")`; until it is, `record_arg("request",
// "LoginRequest")` checks only that the value is an object or an array.
//
// Asynchronous commands are registered with t.async(...); their body runs on
// the async runtime and may be a plain function or return
// boost::asio::awaitable<Result<V>>. A body that waits (sockets, timers,
// locks shared with the link's tasks) should be a coroutine: a plain body
// holds a worker of the shared pool until it returns.
//
// A synchronous command whose work takes long (a file copy, a download) is
// marked `.off_window_thread()` after its registration: the window runs it on
// a thread of long work (long_work_pool) and answers from there, so the
// window stays live; the headless driver runs it in turn like any other.
//
// A body whose first steps must be done in the caller's turn, but whose rest
// takes long, returns Result<Deferred<V>>: a failure is answered at once; the
// rest runs on a thread of long work and answers from there.
//
// A body that throws is answered "command <name> failed unexpectedly: <what>"
// (synchronous and asynchronous alike), and the call is never left
// unanswered; a database lock it held stays poisoned.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"
#include "commands/command_bridge.hpp"
#include "commands/dictation_state.hpp"
#include "commands/shell_handle.hpp"
#include "db/app_state.hpp"
#include "base/record_reader.hpp"

namespace halvern {

// What the dispatcher hands to the injected parameters: the values
// registered at start-up and the calling shell.
struct CommandContext {
    AppState& state;
    DictationState& dictation;
    ShellHandle& shell;
};

enum class ParamKind {
    Text,
    OptionalText,
    OptionalInt32,
    OptionalInt64,
    Record,
    RecordList,
    JsonValue,
    AppState,        // injected, key "state"
    DictationState,  // injected, key "dictation"
    ShellHandle,     // injected, key "app"
};

struct ParamInfo {
    std::string_view key;
    ParamKind kind;
    std::string_view type;  // the record's name, for Record and RecordList
    // The record's keys, for described records (the command-table export).
    records::RecordShape (*shape)() = nullptr;
};

// What a parameter's reader is given.
struct ArgumentItem {
    std::string_view command;
    const ParamInfo& param;
    const json::Value& args;  // the arguments exactly as the page sent them
    const CommandContext& context;
};

// A parameter whose reader yields a T, or the reader's message (the
// dispatcher wraps it in the invalid-args text).
template <class T>
struct Param {
    ParamInfo info;
    Result<T> (*read)(const ArgumentItem&);
};

enum class ResultKind { Record, RecordList, Text, Boolean, Count, Bytes, JsonValue, JsonValueList, Nothing };

struct Returns {
    ResultKind kind;
    std::string_view type;  // the record's name, for Record and RecordList
};

// ---- Error texts ----

// "invalid args `<key>` for command `<command>`: <message>"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view message);
// "command <command> missing required key <key>"
std::string missing_key_text(std::string_view command, std::string_view key);
// "command <name> not found"
std::string not_found_text(std::string_view name);
// "command <name> is not implemented yet"
std::string not_implemented_text(std::string_view name);
// What a call answers when its body ends by throwing (see dispatch_command).
std::string failed_unexpectedly_text(std::string_view name, std::string_view what);
// What a command that needs a window answers in a shell without windows.
std::string needs_window_text(std::string_view name);

// ---- Looking arguments up ----

// The member under the parameter's key: absent (or arguments that are no
// object) is the missing-key message.
Result<const json::Value*> lookup_argument(const ArgumentItem& item);
// The same for an optional parameter: absent gives none.
const json::Value* find_argument(const ArgumentItem& item);

// ---- Parameter kinds ----

namespace commands {

Param<std::string> text(std::string_view key);
Param<std::optional<std::string>> optional_text(std::string_view key);
Param<std::optional<std::int32_t>> optional_i32(std::string_view key);
Param<std::optional<std::int64_t>> optional_i64(std::string_view key);
// Any JSON value, null included, copied unchanged.
Param<json::Value> json_value(std::string_view key);
// A record not described yet: an object or an array, passed on unread.
Param<json::Value> record_arg(std::string_view key, std::string_view type);
// A list of records not described yet: an array, passed on unread.
Param<json::Value> record_list_arg(std::string_view key, std::string_view type);
Param<std::reference_wrapper<AppState>> app_state();
Param<std::reference_wrapper<DictationState>> dictation_state();
Param<std::reference_wrapper<ShellHandle>> shell_handle();

template <records::Described R>
Param<R> record(std::string_view key) {
    return {{key, ParamKind::Record, records::description_of<R>().name, &records::shape_of<R>},
            [](const ArgumentItem& item) -> Result<R> {
                auto value = lookup_argument(item);
                if (!value) return std::move(value).failure();
                return records::read<R>(**value);
            }};
}

template <records::Described R>
Param<std::vector<R>> record_list(std::string_view key) {
    return {{key, ParamKind::RecordList, records::description_of<R>().name, &records::shape_of<R>},
            [](const ArgumentItem& item) -> Result<std::vector<R>> {
                auto value = lookup_argument(item);
                if (!value) return std::move(value).failure();
                return records::read_list<R>(**value);
            }};
}

inline constexpr Returns record_result(std::string_view type) { return {ResultKind::Record, type}; }
inline constexpr Returns list_result(std::string_view type) { return {ResultKind::RecordList, type}; }
inline constexpr Returns text_result{ResultKind::Text, {}};
inline constexpr Returns boolean_result{ResultKind::Boolean, {}};
inline constexpr Returns count_result{ResultKind::Count, {}};
inline constexpr Returns bytes_result{ResultKind::Bytes, {}};
inline constexpr Returns json_result{ResultKind::JsonValue, {}};
inline constexpr Returns json_list_result{ResultKind::JsonValueList, {}};
inline constexpr Returns no_result{ResultKind::Nothing, {}};

// Stands in for a body that is not written yet.
struct NotImplemented {};
inline constexpr NotImplemented not_implemented{};

// The rest of a call's work, run on a thread of long work once the body's
// first steps have succeeded (see the table's notes above).
template <class V>
struct Deferred {
    std::function<Result<V>()> rest;
};

}  // namespace commands

// ---- Writing results ----

template <class T>
concept WritesJson = requires(const T& t) {
    { t.to_json() } -> std::convertible_to<json::Value>;
};

// A body's value is handed over with std::move: texts and JSON values move
// into the answer instead of being copied.
inline json::Value to_result_json(const std::string& text) { return text; }
inline json::Value to_result_json(std::string&& text) { return std::move(text); }
inline json::Value to_result_json(bool b) { return b; }
inline json::Value to_result_json(const json::Value& value) { return value; }
inline json::Value to_result_json(json::Value&& value) { return std::move(value); }
inline json::Value to_result_json(std::monostate) { return nullptr; }
template <class T>
    requires(std::is_integral_v<T> && !std::is_same_v<T, bool>)
json::Value to_result_json(T n) {
    if constexpr (std::is_signed_v<T>)
        return json::Value(static_cast<long long>(n));
    else
        return json::Value(static_cast<unsigned long long>(n));
}
template <WritesJson T>
json::Value to_result_json(const T& record) {
    return record.to_json();
}
// Result records whose writer is a free `to_json` beside them (records/*.hpp).
template <class T>
concept WritesJsonFree = !WritesJson<T> && requires(const T& t) {
    { to_json(t) } -> std::convertible_to<json::Value>;
};
template <WritesJsonFree T>
json::Value to_result_json(const T& record) {
    return to_json(record);
}
template <class T>
json::Value to_result_json(const std::vector<T>& items) {
    json::Array out;
    out.reserve(items.size());
    for (const auto& item : items) out.push_back(to_result_json(item));
    return out;
}
template <class T>
json::Value to_result_json(std::vector<T>&& items) {
    json::Array out;
    out.reserve(items.size());
    for (auto& item : items) out.push_back(to_result_json(std::move(item)));
    return out;
}

// ---- The table ----

struct CommandSpec;
using SyncRun = std::function<void(const CommandSpec&, const json::Value& args, const CommandContext&, CommandReply&)>;
using AsyncRun = std::function<boost::asio::awaitable<void>(const CommandSpec&, json::Value args,
                                                            const CommandContext&, CommandReply)>;

struct CommandSpec {
    std::string name;
    std::string area;  // the command area that registered it (commands/<area>.cpp)
    std::vector<ParamInfo> params;
    Returns result{ResultKind::Nothing, {}};
    bool asynchronous = false;
    bool implemented = false;
    bool window_required = false;
    bool runs_off_window_thread = false;
    SyncRun run_sync;
    AsyncRun run_async;

    // The command opens or drives an outside-service window.
    CommandSpec& needs_window() {
        window_required = true;
        return *this;
    }
    // The window runs the command on a thread of long work (a copy, a download).
    CommandSpec& off_window_thread() {
        runs_off_window_thread = true;
        return *this;
    }
    // True when it reads nothing from the arguments object.
    bool takes_no_arguments() const;
};

namespace detail {

template <class... Ts>
Result<std::tuple<Ts...>> read_arguments(const CommandSpec& spec, const json::Value& args,
                                         const CommandContext& context, const std::tuple<Param<Ts>...>& params) {
    std::tuple<std::optional<Ts>...> slots;
    std::string error;
    bool all_read = [&]<std::size_t... I>(std::index_sequence<I...>) {
        return ([&] {
            const auto& param = std::get<I>(params);
            ArgumentItem item{spec.name, param.info, args, context};
            auto value = param.read(item);
            if (!value) {
                error = invalid_args_text(param.info.key, spec.name, value.error());
                return false;
            }
            std::get<I>(slots).emplace(std::move(value).value());
            return true;
        }() && ...);
    }(std::index_sequence_for<Ts...>{});
    if (!all_read) return fail(std::move(error));
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return std::tuple<Ts...>(std::move(*std::get<I>(slots))...);
    }(std::index_sequence_for<Ts...>{});
}

template <class T>
struct is_awaitable : std::false_type {};
template <class T, class E>
struct is_awaitable<boost::asio::awaitable<T, E>> : std::true_type {};

// Answers a body's outcome: its value as JSON, or its error text unchanged.
template <class V>
void deliver(CommandReply& reply, bool& answered, Result<V>&& outcome) {
    if (!outcome) {
        answered = true;
        reply.err(std::move(outcome).error());
        return;
    }
    json::Value value;
    if constexpr (!std::is_void_v<V>) value = to_result_json(std::move(outcome).value());
    answered = true;
    reply.ok(std::move(value));
}

template <class T>
struct is_deferred : std::false_type {};
template <class V>
struct is_deferred<Result<commands::Deferred<V>>> : std::true_type {};

// Hands a call's deferred rest to a thread of long work, which answers it.
void run_later(std::string_view name, std::function<void(CommandReply&, bool& answered)> rest, CommandReply reply);

template <class V>
void deliver_later(std::string_view name, CommandReply& reply, bool& answered, Result<commands::Deferred<V>>&& outcome) {
    if (!outcome) {
        answered = true;
        reply.err(std::move(outcome).error());
        return;
    }
    answered = true;
    run_later(name,
              [rest = std::move(outcome.value().rest)](CommandReply& later, bool& done) {
                  deliver(later, done, rest());
              },
              reply);
}

// Reads the arguments, checks the shell, runs the body, answers once.
template <class Body, class... Ts>
void run_synchronous(const CommandSpec& spec, const Body& body, const std::tuple<Param<Ts>...>& params,
                     const json::Value& args, const CommandContext& context, CommandReply& reply) {
    bool answered = false;
    try {
        auto values = read_arguments(spec, args, context, params);
        if (!values) {
            answered = true;
            reply.err(std::move(values).error());
            return;
        }
        if (spec.window_required && !context.shell.has_windows()) {
            answered = true;
            reply.err(needs_window_text(spec.name));
            return;
        }
        if constexpr (std::is_same_v<Body, commands::NotImplemented>) {
            answered = true;
            reply.err(not_implemented_text(spec.name));
        } else {
            auto outcome = std::apply(body, std::move(values).value());
            if constexpr (is_deferred<decltype(outcome)>::value)
                deliver_later(spec.name, reply, answered, std::move(outcome));
            else
                deliver(reply, answered, std::move(outcome));
        }
    } catch (const std::exception& e) {
        if (!answered) reply.err(failed_unexpectedly_text(spec.name, e.what()));
    } catch (...) {
        if (!answered) reply.err(failed_unexpectedly_text(spec.name, {}));
    }
}

template <class Body, class... Ts>
boost::asio::awaitable<void> run_asynchronous(const CommandSpec& spec, Body body, std::tuple<Param<Ts>...> params,
                                              json::Value args, const CommandContext& context, CommandReply reply) {
    bool answered = false;
    std::optional<std::string> failure;
    try {
        auto values = read_arguments(spec, args, context, params);
        if (!values) {
            answered = true;
            reply.err(std::move(values).error());
            co_return;
        }
        if (spec.window_required && !context.shell.has_windows()) {
            answered = true;
            reply.err(needs_window_text(spec.name));
            co_return;
        }
        if constexpr (std::is_same_v<Body, commands::NotImplemented>) {
            answered = true;
            reply.err(not_implemented_text(spec.name));
        } else if constexpr (is_awaitable<std::invoke_result_t<Body, Ts...>>::value) {
            auto outcome = co_await std::apply(body, std::move(values).value());
            deliver(reply, answered, std::move(outcome));
        } else {
            deliver(reply, answered, std::apply(body, std::move(values).value()));
        }
    } catch (const std::exception& e) {
        failure = failed_unexpectedly_text(spec.name, e.what());
    } catch (...) {
        failure = failed_unexpectedly_text(spec.name, {});
    }
    if (failure && !answered) reply.err(std::move(*failure));
}

}  // namespace detail

class CommandTable {
public:
    // A synchronous command: runs inside the dispatcher's call.
    template <class Body, class... Ts>
    CommandSpec& sync(std::string_view name, Returns result, Body body, Param<Ts>... params) {
        CommandSpec& spec = insert(name, result, {params.info...});
        spec.implemented = !std::is_same_v<Body, commands::NotImplemented>;
        spec.run_sync = [body = std::move(body), params = std::tuple<Param<Ts>...>(params...)](
                            const CommandSpec& s, const json::Value& args, const CommandContext& context,
                            CommandReply& reply) { detail::run_synchronous(s, body, params, args, context, reply); };
        return spec;
    }

    // An asynchronous command: runs as a task on the async runtime.
    template <class Body, class... Ts>
    CommandSpec& async(std::string_view name, Returns result, Body body, Param<Ts>... params) {
        CommandSpec& spec = insert(name, result, {params.info...});
        spec.asynchronous = true;
        spec.implemented = !std::is_same_v<Body, commands::NotImplemented>;
        spec.run_async = [body = std::move(body), params = std::tuple<Param<Ts>...>(params...)](
                             const CommandSpec& s, json::Value args, const CommandContext& context,
                             CommandReply reply) {
            return detail::run_asynchronous(s, body, params, std::move(args), context, std::move(reply));
        };
        return spec;
    }

    // The area the commands registered from now on belong to.
    void begin_area(std::string_view area) { area_ = area; }

    // Exact, case-sensitive match; none when no command has that name.
    const CommandSpec* find(std::string_view name) const;
    std::size_t size() const { return commands_.size(); }
    const std::map<std::string, CommandSpec, std::less<>>& all() const { return commands_; }
    // Every command in the order it was registered (area by area).
    std::vector<const CommandSpec*> in_registration_order() const;

private:
    CommandSpec& insert(std::string_view name, Returns result, std::vector<ParamInfo> params);

    std::map<std::string, CommandSpec, std::less<>> commands_;
    std::vector<std::string> order_;
    std::string area_;
};

// Answers one call exactly once: not found; a synchronous command's answer
// before it returns; an asynchronous command's answer later, from a worker
// of the async runtime. A body that throws answers
// "command <name> failed unexpectedly: <what>"; a database lock it held is
// left poisoned, so later users of the database get the poisoned-lock text.
// The table and the context must outlive every task started here.
void dispatch_command(const CommandTable& table, const CommandContext& context, std::string_view name,
                      json::Value args, CommandReply reply);

// dispatch_command as the entry point a shell calls (see command_bridge.hpp).
CommandEntry make_command_entry(const CommandTable& table, const CommandContext& context);

}  // namespace halvern
