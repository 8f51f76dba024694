// The embedded page: every key found, routes answered with the page itself.
#include "embedded_assets.hpp"

#include <gtest/gtest.h>

#include <string>

namespace halvern::platform {
namespace {

// A lookup by key must land on the table's own entry, and each entry must unpack to the size it
// records.
TEST(EmbeddedPage, HoldsTheSortedFilesAndDecompressesThem) {
    // An empty table would pass the loop below with nothing checked.
    ASSERT_GT(embedded_file_count, 0u);
    for (std::size_t i = 0; i < embedded_file_count; ++i) {
        const EmbeddedFile& file = embedded_files[i];
        if (i > 0) {
            // Strictly less, so two equal neighbours fail as well: the keys are unique, not just
            // in order. Wrapping them in std::string compares their text.
            EXPECT_LT(std::string(embedded_files[i - 1].key), std::string(file.key));
        }
        // Addresses are compared, so an entry with equal contents elsewhere would not do.
        EXPECT_EQ(find_embedded_file(file.key), &file);
        EXPECT_EQ(decompress(file).size(), file.size) << file.key;
    }
    EXPECT_EQ(find_embedded_file("/no-such-file.js"), nullptr);
}

TEST(EmbeddedPage, RequestsAreAnsweredWithTheFileOrThePage) {
    const EmbeddedFile* index = find_embedded_file("/index.html");
    ASSERT_NE(index, nullptr);
    const std::string page = decompress(*index);
    struct Case {
        const char* path;
        const char* served_key;
    };
    // A path that names no file gets the page itself, even one that looks like an asset:
    // "/assets/missing.js" is answered as text/html, not refused.
    const Case cases[] = {
        {"/", "/index.html"},
        {"", "/index.html"},
        {"/index.html", "/index.html"},
        {"/index", "/index.html"},
        {"/training", "/index.html"},
        {"/fundraising/42", "/index.html"},
        {"/assets/missing.js", "/index.html"},
    };
    for (const auto& c : cases) {
        PageFile served = serve_page_path(c.path);
        EXPECT_EQ(served.key, c.served_key) << c.path;
        EXPECT_EQ(served.mime_type, "text/html") << c.path;
        EXPECT_EQ(served.bytes, page) << c.path;
    }
    // The fallback must not hide real files: each key is answered under its own name and type.
    for (std::size_t i = 0; i < embedded_file_count; ++i) {
        PageFile served = serve_page_path(embedded_files[i].key);
        EXPECT_EQ(served.key, embedded_files[i].key);
        EXPECT_EQ(served.mime_type, embedded_files[i].mime_type);
    }
}

TEST(EmbeddedPage, PolicyAllowsOwnOriginAndAssetsOnly) {
    std::string policy = page_content_security_policy(MapServices{});
    EXPECT_NE(policy.find("default-src 'self'"), std::string::npos);
    EXPECT_NE(policy.find("img-src 'self' asset:"), std::string::npos);
    EXPECT_EQ(policy.find("'unsafe-eval'"), std::string::npos);
    // WebAssembly of the page's own origin compiles; script text is never evaluated.
    EXPECT_NE(policy.find("script-src 'self' 'wasm-unsafe-eval'"), std::string::npos);
    EXPECT_EQ(policy.find("script-src 'self' 'unsafe-inline'"), std::string::npos);
    EXPECT_EQ(policy.find(" *;"), std::string::npos);
}

}  // namespace
}  // namespace halvern::platform
