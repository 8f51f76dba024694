// The table of stored file lists (tests/fixtures/file-lists.json), read by
// the store's codec and by the records that answer the page: each gives the
// files the page's reader gives (ui lib/fileLists.test.ts reads the same table).
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "base/json.hpp"
#include "records/training.hpp"
#include "store/sections.hpp"
#include "testing/files.hpp"

namespace halvern {
namespace {

struct ListCase {
    std::string about;
    file_store::ListForm form;
    std::string text;
    std::optional<std::vector<records::CertFile>> files;  // none when the list does not read
};

std::vector<ListCase> list_cases() {
    auto parsed = json::parse_text(halvern::testing::read_file(HALVERN_FILE_LISTS));
    EXPECT_TRUE(parsed) << HALVERN_FILE_LISTS;
    std::vector<ListCase> cases;
    if (!parsed) return cases;
    for (const json::Value& entry : parsed->find("cases")->as_array()) {
        ListCase c{entry.find("about")->as_string(),
                   entry.find("form")->as_string() == "comma" ? file_store::ListForm::comma_list
                                                             : file_store::ListForm::json,
                   entry.find("text")->as_string(),
                   std::nullopt};
        if (const json::Value* files = entry.find("files")) {
            c.files.emplace();
            for (const json::Value& file : files->as_array())
                c.files->push_back({file.find("path")->as_string(), file.find("name")->as_string()});
        }
        cases.push_back(std::move(c));
    }
    EXPECT_GE(cases.size(), 10u);
    return cases;
}

TEST(FileLists, TheStoreAndTheRecordsReadEachListAsThePageDoes) {
    for (const ListCase& c : list_cases()) {
        SCOPED_TRACE(c.about);
        auto paths = file_store::decode_list(c.text, c.form);
        ASSERT_EQ(paths.ok(), c.files.has_value()) << (paths ? "" : paths.error());
        if (!c.files) {
            EXPECT_EQ(paths.error().rfind("a file list does not read: ", 0), 0u) << paths.error();
            if (c.form == file_store::ListForm::json) {
                EXPECT_TRUE(records::cert_files_or_empty(c.text).empty());
            }
            continue;
        }
        std::vector<std::string> expected_paths;
        for (const records::CertFile& file : *c.files) expected_paths.push_back(file.path);
        EXPECT_EQ(*paths, expected_paths);
        if (c.form != file_store::ListForm::json) continue;
        // A certification's files, a plain path named by its last step.
        std::vector<records::CertFile> expected = *c.files;
        for (records::CertFile& file : expected)
            if (file.name.empty()) file.name = file.path.substr(file.path.find_last_of("/\\") + 1);
        EXPECT_EQ(records::cert_files_or_empty(c.text), expected);
    }
}

// What a delete check reads holds every item as the page reads it and, in a
// comma list, every piece as written; an added item leaves the others' text
// as it was.
TEST(FileLists, EverySpellingCountsAndAnAddedItemKeepsTheOthersAsWritten) {
    for (const ListCase& c : list_cases()) {
        if (!c.files) continue;
        SCOPED_TRACE(c.about);
        auto paths = file_store::decode_list(c.text, c.form);
        auto spellings = file_store::decode_spellings(c.text, c.form);
        ASSERT_TRUE(paths && spellings);
        for (const std::string& path : *paths)
            EXPECT_NE(std::find(spellings->begin(), spellings->end(), path), spellings->end()) << path;
        if (c.form == file_store::ListForm::comma_list) {
            std::stringstream pieces(c.text);
            for (std::string piece; std::getline(pieces, piece, ',');) {
                if (!piece.empty()) {
                    EXPECT_NE(std::find(spellings->begin(), spellings->end(), piece), spellings->end()) << piece;
                }
            }
        }
        auto appended = file_store::append_item(c.text, "./halvern_files/new.pdf", c.form);
        ASSERT_TRUE(appended);
        auto after = file_store::decode_list(*appended, c.form);
        ASSERT_TRUE(after);
        std::vector<std::string> expected = *paths;
        expected.push_back("./halvern_files/new.pdf");
        EXPECT_EQ(*after, expected);
        if (c.form == file_store::ListForm::comma_list) {
            EXPECT_EQ(appended->rfind(c.text, 0), 0u) << *appended;
        }
    }
}

}  // namespace
}  // namespace halvern
