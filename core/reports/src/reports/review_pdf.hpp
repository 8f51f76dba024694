// The one-page PDF of a review a handler pushes to the supervisor: the
// review's title, subtitle and time, its sections as label/value rows, and
// the line the supervisor signs. Every text is one line at a fixed place;
// nothing is wrapped or measured, and what does not fit is left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace halvern::reports {

struct ReviewRow {
    std::string label;
    std::string value;
};

struct ReviewSection {
    std::string heading;
    std::vector<ReviewRow> rows;
};

struct ReviewPdfInput {
    std::string title;
    std::string subtitle;
    std::string generated_at;  // RFC 3339, printed after "Generated: "
    std::vector<ReviewSection> sections;
};

// What the page gets: the file as standard Base64 with padding. Fails only
// when the PDF writer does, with its error text.
Result<std::string> build_review_pdf(const ReviewPdfInput& input);

// The file itself.
Result<std::vector<std::uint8_t>> review_pdf_bytes(const ReviewPdfInput& input);

// Text as the built-in fonts' WinAnsiEncoding spells it; a character it has
// no code for, a control character or a byte that starts no UTF-8 sequence
// becomes "?".
std::string to_win_ansi(const std::string& utf8);

}  // namespace halvern::reports
