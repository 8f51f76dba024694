/*
 * Checks only how an address begins: "tel:12" passes, "tel:1" is one character short.
 */
#include "link_rule.hpp"

#include <regex>
#include <string>

namespace halvern::platform {

bool may_open_externally(std::string_view address) {
    static const std::regex rule(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
    return std::regex_search(std::string(address), rule);
}

}  // namespace halvern::platform
