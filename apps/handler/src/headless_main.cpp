#include "startup.hpp"

int main() {
    [[maybe_unused]] auto state = halvern::start_up_or_exit();
    // The command interface on standard input and output is served from here.
    return 0;
}
