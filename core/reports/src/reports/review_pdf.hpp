// The one-page PDF of a review a handler pushes to the supervisor: the
// review's title, subtitle and time, its sections as label/value rows, and
// the line the supervisor signs. Every text is one line at a fixed place;
// nothing is wrapped or measured, and what does not fit is left out. Text
// prints as typed, in embedded Liberation Sans with DejaVu Sans for what it
// lacks; a character neither has prints as the replacement mark.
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

// What the page gets: the file as standard Base64 with padding. Fails when
// the PDF writer does, with its error text, or when a font file is missing.
Result<std::string> build_review_pdf(const ReviewPdfInput& input);

// The file itself.
Result<std::vector<std::uint8_t>> review_pdf_bytes(const ReviewPdfInput& input);

}  // namespace halvern::reports
