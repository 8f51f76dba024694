#include <cstdio>

int main() {
    std::printf("Halvern %s\n", HALVERN_VERSION);
    return 0;
}
