// The two database checks of the diagnostics panel. Both narrate their steps
// on `out` and answer one text.
#pragma once

#include <iostream>
#include <ostream>
#include <string>

#include "app_state.hpp"
#include "result.hpp"

namespace halvern {

// The id of the row that the write test inserts and deletes again.
inline constexpr const char* database_test_row_id = "probe-1";

// The tables and the number of users, teams and fundraisers.
Result<std::string> test_database_info(AppState& state, std::ostream& out = std::cout);
// Writes, reads back and deletes a row of test_table.
Result<std::string> test_database_write(AppState& state, std::ostream& out = std::cout);

}  // namespace halvern
