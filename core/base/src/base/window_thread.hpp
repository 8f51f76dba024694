// Which thread draws the window. The window shell marks its event loop's
// thread once; work that may take long (a copy of a user's file) checks that
// it is not on it, so that a command registered to run there by mistake
// fails in the debug build's tests rather than freezing the window.
#pragma once

namespace halvern {

// Marks the calling thread as the window's (the GTK main thread).
void mark_window_thread();

// Whether the calling thread is the one marked; false while none is.
bool on_window_thread();

}  // namespace halvern
