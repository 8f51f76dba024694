// The floor of the command benchmark: a JSON-lines server that does nothing
// but answer. It reads request lines on standard input and writes, for each,
// the line held in the file its one argument names (the answer the real
// program gave to that request), so the same bytes cross the same kind of
// pipes as with halvern-headless. Ends at the end of its input.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

namespace {

bool write_all(const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        ssize_t n = write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: halvern-pipe-echo <file with the answer line>\n", stderr);
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::string answer((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (answer.empty() || answer.back() != '\n') answer += '\n';

    char buffer[65536];
    ssize_t n;
    while ((n = read(STDIN_FILENO, buffer, sizeof buffer)) > 0) {
        for (ssize_t i = 0; i < n; ++i)
            if (buffer[i] == '\n' && !write_all(answer)) return 1;
    }
    return 0;
}
