// How long the review's PDF takes to build: one value of 5,000, 10,000 and
// 40,000 characters (a narrative in Latin letters, and one with Hebrew and
// Arabic names in it), and a review whose rows hold 200 distinct names in
// many scripts, each beside a review of the same rows in plain ASCII.
//
// The time a line takes should grow with its length: the target is a value
// of 10,000 characters within 2.5 times one of 5,000.
//
// Run by ./scripts/bench.sh; it is not a test and asserts nothing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "reports/review_pdf.hpp"

namespace halvern::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr double length_target = 2.5;

[[noreturn]] void stop(const std::string& why) {
    std::fprintf(stderr, "review bench: %s\n", why.c_str());
    std::exit(1);
}

// Code points of a UTF-8 text.
std::size_t characters(const std::string& utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// `sentence` over and over, cut to `length` code points.
std::string narrative(const std::string& sentence, std::size_t length) {
    std::string out;
    std::size_t count = 0;
    for (std::size_t at = 0;; at = (at + 1) % sentence.size()) {
        const bool starts = (static_cast<unsigned char>(sentence[at]) & 0xC0) != 0x80;
        if (starts && count++ == length) return out;
        out.push_back(sentence[at]);
    }
}

double ms_of(const reports::ReviewPdfInput& input) {
    const auto start = Clock::now();
    auto pdf = reports::review_pdf_bytes(input);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!pdf) stop(pdf.error());
    return ms;
}

// The median of `runs` builds (the fastest of one when a build is long).
double median_ms(const reports::ReviewPdfInput& input, int runs) {
    std::vector<double> times;
    for (int k = 0; k < runs; ++k) times.push_back(ms_of(input));
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

reports::ReviewPdfInput one_value(const std::string& value) {
    return {"Deployment Review", "Dana Reyes, March 2026", "2026-03-31T12:00:00Z",
            {{"Narrative", {{"Notes", value}}}}};
}

// 200 names, no two alike: given names and family names of several scripts
// crossed, each row holding six.
reports::ReviewPdfInput many_names(bool ascii) {
    const std::vector<std::string> given = ascii ? std::vector<std::string>{"Dana", "Lee", "Sam", "Ari", "Noa", "Rex",
                                                                            "Kai", "Max", "Ivo", "Zoe"}
                                                 : std::vector<std::string>{"דוד", "محمد", "Łukasz", "Nguyễn", "Иван",
                                                                            "שָׁלוֹם", "عَلِيّ", "Şahin", "Zoë", "נֹחַ"};
    const std::vector<std::string> family =
        ascii ? std::vector<std::string>{"Reyes", "Park", "Cole", "Lund", "Ross", "Vega", "Hart", "Wolf", "Dunn", "Fox",
                                         "Gray", "Hale", "Kerr", "Lowe", "Nash", "Pike", "Rowe", "Shaw", "Tate", "Webb"}
              : std::vector<std::string>{"כהן", "علي", "Wróbel", "Văn An", "Петров", "לוי", "حسن", "Dvořák",
                                         "Müller", "אברהם", "يوسف", "Öztürk", "Ξένος", "Δημήτρης", "Ἀθηνᾶ",
                                         "מזרחי", "خالد", "Ñúñez", "Łódź", "🐕 Rex"};
    reports::ReviewSection section{"Handlers", {}};
    int made = 0;
    for (std::size_t f = 0; f < family.size() && made < 200; ++f)
        for (std::size_t g = 0; g < given.size() && made < 200; ++g, ++made) {
            const std::string name = given[g] + " " + family[f];
            if (made % 6 == 0) section.rows.push_back({"Team " + std::to_string(made / 6 + 1), name});
            else section.rows.back().value += ", " + name;
        }
    return {"Deployment Review", "Dana Reyes, March 2026", "2026-03-31T12:00:00Z", {section}};
}

}  // namespace
}  // namespace halvern::bench

int main() {
    using namespace halvern::bench;
    const std::string latin = "K9 Rex alerted at the rear door of 12 Main St.; the handler searched the yard. ";
    const std::string mixed = "Handler דוד כהן and محمد علي met K9 Rex at 12 Main St.; نور and שָׁלוֹם searched. ";
    std::printf("review PDF, one value of N characters (median ms)\n");
    std::printf("%-18s %10s %10s %10s %12s %s\n", "text", "5,000", "10,000", "40,000", "10k / 5k", "target");
    for (const auto& [name, sentence] : {std::pair<const char*, std::string>{"Latin", latin}, {"Hebrew and Arabic", mixed}}) {
        const std::string five = narrative(sentence, 5000), ten = narrative(sentence, 10000), forty = narrative(sentence, 40000);
        if (characters(five) != 5000 || characters(ten) != 10000 || characters(forty) != 40000) stop("a narrative of the wrong length");
        const double t5 = median_ms(one_value(five), 9), t10 = median_ms(one_value(ten), 9),
                     t40 = median_ms(one_value(forty), 3);
        std::printf("%-18s %10.1f %10.1f %10.1f %11.2fx %s\n", name, t5, t10, t40, t10 / t5,
                    t10 <= length_target * t5 ? "ok" : "MISSED (2.5x)");
    }
    const double plain = median_ms(many_names(true), 15), scripts = median_ms(many_names(false), 15);
    std::printf("\nreview PDF, rows holding 200 distinct names (median ms)\n");
    std::printf("%-18s %10.1f\n%-18s %10.1f  (%.2fx the ASCII names)\n", "ASCII names", plain, "names in scripts",
                scripts, scripts / plain);
    return 0;
}
