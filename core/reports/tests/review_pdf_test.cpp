// Where the review's lines land on the page, read back from the file with
// pdftotext (poppler), an independent reader of PDF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "base/base64.hpp"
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
        {"Dog \xF0\x9F\x90\x95 found", "Dog \xEF\xBF\xBD found"},        // an emoji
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

}  // namespace
}  // namespace halvern::reports
