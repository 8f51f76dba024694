/*
 * Looks up a symbol in a shared module beside the executable, keeping each opened handle in a map
 * for later calls.
 */
#include "base/module_loader.hpp"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <string>

#include "base/executable_dir.hpp"

namespace halvern {

Result<void*> module_symbol(const char* file_name, const char* symbol) {
    static std::mutex mutex;
    static std::map<std::string, void*> opened;
    // Held through dlopen and dlsym, so two threads cannot both open a module on its first use.
    std::lock_guard lock(mutex);
    // A new name starts with a null handle and a failed open leaves it null, so the next call
    // tries again.
    void*& handle = opened[file_name];
    if (!handle) {
        const auto folder = executable_dir();
        if (!folder) return fail(std::string("cannot load the program's module ") + file_name +
                                 ": the program's own folder is unknown");
        const std::string path = (*folder / file_name).string();
        // RTLD_NOW: a module whose libraries lack a symbol fails here, not
        // halfway through a call.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            return fail("cannot load the program's module " + path + ": " + (why ? why : "unknown error"));
        }
    }
    // Clears any older error, so that the text read after a failed dlsym belongs to this lookup.
    dlerror();
    void* address = dlsym(handle, symbol);
    if (!address) {
        const char* why = dlerror();
        return fail(std::string("the module ") + file_name + " has no " + symbol + (why ? std::string(": ") + why : ""));
    }
    return address;
}

}  // namespace halvern
