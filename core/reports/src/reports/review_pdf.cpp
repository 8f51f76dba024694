#include "reports/review_pdf.hpp"

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "base/base64.hpp"
#include "base/text.hpp"

namespace halvern::reports {

namespace {

// US Letter, in points.
constexpr double page_width = 612;
constexpr double page_height = 792;
constexpr std::size_t output_buffer_size = 8192;

constexpr const char* artifact_line = "HALVERN \xE2\x80\x94 Supervisor Link review artifact (LAN, summary only)";
constexpr const char* signature_line =
    "Decision: ______________________    Supervisor: ______________________    Date: __________";

double points(double millimetres) { return millimetres * 72.0 / 25.4; }

// The first error libharu reported for a document.
struct WriterErrors {
    HPDF_STATUS error = HPDF_OK;
    HPDF_STATUS detail = 0;
};

void on_writer_error(HPDF_STATUS error, HPDF_STATUS detail, void* user_data) {
    auto* errors = static_cast<WriterErrors*>(user_data);
    if (errors->error == HPDF_OK) {
        errors->error = error;
        errors->detail = detail;
    }
}

std::string writer_error_text(const WriterErrors& errors, std::string_view step) {
    char code[64];
    std::snprintf(code, sizeof code, "0x%04X (detail %u)", static_cast<unsigned>(errors.error),
                  static_cast<unsigned>(errors.detail));
    return "PDF writer failed " + std::string(step) + ": error " + code;
}

struct Document {
    HPDF_Doc doc = nullptr;
    ~Document() {
        if (doc) HPDF_Free(doc);
    }
};

// Code points 0x80 to 0x9F of WinAnsiEncoding, by the character they stand for.
constexpr std::array<std::pair<std::uint32_t, unsigned char>, 27> win_ansi_high = {{
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
}};

char win_ansi_code(std::uint32_t code_point) {
    if ((code_point >= 0x20 && code_point < 0x7F) || (code_point >= 0xA0 && code_point <= 0xFF))
        return static_cast<char>(code_point);
    for (const auto& [character, code] : win_ansi_high)
        if (character == code_point) return static_cast<char>(code);
    return '?';
}

// The document's title as a UTF-16BE text string, so any title survives.
HPDF_STATUS set_title(HPDF_Doc doc, const std::string& title) {
    std::vector<HPDF_BYTE> utf16{0xFE, 0xFF};
    for (std::size_t at = 0; at < title.size();) {
        std::uint32_t code_point = 0;
        std::size_t length = decode_utf8(title, at, code_point);
        if (length == 0) {
            code_point = 0xFFFD;
            length = 1;
        }
        at += length;
        auto unit = [&](std::uint32_t u) {
            utf16.push_back(static_cast<HPDF_BYTE>(u >> 8));
            utf16.push_back(static_cast<HPDF_BYTE>(u & 0xFF));
        };
        if (code_point >= 0x10000) {
            code_point -= 0x10000;
            unit(0xD800 + (code_point >> 10));
            unit(0xDC00 + (code_point & 0x3FF));
        } else {
            unit(code_point);
        }
    }
    // Makes the information dictionary, then replaces the title with ours.
    if (HPDF_SetInfoAttr(doc, HPDF_INFO_TITLE, "-") != HPDF_OK) return HPDF_GetError(doc);
    HPDF_Binary value = HPDF_Binary_New(doc->mmgr, utf16.data(), static_cast<HPDF_UINT>(utf16.size()));
    if (!value) return HPDF_GetError(doc);
    return HPDF_Dict_Add(doc->info, "Title", value);
}

HPDF_STATUS set_dates(HPDF_Doc doc) {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm utc{};
    gmtime_r(&now, &utc);
    HPDF_Date date{};
    date.year = utc.tm_year + 1900;
    date.month = utc.tm_mon + 1;
    date.day = utc.tm_mday;
    date.hour = utc.tm_hour;
    date.minutes = utc.tm_min;
    date.seconds = utc.tm_sec;
    date.ind = 'Z';
    if (HPDF_SetInfoDateAttr(doc, HPDF_INFO_CREATION_DATE, date) != HPDF_OK) return HPDF_GetError(doc);
    return HPDF_SetInfoDateAttr(doc, HPDF_INFO_MOD_DATE, date);
}

// The page's one optional-content layer, "Layer 1": the group in the
// catalogue, named in the page's resources as /OC0, and the marked content
// around everything drawn (opened here, closed by end_layer).
HPDF_STATUS begin_layer(HPDF_Doc doc, HPDF_Page page) {
    HPDF_Dict group = HPDF_Dict_New(doc->mmgr);
    if (!group || HPDF_Xref_Add(doc->xref, group) != HPDF_OK) return HPDF_GetError(doc);
    if (HPDF_Dict_AddName(group, "Type", "OCG") != HPDF_OK) return HPDF_GetError(doc);
    if (HPDF_Dict_Add(group, "Name", HPDF_String_New(doc->mmgr, "Layer 1", nullptr)) != HPDF_OK)
        return HPDF_GetError(doc);

    HPDF_Array groups = HPDF_Array_New(doc->mmgr);
    HPDF_Array order = HPDF_Array_New(doc->mmgr);
    HPDF_Array on = HPDF_Array_New(doc->mmgr);
    HPDF_Dict defaults = HPDF_Dict_New(doc->mmgr);
    HPDF_Dict properties = HPDF_Dict_New(doc->mmgr);
    if (!groups || !order || !on || !defaults || !properties) return HPDF_GetError(doc);
    if (HPDF_Array_Add(groups, group) != HPDF_OK || HPDF_Array_Add(order, group) != HPDF_OK ||
        HPDF_Array_Add(on, group) != HPDF_OK)
        return HPDF_GetError(doc);
    if (HPDF_Dict_Add(defaults, "Order", order) != HPDF_OK || HPDF_Dict_Add(defaults, "ON", on) != HPDF_OK)
        return HPDF_GetError(doc);
    if (HPDF_Dict_Add(properties, "OCGs", groups) != HPDF_OK || HPDF_Dict_Add(properties, "D", defaults) != HPDF_OK)
        return HPDF_GetError(doc);
    if (HPDF_Dict_Add(doc->catalog, "OCProperties", properties) != HPDF_OK) return HPDF_GetError(doc);

    auto* resources = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(page, "Resources", HPDF_OCLASS_DICT));
    HPDF_Dict named = HPDF_Dict_New(doc->mmgr);
    if (!resources || !named) return HPDF_GetError(doc);
    if (HPDF_Dict_Add(named, "OC0", group) != HPDF_OK || HPDF_Dict_Add(resources, "Properties", named) != HPDF_OK)
        return HPDF_GetError(doc);
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    return HPDF_Stream_WriteStr(attr->stream, "/OC /OC0 BDC\n");
}

HPDF_STATUS end_layer(HPDF_Page page) {
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    return HPDF_Stream_WriteStr(attr->stream, "EMC\n");
}

struct Fonts {
    HPDF_Font regular = nullptr;
    HPDF_Font bold = nullptr;
};

HPDF_STATUS draw(HPDF_Page page, HPDF_Font font, double size, double x, double y, const std::string& text) {
    const std::string encoded = to_win_ansi(text);
    HPDF_STATUS status = HPDF_Page_BeginText(page);
    if (status == HPDF_OK) status = HPDF_Page_SetFontAndSize(page, font, static_cast<HPDF_REAL>(size));
    if (status == HPDF_OK)
        status = HPDF_Page_TextOut(page, static_cast<HPDF_REAL>(points(x)), static_cast<HPDF_REAL>(points(y)),
                                   encoded.c_str());
    if (status == HPDF_OK) status = HPDF_Page_EndText(page);
    return status;
}

HPDF_STATUS draw_review(HPDF_Page page, const Fonts& fonts, const ReviewPdfInput& input) {
    struct Line {
        HPDF_Font font;
        double size, x, y;
        std::string text;
    };
    std::vector<Line> lines{
        {fonts.bold, 20, 18, 262, input.title},
        {fonts.regular, 11, 18, 254, input.subtitle},
        {fonts.regular, 9, 18, 248, "Generated: " + input.generated_at},
        {fonts.regular, 8, 18, 244, artifact_line},
    };
    // The running baseline, in millimetres from the bottom of the page.
    double y = 234;
    for (const ReviewSection& section : input.sections) {
        if (y < 30) break;
        lines.push_back({fonts.bold, 13, 18, y, section.heading});
        y -= 7;
        for (const ReviewRow& row : section.rows) {
            if (y < 20) break;
            lines.push_back({fonts.bold, 10, 20, y, row.label + ":"});
            lines.push_back({fonts.regular, 10, 73, y, row.value});
            y -= 6;
        }
        y -= 5;
    }
    lines.push_back({fonts.regular, 9, 18, 16, signature_line});
    for (const Line& line : lines)
        if (HPDF_STATUS status = draw(page, line.font, line.size, line.x, line.y, line.text); status != HPDF_OK)
            return status;
    return HPDF_OK;
}

}  // namespace

std::string to_win_ansi(const std::string& utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        std::uint32_t code_point = 0;
        std::size_t length = decode_utf8(utf8, at, code_point);
        if (length == 0) {
            out.push_back('?');
            ++at;
            continue;
        }
        out.push_back(win_ansi_code(code_point));
        at += length;
    }
    return out;
}

Result<std::vector<std::uint8_t>> review_pdf_bytes(const ReviewPdfInput& input) {
    WriterErrors errors;
    Document document;
    document.doc = HPDF_New(on_writer_error, &errors);
    if (!document.doc) return fail(writer_error_text(errors, "to start a document"));
    HPDF_Doc doc = document.doc;

    if (HPDF_SetCompressionMode(doc, HPDF_COMP_TEXT) != HPDF_OK || set_title(doc, input.title) != HPDF_OK ||
        set_dates(doc) != HPDF_OK)
        return fail(writer_error_text(errors, "to describe the document"));
    HPDF_Page page = HPDF_AddPage(doc);
    if (!page || HPDF_Page_SetWidth(page, page_width) != HPDF_OK ||
        HPDF_Page_SetHeight(page, page_height) != HPDF_OK)
        return fail(writer_error_text(errors, "to add the page"));
    Fonts fonts{HPDF_GetFont(doc, "Helvetica", "WinAnsiEncoding"), HPDF_GetFont(doc, "Helvetica-Bold", "WinAnsiEncoding")};
    if (!fonts.regular || !fonts.bold) return fail(writer_error_text(errors, "to add a font"));
    if (begin_layer(doc, page) != HPDF_OK || draw_review(page, fonts, input) != HPDF_OK || end_layer(page) != HPDF_OK)
        return fail(writer_error_text(errors, "to draw the page"));

    if (HPDF_SaveToStream(doc) != HPDF_OK) return fail(writer_error_text(errors, "to write the document"));
    std::vector<std::uint8_t> bytes;
    bytes.reserve(HPDF_GetStreamSize(doc));
    std::array<HPDF_BYTE, output_buffer_size> buffer{};
    for (;;) {
        HPDF_UINT32 length = static_cast<HPDF_UINT32>(buffer.size());
        HPDF_STATUS status = HPDF_ReadFromStream(doc, buffer.data(), &length);
        bytes.insert(bytes.end(), buffer.data(), buffer.data() + length);
        if (status == HPDF_STREAM_EOF) break;
        if (status != HPDF_OK) return fail(writer_error_text(errors, "to write the document"));
    }
    return bytes;
}

Result<std::string> build_review_pdf(const ReviewPdfInput& input) {
    auto bytes = review_pdf_bytes(input);
    if (!bytes) return bytes.failure();
    return encode_base64(BASE64_STANDARD, std::span<const std::uint8_t>(*bytes));
}

}  // namespace halvern::reports
