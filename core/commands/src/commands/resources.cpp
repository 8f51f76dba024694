// The outside-service windows and their stored logins.
#include "commands/resources.hpp"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <functional>
#include <sstream>
#include <utility>

#include "base/log.hpp"
#include "base/web_origin.hpp"
#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "commands/credential_store.hpp"

namespace halvern::commands {

// Shows outside web services in windows of their own, placed over a box the page describes, and
// fills in a login stored for each user and service. open_resource_window takes the long path: it
// checks the session, finds the service, then reuses its window or builds one, with the autofill
// script handed over at building time. The other window commands find an existing window by its
// label and do nothing without one. Logins go to the installed credential store under the
// service's name and the user's id; the application state serves only to check the session.
void register_resources_commands(CommandTable& t) {
    t.async("open_resource_window", no_result, open_resource_window, shell_handle(), text("token"), text("resourceId"), record<records::FlockBounds>("bounds"), app_state()).needs_window();
    t.sync("show_resource_window", no_result, show_resource_window, shell_handle(), text("resourceId"), record<records::FlockBounds>("bounds")).needs_window();
    t.sync("hide_resource_window", no_result, hide_resource_window, shell_handle(), text("resourceId")).needs_window();
    t.sync("close_resource_window", no_result, close_resource_window, shell_handle(), text("resourceId")).needs_window();
    t.sync("set_resource_bounds", no_result, set_resource_bounds, shell_handle(), text("resourceId"), record<records::FlockBounds>("bounds")).needs_window();
    t.sync("save_resource_credentials", no_result, save_resource_credentials, text("token"), text("resourceId"), text("email"), text("password"), app_state());
    t.sync("get_resource_credential_status", record_result("ResourceCredentialStatus"), get_resource_credential_status, text("token"), text("resourceId"), app_state());
    t.sync("delete_resource_credentials", no_result, delete_resource_credentials, text("token"), text("resourceId"), app_state());
}

}  // namespace halvern::commands

namespace halvern::commands {

namespace {

// Lets an environment variable replace a service's built-in origin: the id "flock" is looked up as
// HALVERN_RESOURCE_ORIGIN_FLOCK. A variable that is unset or empty leaves the built-in one in
// force.
std::string origin_setting(const OutsideService& service) {
    std::string variable = "HALVERN_RESOURCE_ORIGIN_";
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (char c : service.id) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const char* value = std::getenv(variable.c_str());
    return value && *value ? std::string(value) : std::string(service.origin);
}

// "[resource:flock] ".
std::string log_prefix(std::string_view resource_id) { return "[resource:" + std::string(resource_id) + "] "; }

std::string describe(WindowPosition p) {
    return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
}
std::string describe(WindowSize s) {
    return "(" + std::to_string(s.width) + ", " + std::to_string(s.height) + ")";
}

// Converting NaN or an out-of-range double to an integer is undefined, so both are caught before
// the cast. Halves round away from zero: 10.5 gives 11 and -10.5 gives -11, while 3000000000 is
// held at 2147483647.
std::int32_t to_coordinate(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);
    if (rounded <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (rounded >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// The same guards for a size, which cannot be negative: -5 and 0.4 both give 0, and 799.5 gives
// 800.
std::uint32_t to_length(double value) {
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);
    if (rounded <= 0) return 0;
    if (rounded >= std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

// The box's top-left corner on the screen, as 64-bit floats.
std::pair<double, double> absolute_position(ServiceWindows& windows, const records::FlockBounds& bounds) {
    // The page measures its box from the main window's content area, so that corner is added: a
    // main window at (100, 50) and a box at (220, 64) give (320, 114). Without a main window the
    // box is taken as screen coordinates. No scale factor is applied, so both must be in the same
    // unit.
    auto main = windows.main_window();
    if (!main) return {bounds.x, bounds.y};
    return {bounds.x + main->inner_position.x, bounds.y + main->inner_position.y};
}

// Every step is tried; a step the shell refuses is passed over.
void place_window(ServiceWindows& windows, const std::string& label, std::pair<double, double> position,
                  const records::FlockBounds& bounds, bool show) {
    // Rounding happens here, after the corner was added, so fractions are not rounded twice.
    PlacedBox box = place_box(position.first, position.second, bounds.width, bounds.height);
    (void)windows.set_position(label, box.position);
    (void)windows.set_size(label, box.size);
    // Without show, a hidden window stays hidden and the focus stays where it is;
    // set_resource_bounds relies on this.
    if (!show) return;
    (void)windows.show(label);
    (void)windows.focus(label);
}

// Answers success in every case: when the shell offers no windows, when this one is not open, and
// whatever the step does. The page may therefore call show, hide, close or set bounds without
// knowing whether the window exists.
Status for_existing_window(ShellHandle& app, const std::string& resource_id,
                           const std::function<void(ServiceWindows&, const std::string&)>& step) {
    ServiceWindows* windows = app.service_windows();
    std::string label = resource_window_label(resource_id);
    if (windows && windows->exists(label)) step(*windows, label);
    return {};
}

// The error texts of a stored secret may quote it; the answer keeps only
// where the reading stopped.
std::string unreadable_login_text(const std::string& reader_error) {
    std::string text = "The stored login for this service could not be read";
    if (auto at = reader_error.rfind(" at line "); at != std::string::npos) text += reader_error.substr(at);
    return text + "; save it again";
}

}  // namespace

// Ids must match exactly, case included. The pointer leads into the table, so the caller does not
// own it, and null means an unknown id.
const OutsideService* find_outside_service(std::string_view resource_id) {
    for (const auto& service : outside_service_table)
        if (service.id == resource_id) return &service;
    return nullptr;
}

std::optional<ServiceAddress> service_address(const OutsideService& service) {
    // An origin that does not parse, for instance from a bad environment value, gives none, which
    // open_resource_window reports as "Bad URL".
    auto origin = parse_web_origin(origin_setting(service));
    if (!origin) return std::nullopt;
    ServiceAddress address;
    // Scheme and host come from the same parse as the address, so an origin set in the environment
    // also moves the pages where the login is filled in.
    address.scheme = origin->scheme;
    address.host = origin->host;
    address.url = origin->text() + std::string(service.path);
    return address;
}

std::vector<std::string> service_login_hosts(const OutsideService& service, const ServiceAddress& address) {
    std::vector<std::string> hosts{address.host};
    // The service's own host is in the list in any case; a second one is added only when the table
    // names a separate sign-in host.
    if (!service.sign_in_host.empty()) hosts.emplace_back(service.sign_in_host);
    return hosts;
}

PlacedBox place_box(double x, double y, double width, double height) {
    // Callers that only want the rounded position pass 0 for both lengths, as the log lines below
    // do.
    return {{to_coordinate(x), to_coordinate(y)}, {to_length(width), to_length(height)}};
}

// ---- Stored logins ----

std::optional<records::StoredCredentials> load_resource_credentials(std::string_view resource_id,
                                                                    const std::string& user_id) {
    // Each failure on this path becomes "no login": the window then opens without autofill.
    // get_resource_credential_status is the command that reports an unreadable login.
    auto entry = installed_credential_store()->entry(credential_service_name(resource_id), user_id);
    if (!entry) return std::nullopt;
    auto secret = (*entry)->read_secret();
    if (!secret) return std::nullopt;
    return records::stored_login_or_none(*secret);
}

Status save_resource_credentials(const std::string& token, const std::string& resource_id, const std::string& email,
                                 const std::string& password, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    // The caller's id is part of the key, so users who share a machine keep separate logins for
    // the same service.
    auto entry = installed_credential_store()->entry(credential_service_name(resource_id), access->caller.id);
    if (!entry) return fail_step("Keyring error: ", entry);
    // Email and password are written as one JSON secret, so they are replaced together and cannot
    // get out of step.
    auto stored = (*entry)->write_secret(records::stored_credentials_json_text({email, password}));
    if (!stored) return fail_step("Failed to store credentials: ", stored);
    return {};
}

Result<records::ResourceCredentialStatus> get_resource_credential_status(const std::string& token,
                                                                         const std::string& resource_id,
                                                                         AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    auto entry = installed_credential_store()->entry(credential_service_name(resource_id), access->caller.id);
    if (!entry) return fail_step("Keyring error: ", entry);
    auto secret = (*entry)->read_secret();
    // A secret that cannot be read at all is answered with the default status, not an error, since
    // nothing may have been saved yet.
    if (!secret) return records::ResourceCredentialStatus{};
    // A secret that is there but does not parse is an error, unlike a missing one, because the
    // user has to save the login again.
    auto status = records::credential_status_from_secret(*secret);
    if (!status) return fail(unreadable_login_text(status.error()));
    return std::move(*status);
}

Status delete_resource_credentials(const std::string& token, const std::string& resource_id, AppState& state) {
    auto access = access_signed_in(state, token);
    if (!access) return access.failure();
    auto entry = installed_credential_store()->entry(credential_service_name(resource_id), access->caller.id);
    if (!entry) return fail_step("Keyring error: ", entry);
    (void)(*entry)->remove();  // nothing stored is no failure
    return {};
}

// Builds the script text by replacing three markers in a fixed template. The result contains the
// password in plain text, so it must not be logged.
std::string build_autofill_script(const std::string& email, const std::string& password,
                                  const std::vector<std::string>& login_hosts) {
    json::Array hosts;
    for (const auto& host : login_hosts) hosts.push_back(host);
    std::string email_literal, password_literal;
    // JSON strings are quoted and escaped, so a quote or backslash in a password stays inside the
    // script's string literal.
    json::write_json_string(email_literal, email);
    json::write_json_string(password_literal, password);
    // The script looks for the fields every 400 ms and gives up after 30 seconds, about 75 tries.
    // A two-step sign-in works across page loads: the first page has only an email field, which is
    // filled and submitted; the next has the password field. Marks in sessionStorage outlast a
    // page load on the same origin, so the email is not sent again and a rejected password is not
    // retried in a loop. Values go through the prototype's setter, followed by input and change
    // events, so page code that listens for them notices.
    std::string script = R"JS((() => {
  const EMAIL = @EMAIL@;
  const PASSWORD = @PASSWORD@;
  const LOGIN_HOSTS = @HOSTS@;
  if (!EMAIL || !PASSWORD) return;
  if (window.top !== window || !LOGIN_HOSTS.includes(location.hostname)) return;
  const read = (key) => { try { return window.sessionStorage.getItem(key); } catch (e) { return null; } };
  const mark = (key) => { try { window.sessionStorage.setItem(key, "1"); } catch (e) {} };
  if (read("__hvn_af_done") === "1") return;
  let emailDone = read("__hvn_af_email") === "1";
  let passwordDone = false;
  const EMAIL_FIELD = "input[name=username], input[type=email], input#username, input[autocomplete=username]";
  const PASSWORD_FIELD = "input[name=password], input[type=password], input#password, input[autocomplete=current-password]";
  const SUBMIT = "button[type=submit], input[type=submit], button[name=action], button[data-action-button-primary=true], #idSIButton9";
  const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
  const fill = (field, value) => {
    setValue.call(field, value);
    field.dispatchEvent(new Event("input", { bubbles: true }));
    field.dispatchEvent(new Event("change", { bubbles: true }));
  };
  const submitLater = (delay) => {
    const submit = document.querySelector(SUBMIT);
    if (submit) setTimeout(() => submit.click(), delay);
  };
  const poll = setInterval(() => {
    if (passwordDone) { clearInterval(poll); return; }
    const passwordField = document.querySelector(PASSWORD_FIELD);
    if (passwordField) {
      const emailField = document.querySelector(EMAIL_FIELD);
      if (emailField) fill(emailField, EMAIL);
      fill(passwordField, PASSWORD);
      passwordDone = true;
      mark("__hvn_af_done");
      submitLater(200);
      clearInterval(poll);
      return;
    }
    const emailField = document.querySelector(EMAIL_FIELD);
    if (emailField && !emailDone) {
      fill(emailField, EMAIL);
      emailDone = true;
      mark("__hvn_af_email");
      submitLater(150);
    }
  }, 400);
  setTimeout(() => clearInterval(poll), 30000);
})();
)JS";
    // Replaces the first occurrence only. Each marker must be in the template: with none found,
    // replace would get npos and throw.
    auto put = [&script](std::string_view marker, const std::string& value) {
        script.replace(script.find(marker), marker.size(), value);
    };
    put("@EMAIL@", email_literal);
    put("@PASSWORD@", password_literal);
    // A compact JSON array is also a valid JavaScript array, so LOGIN_HOSTS needs no parsing in
    // the page.
    put("@HOSTS@", json::to_compact(hosts));
    return script;
}

// ---- The windows ----

Status open_resource_window(ShellHandle& app, const std::string& token, const std::string& resource_id,
                            const records::FlockBounds& bounds, AppState& state) {
    // The user's id is copied out because the access ends with the block; the window work below
    // then runs without holding it.
    std::string user_id;
    {
        auto access = access_signed_in(state, token);
        if (!access) return access.failure();
        user_id = access->caller.id;
    }
    const OutsideService* service = find_outside_service(resource_id);
    if (!service) return fail("Unknown resource: " + resource_id);
    ServiceWindows* windows = app.service_windows();
    if (!windows) return fail(needs_window_text("open_resource_window"));

    const std::string label = resource_window_label(resource_id);
    const std::string prefix = log_prefix(resource_id);
    {
        std::ostringstream line;
        line << prefix << "open called: bounds x=" << bounds.x << " y=" << bounds.y << " w=" << bounds.width
             << " h=" << bounds.height;
        log_line(line.str());
    }
    // A missing main window is only logged: absolute_position falls back to the box as given.
    if (auto main = windows->main_window()) {
        std::ostringstream line;
        line << prefix << "main inner_position=" << describe(main->inner_position)
             << " inner_size=" << describe(main->inner_size) << " scale_factor=" << main->scale_factor;
        log_line(line.str());
    } else {
        log_line(prefix, "WARNING: no 'main' window found");
    }

    // An open window is only moved, shown and focused. It keeps its page and its script, so a
    // login saved in the meantime is used only after the window was closed and opened again.
    if (windows->exists(label)) {
        auto position = absolute_position(*windows, bounds);
        log_line(prefix, "reuse existing window -> abs=", describe(place_box(position.first, position.second, 0, 0).position));
        place_window(*windows, label, position, bounds, true);
        return {};
    }

    // Worked out before the login is loaded, because the script needs its scheme and hosts. A
    // failure is held back until the spec is finished.
    auto address = service_address(*service);
    ServiceWindowSpec spec;
    spec.label = label;
    spec.title = std::string(service->display_name);
    spec.user_agent = service_user_agent;
    // Without a stored login the spec simply carries no script, and the window still opens for
    // signing in by hand.
    if (auto login = load_resource_credentials(resource_id, user_id); login && address) {
        IsolatedPageScript script;
        auto hosts = service_login_hosts(*service, *address);
        script.source = build_autofill_script(login->email, login->password, hosts);
        // One pattern for each login host: the scheme, the host and any path. The script checks
        // the same host list again from inside the page.
        for (const auto& host : hosts) script.allowed_pages.push_back(address->scheme + "://" + host + "/*");
        spec.script = std::move(script);
    }
    if (!address) return fail("Bad URL");
    spec.url = address->url;
    if (auto built = windows->build(spec); !built)
        return fail("Failed to open " + spec.title + ": " + built.error());
    if (windows->main_window()) log_line(prefix, "set owner -> main window");

    // Computed after the window was built, so it uses the main window's place at that moment.
    auto position = absolute_position(*windows, bounds);
    log_line(prefix, "created window -> abs=", describe(place_box(position.first, position.second, 0, 0).position),
             " size=", describe(WindowSize{to_length(bounds.width), to_length(bounds.height)}));
    // The spec names no box, so the new window gets its position and size only in this call.
    place_window(*windows, label, position, bounds, true);
    // Asks the shell where the window ended up, which may differ from what was requested. The
    // answer is only logged, and a failure to get it does not fail the command.
    if (auto outer = windows->outer_position(label))
        log_line(prefix, "window shown; outer_position now = ", describe(*outer));
    else
        log_line(prefix, "window shown; outer_position now = ", outer.error());
    return {};
}

// Follows the page's layout while leaving visibility and focus alone.
Status set_resource_bounds(ShellHandle& app, const std::string& resource_id, const records::FlockBounds& bounds) {
    return for_existing_window(app, resource_id, [&](ServiceWindows& windows, const std::string& label) {
        place_window(windows, label, absolute_position(windows, bounds), bounds, false);
    });
}

// Takes the box again because the main window or the layout may have changed while this window was
// hidden.
Status show_resource_window(ShellHandle& app, const std::string& resource_id, const records::FlockBounds& bounds) {
    return for_existing_window(app, resource_id, [&](ServiceWindows& windows, const std::string& label) {
        place_window(windows, label, absolute_position(windows, bounds), bounds, true);
    });
}

// The window stays in existence, so showing it again keeps its page; after close_resource_window,
// only open_resource_window can bring it back.
Status hide_resource_window(ShellHandle& app, const std::string& resource_id) {
    return for_existing_window(app, resource_id,
                               [](ServiceWindows& windows, const std::string& label) { (void)windows.hide(label); });
}

Status close_resource_window(ShellHandle& app, const std::string& resource_id) {
    return for_existing_window(app, resource_id,
                               [](ServiceWindows& windows, const std::string& label) { (void)windows.close(label); });
}

}  // namespace halvern::commands
