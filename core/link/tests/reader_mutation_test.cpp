// Every reader of the link on seeded mutations of valid messages and files:
// nothing may crash or trip the sanitizers, and every refusal of a whole
// text names its position. (The libFuzzer target in fuzz/ explores further
// where clang is at hand.)
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "fuzz/every_reader.hpp"
#include "link_test_support.hpp"

namespace halvern::link {
namespace {

// Loads each seed file whole. The seeds live in fuzz/seeds beside the test data folder, and a file
// added there joins the pool without a change here.
std::vector<std::string> seeds() {
    std::vector<std::string> out;
    auto folder = std::filesystem::path(HALVERN_TEST_DATA_DIR).parent_path() / "fuzz" / "seeds";
    for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(testing::read_file(entry.path()));
    std::sort(out.begin(), out.end());  // the same order on every machine
    return out;
}

// Applies one to four random edits to its own copy of the text. All choices are drawn from rng in
// turn, so adding or reordering a draw changes every later mutant of the run.
std::string mutate(std::string text, const std::vector<std::string>& pool, std::mt19937& rng) {
    static const std::string tokens[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\\ud800", "null", "true",
                                         "-", "0", "1e400", "4294967296", " ", "\n", "\xff", "\xc3", "\x00"};
    // Gives an index from 0 to n - 1, and 0 when n is 0; without that case n - 1 would wrap round
    // to the largest size_t.
    auto pick = [&](std::size_t n) { return n == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    int rounds = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < rounds; ++i) {
        // May equal the size, which means the end of the text. insert and substr accept that
        // position but throw beyond it.
        std::size_t at = pick(text.size() + 1);
        switch (pick(6)) {
            case 0:
                // Flips a single bit of one byte, which can also turn ASCII into invalid UTF-8. An
                // empty text has no byte to flip.
                if (!text.empty()) text[pick(text.size())] ^= static_cast<char>(1u << pick(8));
                break;
            case 1: text.insert(at, tokens[pick(std::size(tokens))]); break;
            case 2:
                if (at < text.size()) text.erase(at, 1 + pick(8));
                break;
            case 3: text.resize(at); break;
            case 4: {
                // Repeats a slice in place. With 10 characters and at 3, the length is 0 to 7, so
                // the slice never runs past the end.
                std::size_t len = pick(text.size() - std::min(at, text.size()) + 1);
                text.insert(at, text.substr(at, len));
                break;
            }
            default: {
                const std::string& other = pool[pick(pool.size())];
                // Splices in a piece of some seed, possibly of another message kind or of the same
                // text, so that members turn up where a reader does not expect them.
                std::size_t from = pick(other.size() + 1);
                text.insert(at, other.substr(from, pick(other.size() - from + 1)));
            }
        }
    }
    return text;
}

// Being accepted is fine, as a mutant may still be valid; only refusals are examined. The lambda
// is generic because the readers return different result types.
void expect_positioned_refusals(const std::string& text) {
    auto check = [&](const auto& result) {
        if (!result.ok()) {
            EXPECT_NE(result.error().find(" at line "), std::string::npos) << text << "\n-> " << result.error();
        }
    };
    check(Hello::from_text(text));
    check(Auth::from_text(text));
    check(SecureFrame::from_text(text));
    check(session_info_from_text(text));
    check(app_event_from_text(text));
    check(identity_file_from_json(text));
}

TEST(ReaderMutations, NoReaderFailsBadly) {
    auto pool = seeds();
    // With an empty pool the loops would do nothing and the final count would compare 0 with 0, so
    // too few seeds must fail here.
    ASSERT_GE(pool.size(), 10u);
    // A fixed seed makes a failing run repeat with the same mutants as long as the seed files and
    // the draws stay the same.
    std::mt19937 rng(20261216);
    std::size_t runs = 0;
    for (const auto& seed : pool) {
        fuzz::run_every_reader(seed);
        // Every prefix: the shapes a cut-off message or file takes.
        for (std::size_t n = 0; n < seed.size(); ++n) fuzz::run_every_reader(std::string_view(seed).substr(0, n));
        for (int i = 0; i < 400; ++i) {
            std::string mutant = mutate(seed, pool, rng);
            fuzz::run_every_reader(mutant);
            // Checks positions on 20 of the 400 mutants of each seed, at i = 0, 20 and so on up to
            // 380.
            if (i % 20 == 0) expect_positioned_refusals(mutant);
            ++runs;
        }
    }
    EXPECT_EQ(runs, pool.size() * 400);
}

}  // namespace
}  // namespace halvern::link
