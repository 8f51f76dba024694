// Turning coordinates or cross-streets into a route.
#include "commands/navigation.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "base/text.hpp"
#include "commands/command_areas.hpp"
#include "records/operations.hpp"

namespace halvern::commands {

void register_navigation_commands(CommandTable& t) {
    t.sync("parse_and_route", record_result("NavigationResult"), parse_and_route, record<records::RoutePayload>("payload"));
}

namespace {

constexpr const char* coordinates_detected = "COORDINATES_DETECTED";
constexpr const char* intersection_detected = "INTERSECTION_DETECTED";
constexpr const char* coordinate_instruction = "Proceed to coordinate drop";
constexpr const char* unrecognized_text = "Unrecognized input format. Provide cross-streets or lat/long numbers.";
constexpr const char* home_not_configured_text =
    "The home position is not configured: set HALVERN_HOME_LATITUDE, HALVERN_HOME_LONGITUDE and "
    "HALVERN_HOME_TURN_INSTRUCTION";

// The first code point of every run of ten decimal digits (general category
// Nd) of Unicode 15.0; each run holds the digits zero to nine in order.
constexpr char32_t decimal_digit_zeros[] = {
    0x30,    0x660,   0x6F0,   0x7C0,   0x966,   0x9E6,   0xA66,   0xAE6,   0xB66,   0xBE6,   0xC66,   0xCE6,
    0xD66,   0xDE6,   0xE50,   0xED0,   0xF20,   0x1040,  0x1090,  0x17E0,  0x1810,  0x1946,  0x19D0,  0x1A80,
    0x1A90,  0x1B50,  0x1BB0,  0x1C40,  0x1C50,  0xA620,  0xA8D0,  0xA900,  0xA9D0,  0xA9F0,  0xAA50,  0xABF0,
    0xFF10,  0x104A0, 0x10D30, 0x11066, 0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0,
    0x11730, 0x118E0, 0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x11F50, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8,
    0x1D7E2, 0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E4F0, 0x1E950, 0x1FBF0,
};

bool is_decimal_digit(char32_t c) {
    for (char32_t zero : decimal_digit_zeros)
        if (c >= zero && c < zero + 10) return true;
    return false;
}

// The text as code points, each with the byte offset where it starts; one
// more entry at the end holds the text's length. A malformed byte counts as
// one code point of its own that matches no class.
struct CodePoints {
    std::vector<char32_t> points;
    std::vector<std::size_t> offsets;

    std::size_t size() const { return points.size(); }
    char32_t operator[](std::size_t i) const { return points[i]; }
};

CodePoints decode(std::string_view text) {
    CodePoints out;
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t c = 0xFFFD;
        std::size_t length = decode_utf8(text, at, c);
        if (length == 0) {
            c = 0xFFFD;
            length = 1;
        }
        out.points.push_back(static_cast<char32_t>(c));
        out.offsets.push_back(at);
        at += length;
    }
    out.offsets.push_back(text.size());
    return out;
}

struct Span {
    std::size_t begin = 0;  // code point positions
    std::size_t end = 0;
};

std::string_view slice(std::string_view text, const CodePoints& cps, Span span) {
    return text.substr(cps.offsets[span.begin], cps.offsets[span.end] - cps.offsets[span.begin]);
}

Span trimmed(const CodePoints& cps, Span span) {
    while (span.begin < span.end && is_unicode_white_space(cps[span.begin])) ++span.begin;
    while (span.end > span.begin && is_unicode_white_space(cps[span.end - 1])) --span.end;
    return span;
}

// -?\d+\.\d+ from `at`; the position after it, or none.
std::optional<std::size_t> decimal_number_at(const CodePoints& cps, std::size_t at, std::size_t end) {
    if (at < end && cps[at] == U'-') ++at;
    auto digits = [&] {
        std::size_t from = at;
        while (at < end && is_decimal_digit(cps[at])) ++at;
        return at > from;
    };
    if (!digits()) return std::nullopt;
    if (at >= end || cps[at] != U'.') return std::nullopt;
    ++at;
    if (!digits()) return std::nullopt;
    return at;
}

// The whole of `span` as ^(-?\d+\.\d+),\s*(-?\d+\.\d+)$: its two numbers.
std::optional<std::pair<Span, Span>> match_coordinates(const CodePoints& cps, Span span) {
    auto first_end = decimal_number_at(cps, span.begin, span.end);
    if (!first_end || *first_end >= span.end || cps[*first_end] != U',') return std::nullopt;
    std::size_t second = *first_end + 1;
    while (second < span.end && is_unicode_white_space(cps[second])) ++second;
    auto second_end = decimal_number_at(cps, second, span.end);
    if (!second_end || *second_end != span.end) return std::nullopt;
    return std::pair{Span{span.begin, *first_end}, Span{second, *second_end}};
}

// The length of a separator ("/", "&" or "at") at `at`, or 0.
std::size_t separator_at(const CodePoints& cps, std::size_t at, std::size_t end) {
    if (at >= end) return 0;
    if (cps[at] == U'/' || cps[at] == U'&') return 1;
    if (cps[at] == U'a' && at + 1 < end && cps[at + 1] == U't') return 2;
    return 0;
}

// The leftmost match of (.+?)(?:\s*(?:/|&|at)\s*)(.+) in `span`, with the
// lazy first group as short as it can be; "." is anything but a line feed.
// Linear in the text: the positions a backtracking matcher would test again
// and again are found once, in tables made beforehand.
std::optional<std::pair<Span, Span>> match_intersection(const CodePoints& cps, Span span) {
    const std::size_t end = span.end;
    // next_non_space[i]: the first position from i that holds no white space
    // (or the end); line_end[i]: the first line feed from i (or the end);
    // last_non_feed[i]: one past the last position before i that holds no
    // line feed (0 when none).
    std::vector<std::size_t> next_non_space(end + 1, end), line_end(end + 1, end), last_non_feed(end + 1, 0);
    for (std::size_t i = end; i-- > span.begin;) {
        next_non_space[i] = is_unicode_white_space(cps[i]) ? next_non_space[i + 1] : i;
        line_end[i] = cps[i] == U'\n' ? i : line_end[i + 1];
    }
    for (std::size_t i = span.begin + 1; i <= end; ++i) last_non_feed[i] = cps[i - 1] != U'\n' ? i : last_non_feed[i - 1];

    // A start that finds no match fails for every later start on its line
    // too (their splits are a part of its own), so only line starts count.
    for (std::size_t start = span.begin; start < end; start = line_end[start] + 1) {
        for (std::size_t split = start + 1; split <= end && cps[split - 1] != U'\n'; ++split) {
            // \s* before the separator: the separator is no white space, so
            // only the whole run of white space can be followed by one.
            std::size_t at = next_non_space[split];
            std::size_t separator = separator_at(cps, at, end);
            if (separator == 0) continue;
            at += separator;
            // \s* after it, giving back as much as the second group needs for
            // its one character (which cannot be a line feed).
            std::size_t second = next_non_space[at];
            if (second == end || cps[second] == U'\n') {
                std::size_t last = last_non_feed[second];
                if (last <= at) continue;
                second = last - 1;
            }
            return std::pair{Span{start, split}, Span{second, line_end[second]}};
        }
        if (line_end[start] >= end) break;
    }
    return std::nullopt;
}

// A number of the coordinate pattern; none when it holds digits beyond ASCII
// or is too large for a 64-bit float.
std::optional<double> read_coordinate(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (end != text.data() + text.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Without an exponent only a whole part above zero can overflow;
        // anything else is a fraction too small to hold, read as zero.
        std::size_t whole = text.find('.');
        if (text.substr(0, whole).find_first_not_of("-0") != std::string_view::npos) return std::nullopt;
        value = text.front() == '-' ? -0.0 : 0.0;
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    if (!std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<std::string> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

Result<double> degrees_setting(const char* name, const std::string& text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return fail(std::string("The home position setting ") + name + " is not a decimal number: " + text);
    return value;
}

}  // namespace

HomeSetting home_position_setting() {
    auto latitude = environment_text("HALVERN_HOME_LATITUDE");
    auto longitude = environment_text("HALVERN_HOME_LONGITUDE");
    auto instruction = environment_text("HALVERN_HOME_TURN_INSTRUCTION");
    if (!latitude || !longitude || !instruction) return std::optional<HomePosition>();
    HomePosition home;
    auto lat = degrees_setting("HALVERN_HOME_LATITUDE", *latitude);
    if (!lat) return lat.failure();
    auto lon = degrees_setting("HALVERN_HOME_LONGITUDE", *longitude);
    if (!lon) return lon.failure();
    home.latitude = *lat;
    home.longitude = *lon;
    home.turn_instruction = std::move(*instruction);
    return std::optional<HomePosition>(std::move(home));
}

Result<NavigationResult> route_destination(std::string_view destination, const HomeSetting& home) {
    const CodePoints cps = decode(destination);
    const Span text = trimmed(cps, Span{0, cps.size()});

    if (auto numbers = match_coordinates(cps, text)) {
        auto latitude = read_coordinate(slice(destination, cps, numbers->first));
        if (!latitude) return fail("Invalid latitude");
        auto longitude = read_coordinate(slice(destination, cps, numbers->second));
        if (!longitude) return fail("Invalid longitude");
        return NavigationResult{coordinates_detected, *latitude, *longitude, {coordinate_instruction}};
    }

    auto streets = match_intersection(cps, text);
    if (!streets) return fail(unrecognized_text);
    if (!home) return home.failure();
    if (!*home) return fail(home_not_configured_text);
    const HomePosition& position = **home;
    std::string first(slice(destination, cps, trimmed(cps, streets->first)));
    std::string second(slice(destination, cps, trimmed(cps, streets->second)));
    return NavigationResult{intersection_detected,
                            position.latitude,
                            position.longitude,
                            {"Approach intersection of " + first + " and " + second, position.turn_instruction}};
}

Result<NavigationResult> parse_and_route(const RoutePayload& payload) {
    if (payload.destination_raw.size() > max_destination_bytes)
        return fail("Destination is too long: at most " + std::to_string(max_destination_bytes) +
                    " bytes of text are read");
    return route_destination(payload.destination_raw, home_position_setting());
}

}  // namespace halvern::commands
