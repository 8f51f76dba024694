// The program's one source of random bytes: salts, identifiers, tokens,
// recovery keys and generated passwords all come from here.
#pragma once

#include <cstddef>

namespace halvern {

// Fills the buffer from the system's random source (Botan's system RNG).
// Without it no salt, identifier or token can be made safely, so the
// program stops.
void random_bytes(unsigned char* out, std::size_t length);

}  // namespace halvern
