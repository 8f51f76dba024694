// The open and save dialogs: a GTK file chooser, or under automation the next
// answer from the file HALVERN_DIALOG_ANSWERS names. Every path chosen is
// granted to the page (to show, and to read or write once).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "window_shell/shell_state.hpp"

namespace halvern::platform {

struct DialogRequest {
    bool save = false;
    bool multiple = false;
    bool directory = false;
    std::string title;
    std::string default_path;
    std::vector<std::pair<std::string, std::vector<std::string>>> filters;  // name, extensions
};

// The page's options ({title, multiple, directory, filters, defaultPath});
// what is absent or of another type is left at its default.
DialogRequest read_dialog_request(const json::Value& args, bool save);

// A filter that shows the files whose kind extension is one of these, in any
// case ("jpg" shows IMG_0001.JPG: camera files are named in capitals) and
// whatever blanks end the name ("pdf" shows "Warrant.pdf ").
GtkFileFilter* extension_filter(const std::string& name, const std::vector<std::string>& extensions);

// The chosen paths (none when cancelled); each is granted to the page.
std::vector<std::string> choose_paths(Shell& shell, const DialogRequest& request);

// What the page gets: null when cancelled, a list when `multiple`, else the path.
json::Value dialog_answer(const DialogRequest& request, const std::vector<std::string>& paths);

}  // namespace halvern::platform
