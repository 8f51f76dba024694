// Where the review's lines land on the page, read back from the file with
// pdftotext (poppler), an independent reader of PDF.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "base/base64.hpp"
#include "reports/review_pdf.hpp"
#include "testing/files.hpp"

namespace halvern::reports {
namespace {

// Helvetica's ascent and descent (both faces), as fractions of the size.
constexpr double ascent = 0.718;
constexpr double descent = 0.207;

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
    // The em dash is a character of the built-in fonts' encoding, not a stand-in.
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
    EXPECT_NE(file.find("/BaseFont /Helvetica-Bold"), std::string::npos);
    EXPECT_NE(file.find("/Encoding /WinAnsiEncoding"), std::string::npos);
    EXPECT_NE(file.find("/FlateDecode"), std::string::npos);

    auto base64 = build_review_pdf(review({section("Patrol", 2, "a")}));
    ASSERT_TRUE(base64);
    auto decoded = decode_base64(BASE64_STANDARD, *base64);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(std::string(decoded->begin(), decoded->begin() + 8), "%PDF-1.3");
}

TEST(ReviewPdf, TextIsSpelledInWinAnsi) {
    struct Case {
        std::string utf8, win_ansi;
    };
    const std::vector<Case> cases{
        {"plain", "plain"},
        {"M\xC3\xA4rz", "M\xE4rz"},
        {"\xE2\x80\x94 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", "\x97 \x80 \x93q\x94"},
        {"\xE6\x97\xA5 \xF0\x9F\x90\x95", "? ?"},  // no code in the encoding
        {"a\tb\n", "a?b?"},
        {"bad \xFF byte", "bad ? byte"},
    };
    for (const Case& c : cases) EXPECT_EQ(to_win_ansi(c.utf8), c.win_ansi) << c.utf8;
}

}  // namespace
}  // namespace halvern::reports
