// Parts of the program that bring large system libraries with them (the
// HTTPS client's libcurl, the desktop keyring's libsecret, the sound
// system's libpulse) are built as shared modules that lie beside the
// executable and are opened the first time they are needed: a start then
// does not load and relocate the sixty-odd libraries behind them, which
// most runs never call.
#pragma once

#include "base/result.hpp"

namespace halvern {

// The address of `symbol` in the module `file_name` in the running
// executable's folder. The module is opened on the first call (its
// libraries with it) and stays loaded for the rest of the run. Safe to call
// from any thread.
Result<void*> module_symbol(const char* file_name, const char* symbol);

// module_symbol for a module's entry function `Entry` (a function type).
template <class Entry>
Result<Entry*> module_entry(const char* file_name, const char* symbol) {
    auto address = module_symbol(file_name, symbol);
    if (!address) return std::move(address).failure();
    return reinterpret_cast<Entry*>(*address);
}

}  // namespace halvern
