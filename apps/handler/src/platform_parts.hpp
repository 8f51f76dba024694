// The desktop parts both programs plug into the commands: the keyring that
// keeps the outside services' logins, the microphone, and the speech engine
// when the build has one.
#pragma once

#include "commands/dictation_state.hpp"

namespace halvern::app {

void install_platform_parts(DictationState& dictation);

}  // namespace halvern::app
