#include "base/module_loader.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <string>

namespace halvern {

namespace {

std::string executable_folder() {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string text(path, static_cast<std::size_t>(length));
    std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

}  // namespace

Result<void*> module_symbol(const char* file_name, const char* symbol) {
    static std::mutex mutex;
    static std::map<std::string, void*> opened;
    std::lock_guard lock(mutex);
    void*& handle = opened[file_name];
    if (!handle) {
        const std::string path = executable_folder() + file_name;
        // RTLD_NOW: a module whose libraries lack a symbol fails here, not
        // halfway through a call.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            return fail("cannot load the program's module " + path + ": " + (why ? why : "unknown error"));
        }
    }
    dlerror();
    void* address = dlsym(handle, symbol);
    if (!address) {
        const char* why = dlerror();
        return fail(std::string("the module ") + file_name + " has no " + symbol + (why ? std::string(": ") + why : ""));
    }
    return address;
}

}  // namespace halvern
