#include "reports/review_pdf.hpp"

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

#include "base/base64.hpp"
#include "base/text.hpp"
#include "reports/text_setting.hpp"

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

// A number as the content stream spells it: at most three decimals.
std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", std::abs(value) < 0.0005 ? 0.0 : value);
    std::string out = text;
    while (out.back() == '0') out.pop_back();
    if (out.back() == '.') out.pop_back();
    return out;
}

struct Line {
    Weight weight;
    double size, x, y;
    SetLine set;
};

// The faces a document drew in, as the file names them: /F0, /F1, ...
struct PlacedFace {
    std::string resource;
    EmbeddedFace embedded;
};

// A line's text operators. Glyphs stand where the shaping put them, each on
// the baseline at the pen's position (a mark's offset is part of its own
// glyph), but the file holds them in the order they were typed: a
// right-to-left stretch's runs in typed order, each right-to-left run's
// glyphs from its right end, each mark after its letter. Readers that take
// text in the order it is drawn read it as typed, and so do those that sort
// it by position and turn right-to-left text round: a glyph the setter gave
// a mark of direction is drawn in a marked-content span with that
// ActualText, which pdftotext reads in place of the glyph's text (laid out
// across the glyph's box) and MuPDF's text device of Debian 12 does not
// read. (A span with a whole stretch's ActualText would not do: pdftotext
// lays such a text out from left to right and then turns it round, reading
// it backwards.)
std::string line_operators(const Line& line, const std::vector<std::optional<PlacedFace>>& faces) {
    struct Drawn {
        const PlacedFace* face;
        const PlacedGlyph* glyph;
        double x;  // its origin, in thousandths of the size from the line's start
    };
    struct DrawnRun {
        const GlyphRun* run;
        std::vector<Drawn> glyphs;  // in the order drawn
    };
    std::vector<DrawnRun> runs;
    double x = 0;
    for (const GlyphRun& run : line.set.runs) {
        DrawnRun drawn{&run, {}};
        for (const PlacedGlyph& glyph : run.glyphs) {
            drawn.glyphs.push_back({&*faces[run.face], &glyph, x + glyph.shift});
            x += glyph.advance;
        }
        if (run.right_to_left) std::reverse(drawn.glyphs.begin(), drawn.glyphs.end());
        runs.push_back(std::move(drawn));
    }
    // A stretch's runs stand next to each other; they are drawn as typed.
    for (auto at = runs.begin(); at != runs.end();) {
        auto end = std::next(at);
        if (!at->run->stretch) {
            at = end;
            continue;
        }
        while (end != runs.end() && end->run->stretch == at->run->stretch) ++end;
        std::stable_sort(at, end, [](const DrawnRun& a, const DrawnRun& b) { return a.run->start < b.run->start; });
        // Drawn right to left, each glyph stands a millionth of the size
        // further right than the one drawn before it, so that neighbours'
        // boxes overlap by that much instead of leaving a rounding gap,
        // which a reader that rebuilds words from boxes takes for letter
        // spacing and reads as a space between every two letters.
        double overlap = 0;
        for (auto run = at; run != end; ++run)
            for (Drawn& d : run->glyphs) {
                d.x += overlap;
                overlap += 0.001;
            }
        at = end;
    }

    std::string out = "BT\n" + number(points(line.x)) + " " + number(points(line.y)) + " Td\n";
    std::string shown;
    auto flush = [&] {
        if (!shown.empty()) out += "[" + shown + "] TJ\n";
        shown.clear();
    };
    const PlacedFace* current = nullptr;
    double pen = 0;
    for (const DrawnRun& run : runs)
        for (const Drawn& d : run.glyphs) {
            if (d.face != current) {
                flush();
                out += "/" + d.face->resource + " " + number(line.size) + " Tf\n";
                current = d.face;
            }
            const bool spoken = !d.glyph->actual_text.empty();
            if (spoken) {
                flush();
                out += "/Span <</ActualText <FEFF" + utf16_hex(d.glyph->actual_text) + ">>> BDC\n";
            }
            // A positive number in TJ moves the next glyph to the left.
            if (std::abs(pen - d.x) >= 0.0005) shown += " " + number(pen - d.x) + " ";
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%04X>", static_cast<unsigned>(d.glyph->code & 0xFFFF));
            shown += hex;
            if (spoken) {
                flush();
                out += "EMC\n";
            }
            pen = d.x + d.face->embedded.widths.at(d.glyph->code);
        }
    flush();
    return out + "ET\n";
}

HPDF_STATUS add_number_array(HPDF_Doc doc, HPDF_Dict dict, const char* key, const std::vector<double>& values) {
    HPDF_Array array = HPDF_Array_New(doc->mmgr);
    if (!array) return HPDF_GetError(doc);
    for (double v : values)
        if (HPDF_Array_AddReal(array, static_cast<HPDF_REAL>(v)) != HPDF_OK) return HPDF_GetError(doc);
    return HPDF_Dict_Add(dict, key, array);
}

HPDF_Dict deflated_stream(HPDF_Doc doc, const void* data, std::size_t size) {
    HPDF_Dict stream = HPDF_DictStream_New(doc->mmgr, doc->xref);
    if (!stream) return nullptr;
    stream->filter = HPDF_STREAM_FILTER_FLATE_DECODE;
    if (HPDF_Stream_Write(stream->stream, static_cast<const HPDF_BYTE*>(data), static_cast<HPDF_UINT>(size)) != HPDF_OK)
        return nullptr;
    return stream;
}

// A Type 0 font over one CID-keyed TrueType face: two-byte codes
// (Identity-H), each a glyph showing one text, mapped to the program's glyph
// numbers; the face's program with only the drawn glyphs, the codes' widths,
// a descriptor with its own name and style, and the map back to the text.
HPDF_Dict add_font(HPDF_Doc doc, const EmbeddedFace& face) {
    HPDF_MMgr mmgr = doc->mmgr;
    auto named = [&](HPDF_Dict dict, const char* key, const std::string& value) {
        return HPDF_Dict_Add(dict, key, HPDF_Name_New(mmgr, value.c_str())) == HPDF_OK;
    };
    HPDF_Dict program = deflated_stream(doc, face.program.data(), face.program.size());
    if (!program || HPDF_Dict_AddNumber(program, "Length1", static_cast<HPDF_INT32>(face.program.size())) != HPDF_OK)
        return nullptr;
    HPDF_Dict to_unicode = deflated_stream(doc, face.to_unicode.data(), face.to_unicode.size());
    if (!to_unicode) return nullptr;
    std::vector<std::uint8_t> code_glyph;
    for (std::uint32_t glyph : face.code_glyph) {
        code_glyph.push_back(static_cast<std::uint8_t>(glyph >> 8));
        code_glyph.push_back(static_cast<std::uint8_t>(glyph & 0xFF));
    }
    HPDF_Dict glyph_map = deflated_stream(doc, code_glyph.data(), code_glyph.size());
    if (!glyph_map) return nullptr;

    HPDF_Dict descriptor = HPDF_Dict_New(mmgr);
    if (!descriptor || HPDF_Xref_Add(doc->xref, descriptor) != HPDF_OK) return nullptr;
    if (!named(descriptor, "Type", "FontDescriptor") || !named(descriptor, "FontName", face.name) ||
        HPDF_Dict_AddNumber(descriptor, "Flags", face.flags) != HPDF_OK ||
        add_number_array(doc, descriptor, "FontBBox",
                         {double(face.bbox[0]), double(face.bbox[1]), double(face.bbox[2]), double(face.bbox[3])}) != HPDF_OK ||
        HPDF_Dict_AddReal(descriptor, "ItalicAngle", static_cast<HPDF_REAL>(face.italic_angle)) != HPDF_OK ||
        HPDF_Dict_AddNumber(descriptor, "Ascent", face.ascent) != HPDF_OK ||
        HPDF_Dict_AddNumber(descriptor, "Descent", face.descent) != HPDF_OK ||
        HPDF_Dict_AddNumber(descriptor, "CapHeight", face.cap_height) != HPDF_OK ||
        HPDF_Dict_AddNumber(descriptor, "StemV", face.stem_v) != HPDF_OK ||
        HPDF_Dict_Add(descriptor, "FontFile2", program) != HPDF_OK)
        return nullptr;

    HPDF_Dict system = HPDF_Dict_New(mmgr);
    if (!system || HPDF_Dict_Add(system, "Registry", HPDF_String_New(mmgr, "Adobe", nullptr)) != HPDF_OK ||
        HPDF_Dict_Add(system, "Ordering", HPDF_String_New(mmgr, "Identity", nullptr)) != HPDF_OK ||
        HPDF_Dict_AddNumber(system, "Supplement", 0) != HPDF_OK)
        return nullptr;
    // Widths as "first [w w ...]" for each stretch of consecutive glyphs.
    HPDF_Array widths = HPDF_Array_New(mmgr);
    if (!widths) return nullptr;
    HPDF_Array stretch = nullptr;
    std::uint32_t next = 0;
    for (const auto& [glyph, width] : face.widths) {
        if (!stretch || glyph != next) {
            stretch = HPDF_Array_New(mmgr);
            if (!stretch || HPDF_Array_AddNumber(widths, static_cast<HPDF_INT32>(glyph)) != HPDF_OK ||
                HPDF_Array_Add(widths, stretch) != HPDF_OK)
                return nullptr;
        }
        if (HPDF_Array_AddReal(stretch, static_cast<HPDF_REAL>(std::round(width * 1000) / 1000)) != HPDF_OK) return nullptr;
        next = glyph + 1;
    }
    HPDF_Dict cid_font = HPDF_Dict_New(mmgr);
    if (!cid_font || HPDF_Xref_Add(doc->xref, cid_font) != HPDF_OK) return nullptr;
    if (!named(cid_font, "Type", "Font") || !named(cid_font, "Subtype", "CIDFontType2") ||
        !named(cid_font, "BaseFont", face.name) || HPDF_Dict_Add(cid_font, "CIDSystemInfo", system) != HPDF_OK ||
        HPDF_Dict_Add(cid_font, "FontDescriptor", descriptor) != HPDF_OK ||
        HPDF_Dict_Add(cid_font, "W", widths) != HPDF_OK || HPDF_Dict_Add(cid_font, "CIDToGIDMap", glyph_map) != HPDF_OK)
        return nullptr;

    HPDF_Dict font = HPDF_Dict_New(mmgr);
    HPDF_Array descendants = HPDF_Array_New(mmgr);
    if (!font || !descendants || HPDF_Xref_Add(doc->xref, font) != HPDF_OK ||
        HPDF_Array_Add(descendants, cid_font) != HPDF_OK)
        return nullptr;
    if (!named(font, "Type", "Font") || !named(font, "Subtype", "Type0") || !named(font, "BaseFont", face.name) ||
        !named(font, "Encoding", "Identity-H") || HPDF_Dict_Add(font, "DescendantFonts", descendants) != HPDF_OK ||
        HPDF_Dict_Add(font, "ToUnicode", to_unicode) != HPDF_OK)
        return nullptr;
    return font;
}

// The review's lines in drawing order, each set in its faces.
Result<std::vector<Line>> set_review(TextSetter& setter, const ReviewPdfInput& input) {
    struct Text {
        Weight weight;
        double size, x, y;
        std::string text;
    };
    std::vector<Text> texts{
        {Weight::bold, 20, 18, 262, input.title},
        {Weight::regular, 11, 18, 254, input.subtitle},
        {Weight::regular, 9, 18, 248, "Generated: " + input.generated_at},
        {Weight::regular, 8, 18, 244, artifact_line},
    };
    // The running baseline, in millimetres from the bottom of the page.
    double y = 234;
    for (const ReviewSection& section : input.sections) {
        if (y < 30) break;
        texts.push_back({Weight::bold, 13, 18, y, section.heading});
        y -= 7;
        for (const ReviewRow& row : section.rows) {
            if (y < 20) break;
            texts.push_back({Weight::bold, 10, 20, y, row.label + ":"});
            texts.push_back({Weight::regular, 10, 73, y, row.value});
            y -= 6;
        }
        y -= 5;
    }
    texts.push_back({Weight::regular, 9, 18, 16, signature_line});
    std::vector<Line> lines;
    for (const Text& text : texts) {
        auto runs = setter.set_line(text.weight, text.text);
        if (!runs) return runs.failure();
        lines.push_back({text.weight, text.size, text.x, text.y, std::move(*runs)});
    }
    return lines;
}

// Embeds the faces the lines drew in, names them in the page's resources
// and draws the lines.
std::string draw_review(HPDF_Doc doc, HPDF_Page page, const TextSetter& setter, const std::vector<Line>& lines) {
    std::vector<std::optional<PlacedFace>> faces(setter.face_count());
    auto* resources = static_cast<HPDF_Dict>(HPDF_Dict_GetItem(page, "Resources", HPDF_OCLASS_DICT));
    HPDF_Dict fonts = HPDF_Dict_New(doc->mmgr);
    if (!resources || !fonts || HPDF_Dict_Add(resources, "Font", fonts) != HPDF_OK) return "to add the fonts";
    for (std::size_t index = 0; index < faces.size(); ++index) {
        if (!setter.used(index)) continue;
        auto embedded = setter.embed(index);
        if (!embedded) return embedded.error();
        PlacedFace placed{"F" + std::to_string(index), std::move(*embedded)};
        HPDF_Dict font = add_font(doc, placed.embedded);
        if (!font || HPDF_Dict_Add(fonts, placed.resource.c_str(), font) != HPDF_OK)
            return "to add the font " + placed.embedded.name;
        faces[index] = std::move(placed);
    }
    auto* attr = static_cast<HPDF_PageAttr>(page->attr);
    for (const Line& line : lines)
        if (HPDF_Stream_WriteStr(attr->stream, line_operators(line, faces).c_str()) != HPDF_OK) return "to draw the page";
    return "";
}

}  // namespace

Result<std::vector<std::uint8_t>> review_pdf_bytes(const ReviewPdfInput& input) {
    WriterErrors errors;
    Document document;
    document.doc = HPDF_New(on_writer_error, &errors);
    if (!document.doc) return fail(writer_error_text(errors, "to start a document"));
    HPDF_Doc doc = document.doc;

    if (HPDF_SetCompressionMode(doc, HPDF_COMP_TEXT | HPDF_COMP_METADATA) != HPDF_OK || set_title(doc, input.title) != HPDF_OK ||
        set_dates(doc) != HPDF_OK)
        return fail(writer_error_text(errors, "to describe the document"));
    HPDF_Page page = HPDF_AddPage(doc);
    if (!page || HPDF_Page_SetWidth(page, page_width) != HPDF_OK ||
        HPDF_Page_SetHeight(page, page_height) != HPDF_OK)
        return fail(writer_error_text(errors, "to add the page"));
    TextSetter setter;
    auto lines = set_review(setter, input);
    if (!lines) return lines.failure();
    if (begin_layer(doc, page) != HPDF_OK) return fail(writer_error_text(errors, "to draw the page"));
    if (std::string failed = draw_review(doc, page, setter, *lines); !failed.empty())
        return fail(failed.rfind("to ", 0) == 0 ? writer_error_text(errors, failed) : failed);
    if (end_layer(page) != HPDF_OK) return fail(writer_error_text(errors, "to draw the page"));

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
