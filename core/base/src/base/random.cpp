/*
 * Turns an exception from Botan's system generator into an abort, so a return from random_bytes
 * means the buffer was filled.
 */
#include "base/random.hpp"

#include <botan/system_rng.h>

#include <cstdio>
#include <cstdlib>
#include <exception>

namespace halvern {

void random_bytes(unsigned char* out, std::size_t length) {
    try {
        Botan::system_rng().randomize(out, length);
    } catch (const std::exception&) {
        std::fputs("the system's random source failed\n", stderr);
        std::abort();
    }
}

}  // namespace halvern
