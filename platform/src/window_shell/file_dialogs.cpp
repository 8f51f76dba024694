/*
 * Carries a dialog from the page's JSON options to the JSON it gets back. read_dialog_request
 * turns the options into a DialogRequest, choose_paths obtains the paths and grants each one in
 * the shell's scope, and dialog_answer shapes them for the page. Under automation the paths come
 * from the answers file, which loses one line per dialog; otherwise a modal GTK chooser supplies
 * them. An empty list stands for a cancelled dialog throughout.
 */
#include "window_shell/file_dialogs.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "base/file_kinds.hpp"

namespace halvern::platform {

namespace fs = std::filesystem;

namespace {

// Under automation the answer is the first line of the answers file (a JSON
// null, path or list of paths), which is then removed from the file.
json::Value next_automation_answer() {
    const char* file = std::getenv("HALVERN_DIALOG_ANSWERS");
    // With no answers file named, or none left in it, the dialog counts as cancelled.
    if (!file || !*file) return nullptr;
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    in.close();
    if (lines.empty()) return nullptr;
    auto answer = json::parse_text(lines.front());
    // The file is rewritten whether or not the line parsed, so a malformed answer is used up as
    // well and reads as null. With the lines null and "/tmp/a.pdf", the first dialog is cancelled
    // and the second gets /tmp/a.pdf. Empty lines are dropped on the way.
    std::ofstream out(file, std::ios::trunc);
    for (std::size_t i = 1; i < lines.size(); ++i) out << lines[i] << "\n";
    return answer ? *answer : json::Value(nullptr);
}

std::vector<std::string> run_file_chooser(Shell& shell, const DialogRequest& request) {
    // Saving takes precedence over choosing a folder when both flags are set.
    GtkFileChooserAction action = request.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                  : request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                      : GTK_FILE_CHOOSER_ACTION_OPEN;
    const char* title = !request.title.empty() ? request.title.c_str() : request.save ? "Save File" : "Open File";
    GtkWidget* dialog =
        gtk_file_chooser_dialog_new(title, GTK_WINDOW(shell.window), action, "_Cancel", GTK_RESPONSE_CANCEL,
                                    request.save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, request.multiple);
    if (request.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!request.default_path.empty()) {
        fs::path def(request.default_path);
        if (request.save) {
            // A default of "/home/ann/report.pdf" opens /home/ann with report.pdf as the suggested
            // name. When the parent is not an existing folder, only the name is used.
            if (def.has_parent_path() && fs::is_directory(def.parent_path())) {
                gtk_file_chooser_set_current_folder(chooser, def.parent_path().c_str());
            }
            gtk_file_chooser_set_current_name(chooser, def.filename().c_str());
        } else if (fs::is_directory(def)) {
            gtk_file_chooser_set_current_folder(chooser, def.c_str());
        }
    }
    for (const auto& [name, extensions] : request.filters)
        gtk_file_chooser_add_filter(chooser, extension_filter(name, extensions));
    std::vector<std::string> paths;
    // Runs a nested main loop until the user answers, so other events of the program are still
    // handled meanwhile.
    if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
        GSList* files = gtk_file_chooser_get_filenames(chooser);
        for (GSList* item = files; item; item = item->next) {
            paths.emplace_back(static_cast<char*>(item->data));
            // Both the names and the list that holds them belong to the caller, so each string is
            // freed once copied and the list after the loop.
            g_free(item->data);
        }
        g_slist_free(files);
    }
    gtk_widget_destroy(dialog);
    return paths;
}

}  // namespace

DialogRequest read_dialog_request(const json::Value& args, bool save) {
    DialogRequest request;
    request.save = save;
    auto text = [&](const char* key) {
        const json::Value* v = args.find(key);
        return v && v->is_string() ? v->as_string() : std::string();
    };
    auto flag = [&](const char* key) {
        const json::Value* v = args.find(key);
        return v && v->is_bool() && v->as_bool();
    };
    request.title = text("title");
    request.default_path = text("defaultPath");
    // A save request ignores these two flags, so its answer is a single path and never a list.
    request.multiple = !save && flag("multiple");
    request.directory = !save && flag("directory");
    if (const json::Value* filters = args.find("filters"); filters && filters->is_array()) {
        for (const auto& filter : filters->as_array()) {
            std::pair<std::string, std::vector<std::string>> entry;
            if (const json::Value* name = filter.find("name"); name && name->is_string()) entry.first = name->as_string();
            if (const json::Value* exts = filter.find("extensions"); exts && exts->is_array()) {
                for (const auto& ext : exts->as_array()) {
                    if (ext.is_string()) entry.second.push_back(ext.as_string());
                }
            }
            // An entry lacking a name or extensions is still added, with that part empty.
            request.filters.push_back(std::move(entry));
        }
    }
    return request;
}

GtkFileFilter* extension_filter(const std::string& name, const std::vector<std::string>& extensions) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    // Compared as every kind check compares them: a name's kind extension
    // (any case, trailing blanks aside), which no file pattern can say.
    auto* wanted = new std::vector<std::string>;
    // The "x." makes a file name of the bare extension, so kind_extension treats it as it will
    // treat the listed files. Extensions it returns nothing for are left out.
    for (const auto& extension : extensions)
        if (auto kind = kind_extension("x." + extension)) wanted->push_back(std::move(*kind));
    // GTK calls the test long after this function has returned, so the list lives on the heap and
    // belongs to the filter, which deletes it through the last argument.
    gtk_file_filter_add_custom(
        filter, GTK_FILE_FILTER_DISPLAY_NAME,
        +[](const GtkFileFilterInfo* info, gpointer data) -> gboolean {
            const auto& wanted = *static_cast<const std::vector<std::string>*>(data);
            auto extension = info->display_name ? kind_extension(info->display_name) : std::nullopt;
            return extension && std::find(wanted.begin(), wanted.end(), *extension) != wanted.end();
        },
        wanted, +[](gpointer data) { delete static_cast<std::vector<std::string>*>(data); });
    return filter;
}

std::vector<std::string> choose_paths(Shell& shell, const DialogRequest& request) {
    std::vector<std::string> paths;
    if (shell.options.automation) {
        json::Value answer = next_automation_answer();
        // An answer that is neither a string nor an array leaves the list empty, as a cancelled
        // dialog does; array items that are not strings are skipped.
        if (answer.is_string()) paths.push_back(answer.as_string());
        if (answer.is_array()) {
            for (const auto& item : answer.as_array()) {
                if (item.is_string()) paths.push_back(item.as_string());
            }
        }
    } else {
        paths = run_file_chooser(shell, request);
    }
    // Granting happens here for chooser and automation alike, so callers need no step of their own
    // before the page uses a path.
    for (const auto& path : paths) shell.scope.grant_picked(path, request.save);
    return paths;
}

json::Value dialog_answer(const DialogRequest& request, const std::vector<std::string>& paths) {
    if (paths.empty()) return nullptr;
    // The request decides the shape, not the number of paths: one file picked with `multiple` set
    // still arrives as a list of one.
    if (request.multiple) {
        json::Array list;
        for (const auto& p : paths) list.emplace_back(p);
        return list;
    }
    return paths.front();
}

}  // namespace halvern::platform
