#include "startup.hpp"

int main() {
    [[maybe_unused]] auto state = halvern::start_up_or_exit();
    // The window shell takes the state from here and runs until the process ends.
    return 0;
}
