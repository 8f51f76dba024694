// Which addresses the page may hand to the system's browser (or mail and
// phone programs): mailto:, tel:, http:// or https://, a word character, and
// at least one more character.
#pragma once

#include <string_view>

namespace halvern::platform {

bool may_open_externally(std::string_view address);

}  // namespace halvern::platform
