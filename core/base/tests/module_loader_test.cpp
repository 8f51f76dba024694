/*
 * Looks up entry points in shared modules, first by raw symbol and then through the typed helper,
 * and checks the error texts for a missing symbol and a missing file. The typed entry is finally
 * called to show that it yields a usable transport table.
 */
#include "base/module_loader.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/http_transport.hpp"

namespace halvern {
namespace {

// The path comes from the running executable and not the working directory, so the expected
// message holds wherever the tests are started.
std::string own_folder() { return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/"; }

// The modules lie in the executables' folder, the tests' own among them.
TEST(ModuleLoader, FindsAnEntryOrSaysWhyNot) {
    struct Case {
        const char* module;
        const char* symbol;
        std::string error;  // empty: found
    };
    const Case cases[] = {
        {http_transport_module, http_transport_entry, ""},
        {http_transport_module, "halvern_no_such_entry", "the module halvern-http.so has no halvern_no_such_entry: "},
        {"halvern-no-such-module.so", "anything",
         "cannot load the program's module " + own_folder() + "halvern-no-such-module.so: "},
    };
    for (const auto& c : cases) {
        for (int attempt = 0; attempt < 2; ++attempt) {  // a module once opened stays open
            auto found = module_symbol(c.module, c.symbol);
            if (c.error.empty()) {
                ASSERT_TRUE(found) << found.error();
                EXPECT_NE(*found, nullptr);
            } else {
                ASSERT_FALSE(found) << c.module << " " << c.symbol;
                // Finding the text at position 0 is a prefix test; what follows the colon is left
                // open.
                EXPECT_EQ(found.error().rfind(c.error, 0), 0u) << found.error();
            }
        }
    }
    auto entry = module_entry<decltype(halvern_http_transport)>(http_transport_module, http_transport_entry);
    ASSERT_TRUE(entry);
    const HttpTransport* transport = (*entry)();
    ASSERT_NE(transport, nullptr);
    EXPECT_NE(transport->request, nullptr);
    EXPECT_NE(transport->stream_body, nullptr);
}

}  // namespace
}  // namespace halvern
