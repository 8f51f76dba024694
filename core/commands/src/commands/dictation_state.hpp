// The dictation feature's state, registered once at start-up and handed to
// the dictation commands as `dictation`. Dictation fills it in.
#pragma once

namespace halvern {

struct DictationState {};

}  // namespace halvern
