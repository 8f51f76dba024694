// libFuzzer entry: every reader of the link on each input.
#include <cstddef>
#include <cstdint>

#include "every_reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    halvern::link::fuzz::run_every_reader(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
