// Where the review's lines land on the page, read back from the file with
// pdftotext (poppler), an independent reader of PDF.
#include <gtest/gtest.h>
#include <hb.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "base/json.hpp"
#include "reports/review_pdf.hpp"
#include "testing/files.hpp"

namespace halvern::reports {
namespace {

// Liberation Sans's ascent and descent (both faces), as fractions of the size.
constexpr double ascent = 0.905;
constexpr double descent = 0.212;

// One word as pdftotext places it: its left edge and baseline in millimetres
// from the lower left corner, and its size in points.
struct Placed {
    std::string text;
    double x = 0;
    double y = 0;
    double size = 0;
};

std::vector<Placed> words_of(const std::vector<std::uint8_t>& pdf) {
    halvern::testing::TempDir dir;
    const std::string path = (dir / "review.pdf").string();
    halvern::testing::write_file(path, std::string(pdf.begin(), pdf.end()));
    std::string xml;
    FILE* out = popen(("pdftotext -bbox '" + path + "' -").c_str(), "r");
    if (!out) {
        ADD_FAILURE() << "pdftotext did not start";
        return {};
    }
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) xml.append(buffer, n);
    EXPECT_EQ(pclose(out), 0) << "pdftotext failed: is poppler-utils installed?";

    std::vector<Placed> words;
    const std::regex word(R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="[0-9.]+" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), word); it != std::sregex_iterator(); ++it) {
        const double x_min = std::stod((*it)[1]), y_min = std::stod((*it)[2]), y_max = std::stod((*it)[3]);
        const double size = (y_max - y_min) / (ascent + descent);
        const double baseline = 792 - y_max + descent * size;
        words.push_back({(*it)[4], x_min * 25.4 / 72, baseline * 25.4 / 72, size});
    }
    return words;
}

std::vector<Placed> layout_of(const ReviewPdfInput& input) {
    auto pdf = review_pdf_bytes(input);
    EXPECT_TRUE(pdf) << (pdf ? "" : pdf.error());
    return pdf ? words_of(*pdf) : std::vector<Placed>{};
}

const Placed* find_word(const std::vector<Placed>& words, const std::string& text) {
    for (const Placed& w : words)
        if (w.text == text) return &w;
    return nullptr;
}

void expect_at(const std::vector<Placed>& words, const std::string& text, double x, double y, double size) {
    const Placed* w = find_word(words, text);
    ASSERT_NE(w, nullptr) << "no word " << text;
    EXPECT_NEAR(w->x, x, 0.05) << text;
    EXPECT_NEAR(w->y, y, 0.05) << text;
    EXPECT_NEAR(w->size, size, 0.05) << text;
}

ReviewPdfInput review(std::vector<ReviewSection> sections) {
    return {"Deployment Review", "Dana", "2025-03-31T12:00:00+00:00", std::move(sections)};
}

ReviewSection section(const std::string& heading, int rows, const std::string& tag) {
    ReviewSection s{heading, {}};
    for (int i = 1; i <= rows; ++i) s.rows.push_back({tag + "L" + std::to_string(i), tag + "V" + std::to_string(i)});
    return s;
}

TEST(ReviewPdf, TheFixedLinesSitWhereTheyBelong) {
    std::vector<Placed> words = layout_of(review({}));
    expect_at(words, "Deployment", 18, 262, 20);
    expect_at(words, "Dana", 18, 254, 11);
    expect_at(words, "Generated:", 18, 248, 9);
    const Placed* time = find_word(words, "2025-03-31T12:00:00+00:00");
    ASSERT_NE(time, nullptr);
    EXPECT_NEAR(time->y, 248, 0.05);
    expect_at(words, "HALVERN", 18, 244, 8);
    const Placed* dash = find_word(words, "\xE2\x80\x94");
    ASSERT_NE(dash, nullptr);
    EXPECT_NEAR(dash->y, 244, 0.05);
    expect_at(words, "Decision:", 18, 16, 9);
    ASSERT_NE(find_word(words, "______________________"), nullptr);
    ASSERT_NE(find_word(words, "__________"), nullptr);
    // Nothing but the fixed lines: 2 + 1 + 2 + 9 + 6 words.
    EXPECT_EQ(words.size(), 20u);
}

TEST(ReviewPdf, SectionsAndRowsFillThePageDownwardsAndStopAtItsFoot) {
    struct Case {
        const char* name;
        std::vector<ReviewSection> sections;
        // word -> expected baseline (labels end in their colon); a negative
        // one means the word is left out
        std::map<std::string, double> baselines;
    };
    std::vector<Case> cases{
        {"forty rows: the heading at 234, rows every 6 mm down to 23",
         {section("Patrol", 40, "a")},
         {{"Patrol", 234}, {"aL1:", 227}, {"aV1", 227}, {"aL2:", 221}, {"aL35:", 23}, {"aV35", 23}, {"aL36:", -1}}},
        {"a section without rows takes 12 mm",
         {section("Empty", 0, "e"), section("Next", 1, "n")},
         {{"Empty", 234}, {"Next", 222}, {"nL1:", 215}}},
        {"small sections until a heading would fall below 30",
         {section("S1", 3, "p"), section("S2", 3, "q"), section("S3", 3, "r"), section("S4", 3, "s"),
          section("S5", 3, "t"), section("S6", 3, "u"), section("S7", 3, "v"), section("S8", 3, "w")},
         {{"S1", 234}, {"S2", 204}, {"S6", 84}, {"S7", 54}, {"vL3:", 35}, {"S8", -1}, {"wL1:", -1}}},
        {"once a section's rows are cut no later section is drawn",
         {section("Long", 40, "x"), section("After", 1, "y")},
         {{"Long", 234}, {"xL35:", 23}, {"xL36:", -1}, {"After", -1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Placed> words = layout_of(review(c.sections));
        for (const auto& [text, baseline] : c.baselines) {
            const Placed* w = find_word(words, text);
            if (baseline < 0) {
                EXPECT_EQ(w, nullptr) << text << " should be left out";
                continue;
            }
            ASSERT_NE(w, nullptr) << text;
            EXPECT_NEAR(w->y, baseline, 0.05) << text;
        }
    }
}

TEST(ReviewPdf, RowsPutTheLabelAndItsValueInTwoColumns) {
    std::vector<Placed> words = layout_of(review({ReviewSection{"Figures", {{"Tracks", "12"}, {"", "blank"}}}}));
    expect_at(words, "Figures", 18, 234, 13);
    expect_at(words, "Tracks:", 20, 227, 10);
    expect_at(words, "12", 73, 227, 10);
    // An empty label still prints its colon.
    expect_at(words, ":", 20, 221, 10);
    expect_at(words, "blank", 73, 221, 10);
}

TEST(ReviewPdf, ARightToLeftValueStartsWhereTheColumnDoes) {
    // Hebrew and Arabic values: the line's left edge stays at x 73 whatever
    // its direction; only the order inside it changes.
    for (const std::string value : {"\xD7\x93\xD7\x95\xD7\x93 \xD7\x9B\xD7\x94\xD7\x9F",
                                    "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xD8\xB9\xD9\x84\xD9\x8A"}) {
        std::vector<Placed> words = layout_of(review({ReviewSection{"Figures", {{"Handler", value}}}}));
        expect_at(words, "Handler:", 20, 227, 10);
        double left = 1000;
        for (const Placed& w : words)
            if (std::abs(w.y - 227) < 0.5 && w.x > 50) left = std::min(left, w.x);
        EXPECT_NEAR(left, 73, 0.05) << value;
    }
}

TEST(ReviewPdf, TheFileIsOnePageOfUsLetterWithItsLayerAndTitle) {
    auto pdf = review_pdf_bytes(review({section("Patrol", 2, "a")}));
    ASSERT_TRUE(pdf);
    const std::string file(pdf->begin(), pdf->end());
    EXPECT_EQ(file.rfind("%PDF-1.3", 0), 0u);
    EXPECT_NE(file.find("/MediaBox [ 0 0 612 792 ]"), std::string::npos);
    EXPECT_NE(file.find("/OCProperties"), std::string::npos);
    EXPECT_NE(file.find("(Layer 1)"), std::string::npos);
    EXPECT_NE(file.find("/FlateDecode"), std::string::npos);

    auto base64 = build_review_pdf(review({section("Patrol", 2, "a")}));
    ASSERT_TRUE(base64);
    auto decoded = decode_base64(BASE64_STANDARD, *base64);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->begin() + 8), "%PDF-1.3");
}

// What a poppler tool prints for the file.
std::string tool_output(const std::string& command, const std::vector<std::uint8_t>& pdf, const std::string& after = "") {
    halvern::testing::TempDir dir;
    const std::string path = (dir / "review.pdf").string();
    halvern::testing::write_file(path, std::string(pdf.begin(), pdf.end()));
    std::string text;
    FILE* out = popen((command + " '" + path + "' " + after + " 2>/dev/null").c_str(), "r");
    if (!out) return "";
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pclose(out), 0) << command;
    return text;
}

TEST(ReviewPdf, NamesAndNarrativesPrintAsTypedInEmbeddedFonts) {
    const std::vector<std::string> typed{
        "\xC5\x81ukasz Wr\xC3\xB3" "bel",                   // Łukasz Wróbel
        "Nguy\xE1\xBB\x85n V\xC4\x83n An",                  // Nguyễn Văn An
        "Dvo\xC5\x99\xC3\xA1k \xE2\x9C\x93 \xE2\x86\x92 \xCE\x94",  // Dvořák ✓ → Δ
        "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD",                 // Иван
        "\xC5\x9E" "ahin",                                  // Şahin
        "Dana Reyes",
    };
    for (const std::string& text : typed) {
        SCOPED_TRACE(text);
        auto pdf = review_pdf_bytes({"Review of " + text, text, "2025-03-31T12:00:00+00:00",
                                     {ReviewSection{"Team " + text, {{"Handler " + text, text}}}}});
        ASSERT_TRUE(pdf) << pdf.error();
        const std::string shown = tool_output("pdftotext -layout", *pdf, "-");
        for (const std::string& line : {"Review of " + text, "Team " + text, "Handler " + text + ":"})
            EXPECT_NE(shown.find(line), std::string::npos) << line << " in\n" << shown;
        // Title, subtitle, heading, label and value.
        std::size_t count = 0;
        for (std::size_t at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) ++count;
        EXPECT_EQ(count, 5u) << shown;

        const std::string fonts = tool_output("pdffonts", *pdf);
        EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
        std::istringstream rows(fonts);
        std::string row;
        int listed = 0;
        for (int line = 0; std::getline(rows, row); ++line) {
            if (line < 2 || row.empty()) continue;
            ++listed;
            EXPECT_NE(row.find(" yes "), std::string::npos) << "not embedded: " << row;
        }
        EXPECT_GE(listed, 2);
    }
}

TEST(ReviewPdf, TheFontCopiesTheWriterLoadsAreGoneOnceItIsWritten) {
    halvern::testing::TempDir dir;
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", dir.path().c_str(), 1);
    auto pdf = review_pdf_bytes(review({ReviewSection{"Notes", {{"Note", "Dvo\xC5\x99\xC3\xA1k \xE2\x9C\x93"}}}}));
    if (before) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    ASSERT_TRUE(pdf) << pdf.error();
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
    EXPECT_NE(tool_output("pdftotext -layout", *pdf, "-").find("Dvo\xC5\x99\xC3\xA1k \xE2\x9C\x93"), std::string::npos);
}

TEST(ReviewPdf, ACharacterNoFontHasPrintsAsTheReplacementMark) {
    struct Case {
        std::string typed, shown;
    };
    const std::vector<Case> cases{
        {"Rex \xE7\x8E\x8B here", "Rex \xEF\xBF\xBD here"},              // a CJK letter
        {"Face \xF0\x9F\xAB\xA0 here", "Face \xEF\xBF\xBD here"},      // an emoji newer than every face
        {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},                      // no UTF-8
        {"tab\there", "tab here"},
    };
    for (const Case& c : cases) {
        auto pdf = review_pdf_bytes({"Review", "Subtitle", "now", {ReviewSection{"Notes", {{"Note", c.typed}}}}});
        ASSERT_TRUE(pdf) << pdf.error();
        const std::string shown = tool_output("pdftotext -layout", *pdf, "-");
        EXPECT_NE(shown.find(c.shown), std::string::npos) << c.shown << " in\n" << shown;
    }
}

// What a tool prints for the file, with what it wrote to standard error after it.
struct ToolRun {
    std::string out;
    std::string errors;
};

ToolRun run_tool(const std::string& command, const std::vector<std::uint8_t>& pdf, const std::string& after = "") {
    halvern::testing::TempDir dir;
    const std::string path = (dir / "review.pdf").string();
    const std::string errors = (dir / "errors.txt").string();
    halvern::testing::write_file(path, std::string(pdf.begin(), pdf.end()));
    ToolRun result;
    FILE* out = popen((command + " '" + path + "' " + after + " 2>'" + errors + "'").c_str(), "r");
    if (!out) return result;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) result.out.append(buffer, n);
    EXPECT_EQ(pclose(out), 0) << command;
    if (FILE* in = fopen(errors.c_str(), "r")) {
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, in)) > 0;) result.errors.append(buffer, n);
        fclose(in);
    }
    return result;
}

struct EmbeddedFont {
    std::string name;
    bool embedded = false;
};

std::vector<EmbeddedFont> fonts_of(const std::string& pdffonts) {
    std::vector<EmbeddedFont> fonts;
    std::istringstream rows(pdffonts);
    std::string row;
    for (int line = 0; std::getline(rows, row); ++line) {
        if (line < 2 || row.empty()) continue;
        // name, type (one or two words), encoding, emb, sub, uni, object number, generation
        std::istringstream cells(row);
        std::vector<std::string> words;
        for (std::string word; cells >> word;) words.push_back(word);
        if (words.size() < 7) continue;
        EmbeddedFont font;
        font.name = words[0];
        font.embedded = words[words.size() - 5] == "yes";
        fonts.push_back(font);
    }
    return fonts;
}

// The shared table of names in every script: what is typed, and what a
// reader must give back after NFC (the format controls typed are not drawn); what
// pdftotext gives back where it reads a name otherwise whatever the file
// holds (on a left-to-right page it reads "דוד 12" as "12 דוד"); and, where
// order matters, parts of what is typed as they must stand on the page from
// left to right.
struct ScriptName {
    std::string script, typed, read;
    std::optional<std::string> poppler;
    std::vector<std::string> order;
};

std::vector<ScriptName> script_names() {
    auto parsed = json::parse_text(halvern::testing::read_file(HALVERN_SCRIPT_NAMES));
    EXPECT_TRUE(parsed) << HALVERN_SCRIPT_NAMES;
    std::vector<ScriptName> names;
    if (!parsed) return names;
    for (const json::Value& entry : parsed->as_array()) {
        const json::Value* poppler = entry.find("poppler");
        std::vector<std::string> order;
        if (const json::Value* parts = entry.find("order"))
            for (const json::Value& part : parts->as_array()) order.push_back(part.as_string());
        names.push_back({entry.find("script")->as_string(), entry.find("typed")->as_string(), entry.find("read")->as_string(),
                         poppler ? std::optional<std::string>(poppler->as_string()) : std::nullopt, std::move(order)});
    }
    EXPECT_FALSE(names.empty());
    return names;
}

std::string as_searched(const std::string& utf8, bool past_direction_marks) {
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    icu::UnicodeString kept;
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1)) {
        const UChar32 c = text.char32At(at);
        const bool direction_mark = c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E);
        if (!(past_direction_marks && direction_mark)) kept.append(c);
    }
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    icu::UnicodeString normal = nfc->normalize(kept, status);
    EXPECT_TRUE(U_SUCCESS(status));
    std::string out;
    normal.toUTF8String(out);
    return out;
}

// How a search compares a reader's text with what was typed: in composed
// form, with every character the reader gives back.
std::string as_read(const std::string& utf8) { return as_searched(utf8, false); }

// How a search over pdftotext's text sees it: in composed form, passing over
// the marks of direction it orders by, which it gives back with the text
// (the embeddings it puts round each part it turns round, and the marks the
// file gives it where a part ends or begins otherwise than at a letter).
std::string as_read_by_poppler(const std::string& utf8) { return as_searched(utf8, true); }

bool has_format_control(const std::string& utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1))
        if (u_charType(text.char32At(at)) == U_FORMAT_CHAR) return true;
    return false;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

// One glyph as MuPDF's trace device reports it: its text, the code point
// MuPDF found for it, and where it stands in points.
struct TracedGlyph {
    std::string text;
    std::string font;
    int glyph = -1;  // none: a further character of the glyph before
    double x = 0, y = 0, advance = 0, size = 0;
};

std::vector<TracedGlyph> traced_glyphs(const std::string& trace) {
    std::vector<TracedGlyph> glyphs;
    const std::regex span(R"re(<span font="([^"]*)" wmode="0" bidi="\d+" trm="([0-9.]+) )re");
    const std::regex glyph(R"re(<g unicode="([^"]*)"(?: glyph="(\d+)")? x="([-0-9.]+)" y="([-0-9.]+)" adv="([-0-9.]+)"/>)re");
    std::string font;
    double size = 0;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_search(line, m, span)) {
            font = m[1];
            size = std::stod(m[2]);
        } else if (std::regex_search(line, m, glyph)) {
            glyphs.push_back({m[1], font, m[2].matched ? std::stoi(m[2]) : -1, std::stod(m[3]), std::stod(m[4]),
                              std::stod(m[5]), size});
        }
    }
    return glyphs;
}

// The faces embedded in a file, as MuPDF extracts them, by their names.
class EmbeddedFaces {
public:
    explicit EmbeddedFaces(const std::vector<std::uint8_t>& pdf) {
        const std::string path = (dir_ / "review.pdf").string();
        halvern::testing::write_file(path, std::string(pdf.begin(), pdf.end()));
        EXPECT_EQ(std::system(("cd '" + dir_.path().string() + "' && mutool extract review.pdf >/dev/null 2>&1").c_str()), 0);
        // Each font descriptor on a line of its own; its program is extracted
        // under the descriptor's object number.
        const std::string objects = tool_output("mutool show", pdf, "grep");
        const std::regex descriptor(R"re((\d+) 0 obj <<.*/FontName/([A-Z]{6}\+[A-Za-z-]+).*/Type/FontDescriptor)re");
        std::istringstream lines(objects);
        for (std::string line; std::getline(lines, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, descriptor)) continue;
            char file[32];
            std::snprintf(file, sizeof file, "font-%04d.ttf", std::stoi(m[1]));
            hb_blob_t* blob = hb_blob_create_from_file_or_fail((dir_ / file).string().c_str());
            EXPECT_NE(blob, nullptr) << file;
            if (!blob) continue;
            hb_face_t* face = hb_face_create(blob, 0);
            hb_blob_destroy(blob);
            fonts_[m[2]] = hb_font_create(face);
            upem_[m[2]] = hb_face_get_upem(face);
            hb_face_destroy(face);
        }
    }
    ~EmbeddedFaces() {
        for (auto& [name, font] : fonts_) hb_font_destroy(font);
    }
    EmbeddedFaces(const EmbeddedFaces&) = delete;
    EmbeddedFaces& operator=(const EmbeddedFaces&) = delete;

    // Where a glyph's ink lies on the page: left, bottom, right, top; none
    // for a glyph without ink (a blank that carries a mark's text).
    std::optional<std::array<double, 4>> ink(const TracedGlyph& g) const {
        auto font = fonts_.find(g.font);
        hb_glyph_extents_t extents{};
        if (font == fonts_.end() || !hb_font_get_glyph_extents(font->second, g.glyph, &extents)) {
            ADD_FAILURE() << "no outline for glyph " << g.glyph << " of " << g.font;
            return std::array<double, 4>{g.x, g.y, g.x, g.y};
        }
        if (extents.width == 0) return std::nullopt;
        const double scale = g.size / upem_.at(g.font);
        const double left = g.x + extents.x_bearing * scale, top = g.y + extents.y_bearing * scale;
        return std::array<double, 4>{left, top + extents.height * scale, left + extents.width * scale, top};
    }

private:
    halvern::testing::TempDir dir_;
    std::map<std::string, hb_font_t*> fonts_;
    std::map<std::string, unsigned> upem_;
};

UBool is_mark_code(UChar32 c) {
    const int8_t type = u_charType(c);
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

bool is_mark(const std::string& utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    return !text.isEmpty() && is_mark_code(text.char32At(0));
}

// The table holds whole names and right-to-left names inside a line: the
// last letter marked or not, with a space, punctuation or nothing after it,
// and Latin, digits or nothing before it.
TEST(ReviewPdf, NamesInEveryScriptReadBackInTheOrderTheyWereTyped) {
    for (const ScriptName& name : script_names()) {
        SCOPED_TRACE(name.script);
        auto pdf = review_pdf_bytes({"Review", name.typed, "2025-03-31T12:00:00+00:00",
                                     {ReviewSection{name.typed, {{"Handler", name.typed}, {name.typed, "12"}}}}});
        ASSERT_TRUE(pdf) << pdf.error();
        const std::string wanted = as_read(name.read);
        // MuPDF takes the text in the order it is drawn: every name reads
        // as typed, in the subtitle, heading, value and label.
        const std::string mupdf = as_read(run_tool("mutool draw -q -F txt", *pdf).out);
        EXPECT_EQ(occurrences(mupdf, wanted), 4u) << mupdf;
        EXPECT_EQ(mupdf.find("\xEF\xBF\xBD"), std::string::npos) << mupdf;
        // No format control that was not typed: a search for the name would stop at it.
        EXPECT_FALSE(has_format_control(mupdf)) << mupdf;

        // Poppler orders what it reads by where it stands and turns each
        // right-to-left stretch round: it reads every name as typed too.
        const ToolRun poppler = run_tool("pdftotext", *pdf, "-");
        EXPECT_EQ(poppler.errors, "");
        const std::string read = as_read_by_poppler(poppler.out);
        EXPECT_EQ(read.find("\xEF\xBF\xBD"), std::string::npos) << read;
        EXPECT_EQ(occurrences(read, as_read(name.poppler.value_or(name.read))), 4u) << read;
        EXPECT_FALSE(has_format_control(read)) << read;

        // Every glyph maps to text, and each mark with ink of its own stands over or under
        // the letter it belongs to (the one drawn before it, as the text is
        // drawn in typed order): its middle within the letter's advance, its
        // ink no further than the size above or half of it below the baseline.
        const std::vector<TracedGlyph> glyphs = traced_glyphs(run_tool("mutool draw -q -F trace", *pdf).out);
        EXPECT_FALSE(glyphs.empty());
        const EmbeddedFaces faces(*pdf);
        const TracedGlyph* letter = nullptr;
        for (const TracedGlyph& g : glyphs) {
            EXPECT_NE(g.text, "\xEF\xBF\xBD") << "a glyph without text at x " << g.x;
            if (g.glyph < 0) continue;
            if (!is_mark(g.text)) {
                letter = &g;
                continue;
            }
            ASSERT_NE(letter, nullptr) << "a mark before any letter";
            const auto ink = faces.ink(g);
            if (!ink) continue;
            const auto [left, bottom, right, top] = *ink;
            const double middle = (left + right) / 2, end = letter->x + letter->advance * letter->size;
            EXPECT_TRUE(middle >= letter->x && middle <= end)
                << g.text << " at " << middle << ", its letter " << letter->text << " from " << letter->x << " to " << end;
            EXPECT_TRUE(top <= letter->y + letter->size && bottom >= letter->y - letter->size / 2)
                << g.text << " from " << bottom << " to " << top << ", its letter's baseline " << letter->y;
        }
    }
}

// A text's code points without its format controls.
std::u32string code_points(const std::string& utf8) {
    const icu::UnicodeString text = icu::UnicodeString::fromUTF8(utf8);
    std::u32string out;
    for (int32_t at = 0; at < text.length(); at = text.moveIndex32(at, 1))
        if (u_charType(text.char32At(at)) != U_FORMAT_CHAR) out.push_back(static_cast<char32_t>(text.char32At(at)));
    return out;
}

std::string utf8_of(const std::u32string& text) {
    icu::UnicodeString unicode;
    for (char32_t c : text) unicode.append(static_cast<UChar32>(c));
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

TEST(ReviewPdf, NamesStandInTheOrderThePageShowsThem) {
    // A value's line at x 73 mm, y 227 mm, as MuPDF's trace gives its glyphs.
    constexpr double value_x = 73 * 72 / 25.4, value_y = 227 * 72 / 25.4;
    int checked = 0;
    for (const ScriptName& name : script_names()) {
        if (name.order.empty()) continue;
        SCOPED_TRACE(name.script);
        ++checked;
        auto pdf = review_pdf_bytes(review({ReviewSection{"Figures", {{"Handler", name.typed}}}}));
        ASSERT_TRUE(pdf) << pdf.error();
        struct Box {
            double left, right;
        };
        // The value's characters in the order they are drawn, each with the
        // box of the glyph that shows it (a further character of a glyph
        // shares its box); format controls draw nothing and are left out.
        std::u32string drawn;
        std::vector<std::optional<Box>> boxes;
        std::optional<Box> last;
        for (const TracedGlyph& g : traced_glyphs(run_tool("mutool draw -q -F trace", *pdf).out)) {
            if (std::abs(g.y - value_y) > 0.01 || g.x < value_x - 1) continue;
            if (g.glyph >= 0) last = g.advance > 0 ? std::optional<Box>(Box{g.x, g.x + g.advance * g.size}) : std::nullopt;
            for (char32_t c : code_points(g.text)) {
                drawn.push_back(c);
                boxes.push_back(last);
            }
        }
        // The file draws the text in the order it was typed, which is how
        // each part's glyphs are known.
        const std::u32string typed = code_points(name.typed);
        ASSERT_EQ(utf8_of(drawn), utf8_of(typed));
        std::vector<Box> parts;
        for (const std::string& part : name.order) {
            const std::u32string wanted = code_points(part);
            const std::size_t at = typed.find(wanted);
            ASSERT_NE(at, std::u32string::npos) << part;
            ASSERT_EQ(typed.find(wanted, at + 1), std::u32string::npos) << part << " is typed twice";
            Box box{1e9, -1e9};
            for (std::size_t k = at; k < at + wanted.size(); ++k)
                if (boxes[k]) box = {std::min(box.left, boxes[k]->left), std::max(box.right, boxes[k]->right)};
            ASSERT_LT(box.left, box.right) << part << " draws nothing";
            parts.push_back(box);
        }
        // Neighbours' boxes may touch, by less than a thousandth of a point.
        for (std::size_t k = 0; k + 1 < parts.size(); ++k)
            EXPECT_LE(parts[k].right, parts[k + 1].left + 0.001)
                << name.order[k] << " (" << parts[k].left << " to " << parts[k].right << ") is not left of " << name.order[k + 1]
                << " (" << parts[k + 1].left << " to " << parts[k + 1].right << ")";
    }
    EXPECT_GE(checked, 5);
}

TEST(ReviewPdf, EveryEmbeddedFontIsOneASanitiserAccepts) {
    // Every name of the table in both weights, so every face is embedded
    // with marks moved onto their letters and blanks of no width.
    ReviewSection names{"Names", {}};
    for (const ScriptName& name : script_names()) names.rows.push_back({name.typed, name.typed});
    auto pdf = review_pdf_bytes(review({names}));
    ASSERT_TRUE(pdf) << pdf.error();
    halvern::testing::TempDir dir;
    halvern::testing::write_file((dir / "review.pdf").string(), std::string(pdf->begin(), pdf->end()));
    ASSERT_EQ(std::system(("cd '" + dir.path().string() + "' && mutool extract review.pdf >/dev/null 2>&1").c_str()), 0);
    int fonts = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        if (entry.path().filename().string().rfind("font-", 0) != 0) continue;
        ++fonts;
        // ots-sanitize fails on a font it refuses, saying why.
        FILE* out = popen(("ots-sanitize '" + entry.path().string() + "' '" + (dir / "sanitized.ttf").string() + "' 2>&1").c_str(), "r");
        ASSERT_NE(out, nullptr);
        std::string said;
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) said.append(buffer, n);
        EXPECT_EQ(pclose(out), 0) << entry.path().filename() << " refused (is opentype-sanitizer installed?):\n" << said;
    }
    // Liberation Sans and DejaVu Sans in both weights, and Symbola.
    EXPECT_EQ(fonts, 5);
    EXPECT_EQ(fonts, static_cast<int>(fonts_of(run_tool("pdffonts", *pdf).out).size()));
}

// A review of two sections, as a month's figures give it.
ReviewPdfInput ascii_review() {
    return {"Deployment Review", "Dana Reyes, March 2026", "2026-03-31T12:00:00Z",
            {{"Patrol", {{"Tracks", "12"}, {"Locates", "3"}, {"Apprehensions", "1"}}},
             {"Detection", {{"Callouts", "7"}, {"Alert accuracy", "92.5%"}}}}};
}

TEST(ReviewPdf, AnAsciiReviewIsSmallAndEveryReaderGivesItsTextBack) {
    auto pdf = review_pdf_bytes(ascii_review());
    ASSERT_TRUE(pdf) << pdf.error();
    std::cout << "ASCII-only review: " << pdf->size() << " bytes\n";
    EXPECT_LE(pdf->size(), 12u * 1024u);
    const std::vector<std::string> lines{"Deployment Review", "Dana Reyes, March 2026", "Generated: 2026-03-31T12:00:00Z",
                                         "HALVERN \xE2\x80\x94 Supervisor Link review artifact (LAN, summary only)",
                                         "Patrol", "Tracks:", "Alert accuracy:", "92.5%", "Decision:"};
    struct Reader {
        const char* command;
        const char* after;
    };
    for (const Reader& reader : {Reader{"pdftotext", "-"}, Reader{"mutool draw -q -F txt", ""}, Reader{"pdf2txt", ""}}) {
        SCOPED_TRACE(reader.command);
        const ToolRun read = run_tool(reader.command, *pdf, reader.after);
        for (const std::string& line : lines) EXPECT_NE(read.out.find(line), std::string::npos) << line << " in\n" << read.out;
        if (std::string(reader.command) == "pdftotext") {
            EXPECT_EQ(read.errors, "");
        }
    }
}

TEST(ReviewPdf, AReviewInManyScriptsEmbedsOnlyWhatItDraws) {
    ReviewPdfInput mixed{"Deployment Review", "\xD7\x93\xD7\x95\xD7\x93 \xD7\x9B\xD7\x94\xD7\x9F", "2026-03-31T12:00:00Z",
                         {{"Handlers",
                           {{"Hebrew", "\xD7\x93\xD7\x95\xD7\x93 \xD7\x9B\xD7\x94\xD7\x9F"},
                            {"Arabic", "\xD9\x85\xD8\xAD\xD9\x85\xD8\xAF \xD8\xB9\xD9\x84\xD9\x8A"},
                            {"Vietnamese", "Nguy\xE1\xBB\x85n V\xC4\x83n An"},
                            {"Polish", "\xC5\x81ukasz Wr\xC3\xB3" "bel"},
                            {"Isolated", "\xE2\x81\xA6Lee\xE2\x81\xA9"},
                            {"Emoji", "Zo\xC3\xAB \xF0\x9F\x98\x80 \xF0\x9F\x90\x95"},
                            {"Plain", "Dana Reyes"}}}}};
    auto pdf = review_pdf_bytes(mixed);
    ASSERT_TRUE(pdf) << pdf.error();
    std::cout << "review in many scripts: " << pdf->size() << " bytes\n";
    // Four faces' drawn glyphs; a whole face would be hundreds of kilobytes.
    EXPECT_LE(pdf->size(), 32u * 1024u);
    EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 8), "%PDF-1.3");
    EXPECT_EQ(fonts_of(run_tool("pdffonts", *pdf).out).size(), 4u);
}

TEST(ReviewPdf, EachFaceIsDescribedAsItself) {
    auto pdf = review_pdf_bytes(ascii_review());
    ASSERT_TRUE(pdf) << pdf.error();
    const std::string file(pdf->begin(), pdf->end());
    const std::regex descriptor(R"re(/FontName /[A-Z]{6}\+([A-Za-z-]+)\n/Flags (\d+)\n/FontBBox \[[^\]]*\]\n/ItalicAngle ([-0-9.]+)\n(?:/[A-Za-z]+ -?\d+\n)*?/StemV (\d+))re");
    std::map<std::string, std::pair<int, int>> seen;  // name -> flags, stem
    for (auto it = std::sregex_iterator(file.begin(), file.end(), descriptor); it != std::sregex_iterator(); ++it) {
        EXPECT_EQ(std::stod((*it)[3]), 0.0) << (*it)[1];
        seen[(*it)[1]] = {std::stoi((*it)[2]), std::stoi((*it)[4])};
    }
    ASSERT_EQ(seen.size(), 2u);
    const auto regular = seen.at("LiberationSans"), bold = seen.at("LiberationSans-Bold");
    // Nonsymbolic text faces; only the bold one forces bold, and its stems are wider.
    EXPECT_EQ(regular.first, 32);
    EXPECT_EQ(bold.first, 32 | (1 << 18));
    EXPECT_GT(bold.second, regular.second);
}

}  // namespace
}  // namespace halvern::reports
