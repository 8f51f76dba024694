#include <cstdio>

int main() {
    std::printf("Halvern %s (headless)\n", HALVERN_VERSION);
    return 0;
}
