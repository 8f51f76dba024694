#include "reports/review_pdf.hpp"

#include <hpdf.h>
#include <hpdf_doc.h>
#include <hpdf_objects.h>
#include <hpdf_pages.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string_view>

#include <unistd.h>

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

// Liberation Sans has Helvetica's metrics, so every line sits and runs as
// long as it would in Helvetica; DejaVu Sans carries what it lacks.
constexpr const char* main_regular_file = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
constexpr const char* main_bold_file = "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf";
constexpr const char* fallback_regular_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* fallback_bold_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// Printed for a character neither font has (CJK, emoji): a visible mark,
// never another letter.
constexpr std::uint32_t replacement_mark = 0xFFFD;

struct Face {
    HPDF_Font font = nullptr;
    HPDF_FontDef glyphs = nullptr;
};

// The faces of one weight; the fallback is loaded the first time a line needs it.
struct Weight {
    const char* main_file;
    const char* fallback_file;
    Face main;
    Face fallback;
};

struct Fonts {
    HPDF_Doc doc = nullptr;
    WriterErrors* errors = nullptr;
    Weight regular{main_regular_file, fallback_regular_file, {}, {}};
    Weight bold{main_bold_file, fallback_bold_file, {}, {}};
    std::string failure;
};

std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
    return (std::uint32_t{static_cast<unsigned char>(bytes[at])} << 24) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 1])} << 16) |
           (std::uint32_t{static_cast<unsigned char>(bytes[at + 2])} << 8) |
           std::uint32_t{static_cast<unsigned char>(bytes[at + 3])};
}

void write_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<char>((value >> (24 - 8 * k)) & 0xFF);
}

// libharu embeds a font's post table whole, and its glyph names are a third
// of what it embeds: the copy it loads has a post table of version 3, the
// same header without the names. A file that is not as expected is left as
// it is.
void drop_glyph_names(std::string& font) {
    if (font.size() < 12) return;
    const std::size_t tables = (std::size_t{static_cast<unsigned char>(font[4])} << 8) | static_cast<unsigned char>(font[5]);
    for (std::size_t i = 0; i < tables && 12 + 16 * i + 16 <= font.size(); ++i) {
        const std::size_t entry = 12 + 16 * i;
        if (font.compare(entry, 4, "post") != 0) continue;
        const std::size_t offset = read_u32(font, entry + 8);
        if (read_u32(font, entry + 12) < 32 || offset + 32 > font.size()) return;
        write_u32(font, offset, 0x00030000);
        std::uint32_t sum = 0;
        for (std::size_t at = offset; at < offset + 32; at += 4) sum += read_u32(font, at);
        write_u32(font, entry + 4, sum);
        write_u32(font, entry + 12, 32);
        return;
    }
}

// libharu reads a font from a file and keeps it open until the document is
// written: it gets a copy in a temporary file, removed once opened.
const char* load_slim_font(HPDF_Doc doc, const char* file) {
    std::string font;
    if (FILE* in = std::fopen(file, "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) font.append(buffer, n);
        std::fclose(in);
    }
    drop_glyph_names(font);
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/halvern-font-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return HPDF_LoadTTFontFromFile(doc, file, HPDF_TRUE);
    bool written = true;
    for (std::size_t at = 0; written && at < font.size();) {
        const ssize_t n = ::write(fd, font.data() + at, font.size() - at);
        written = n > 0;
        if (written) at += static_cast<std::size_t>(n);
    }
    ::close(fd);
    const char* name = written ? HPDF_LoadTTFontFromFile(doc, path.c_str(), HPDF_TRUE) : nullptr;
    ::unlink(path.c_str());
    return written ? name : HPDF_LoadTTFontFromFile(doc, file, HPDF_TRUE);
}

// The font embedded, its text spelled in UTF-8.
bool load_face(Fonts& fonts, const char* file, Face& face) {
    if (::access(file, R_OK) != 0) {
        fonts.failure = std::string("PDF writer failed to add a font: ") + file + " is missing (scripts/setup.sh installs it)";
        return false;
    }
    const char* name = load_slim_font(fonts.doc, file);
    if (name) face.font = HPDF_GetFont(fonts.doc, name, "UTF-8");
    if (name) face.glyphs = HPDF_GetFontDef(fonts.doc, name);
    if (!face.font || !face.glyphs) {
        fonts.failure = writer_error_text(*fonts.errors, std::string("to add the font ") + file);
        return false;
    }
    return true;
}

bool has_glyph(const Face& face, std::uint32_t code_point) {
    return code_point <= 0xFFFF && HPDF_TTFontDef_GetGlyphid(face.glyphs, static_cast<HPDF_UINT16>(code_point)) != 0;
}

struct TextRun {
    bool fallback = false;
    std::string utf8;
};

// The text cut where it changes between the main font and the fallback.
// Control characters become spaces; a character neither font has, or a byte
// that starts no UTF-8 sequence, becomes the replacement mark.
std::optional<std::vector<TextRun>> font_runs(Fonts& fonts, Weight& weight, const std::string& text) {
    std::vector<TextRun> runs;
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code_point = replacement_mark;
        std::size_t length = decode_utf8(text, at, code_point);
        at += length == 0 ? 1 : length;
        if (code_point < 0x20 || code_point == 0x7F) code_point = ' ';
        const bool fallback = !has_glyph(weight.main, code_point);
        if (fallback && !weight.fallback.font && !load_face(fonts, weight.fallback_file, weight.fallback))
            return std::nullopt;
        if (fallback && !has_glyph(weight.fallback, code_point)) code_point = replacement_mark;
        if (runs.empty() || runs.back().fallback != fallback) runs.push_back({fallback, {}});
        append_utf8(runs.back().utf8, code_point);
    }
    return runs;
}

HPDF_STATUS draw(HPDF_Page page, Fonts& fonts, bool bold, double size, double x, double y, const std::string& text) {
    Weight& weight = bold ? fonts.bold : fonts.regular;
    auto runs = font_runs(fonts, weight, text);
    if (!runs) return HPDF_FAILD_TO_ALLOC_MEM;
    HPDF_STATUS status = HPDF_Page_BeginText(page);
    if (status == HPDF_OK)
        status = HPDF_Page_MoveTextPos(page, static_cast<HPDF_REAL>(points(x)), static_cast<HPDF_REAL>(points(y)));
    // Each run goes on where the one before it ended.
    for (const TextRun& run : *runs) {
        const Face& face = run.fallback ? weight.fallback : weight.main;
        if (status == HPDF_OK) status = HPDF_Page_SetFontAndSize(page, face.font, static_cast<HPDF_REAL>(size));
        if (status == HPDF_OK) status = HPDF_Page_ShowText(page, run.utf8.c_str());
    }
    if (status == HPDF_OK) status = HPDF_Page_EndText(page);
    return status;
}

HPDF_STATUS draw_review(HPDF_Page page, Fonts& fonts, const ReviewPdfInput& input) {
    struct Line {
        bool bold;
        double size, x, y;
        std::string text;
    };
    std::vector<Line> lines{
        {true, 20, 18, 262, input.title},
        {false, 11, 18, 254, input.subtitle},
        {false, 9, 18, 248, "Generated: " + input.generated_at},
        {false, 8, 18, 244, artifact_line},
    };
    // The running baseline, in millimetres from the bottom of the page.
    double y = 234;
    for (const ReviewSection& section : input.sections) {
        if (y < 30) break;
        lines.push_back({true, 13, 18, y, section.heading});
        y -= 7;
        for (const ReviewRow& row : section.rows) {
            if (y < 20) break;
            lines.push_back({true, 10, 20, y, row.label + ":"});
            lines.push_back({false, 10, 73, y, row.value});
            y -= 6;
        }
        y -= 5;
    }
    lines.push_back({false, 9, 18, 16, signature_line});
    for (const Line& line : lines)
        if (HPDF_STATUS status = draw(page, fonts, line.bold, line.size, line.x, line.y, line.text); status != HPDF_OK)
            return status;
    return HPDF_OK;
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
    Fonts fonts;
    fonts.doc = doc;
    fonts.errors = &errors;
    if (HPDF_UseUTFEncodings(doc) != HPDF_OK) return fail(writer_error_text(errors, "to spell text in UTF-8"));
    if (!load_face(fonts, main_regular_file, fonts.regular.main) || !load_face(fonts, main_bold_file, fonts.bold.main))
        return fail(fonts.failure);
    if (begin_layer(doc, page) != HPDF_OK || draw_review(page, fonts, input) != HPDF_OK || end_layer(page) != HPDF_OK)
        return fail(fonts.failure.empty() ? writer_error_text(errors, "to draw the page") : fonts.failure);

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
