// How long one transcription of whisper.cpp's sample of speech (jfk.wav, 11 s)
// takes through our engine (the speech module behind dictation::transcribe),
// beside whisper.cpp's own whisper-cli on the same model file, with the same
// threads and greedy decoding, in the same run: the target is at most 1.1x
// of whisper-cli. A second transcription shows what the kept model saves.
//
// The model is whisper.cpp's test model unless HALVERN_BENCH_WHISPER_MODEL
// (or HALVERN_TEST_WHISPER_MODEL) names another, such as ggml-base.en.bin.
//
// Run by ./scripts/bench.sh dictation; it is not a test and asserts nothing.
#include <stdio.h>
#include <stdlib.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "dictation/model_files.hpp"
#include "dictation/transcription.hpp"

namespace halvern::bench {
namespace {

// A 16 kHz mono 16-bit PCM WAV file as floats.
std::vector<float> read_wav(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    must(bytes.size() > 12 && bytes.compare(0, 4, "RIFF") == 0 && bytes.compare(8, 4, "WAVE") == 0,
         file.string() + " is no WAV file");
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint64_t size = u32(at + 4);
        if (bytes.compare(at, 4, "data") == 0) {
            std::vector<float> samples;
            for (std::size_t i = at + 8; i + 2 <= bytes.size() && i + 2 <= at + 8 + size; i += 2) {
                std::int16_t v;
                std::memcpy(&v, bytes.data() + i, 2);
                samples.push_back(static_cast<float>(v) / 32768.0f);
            }
            return samples;
        }
        at += 8 + size + (size & 1);
    }
    must(false, file.string() + " has no data");
    return {};
}

// Wall time in ms of one whisper-cli run; its transcript in `text`.
double run_cli(const std::string& command, std::string& text) {
    const auto start = Clock::now();
    FILE* out = popen(command.c_str(), "r");
    must(out != nullptr, "cannot start " + command);
    text.clear();
    char chunk[4096];
    for (std::size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
    must(pclose(out) == 0, "whisper-cli failed: " + command);
    return ms_since(start);
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

}  // namespace
}  // namespace halvern::bench

int main() {
    using namespace halvern;
    using namespace halvern::bench;
    const fs::path source = HALVERN_BENCH_WHISPER_SOURCE;
    const fs::path cli = HALVERN_BENCH_WHISPER_CLI;
    must(!source.empty() && fs::exists(cli), "the build took an installed whisper.cpp: no whisper-cli to compare with");
    fs::path model = source / "models" / "for-tests-ggml-tiny.en.bin";
    for (const char* variable : {"HALVERN_BENCH_WHISPER_MODEL", "HALVERN_TEST_WHISPER_MODEL"})
        if (const char* named = std::getenv(variable); named && *named) {
            model = named;
            break;
        }
    const fs::path wav = source / "samples" / "jfk.wav";
    const std::vector<float> samples = read_wav(wav);
    const int threads = dictation::decoding_threads();

    // Our models folder in a folder of its own, pointing at the model.
    const fs::path home = fs::temp_directory_path() / ("halvern-dictation-bench-" + std::to_string(getpid()));
    fs::create_directories(home);
    setenv("LOCALAPPDATA", home.c_str(), 1);
    must(static_cast<bool>(dictation::choose_model_file(model.string())), "cannot choose " + model.string());

    const std::string command = quoted(cli) + " -m " + quoted(model) + " -f " + quoted(wav) + " -t " +
                                std::to_string(threads) + " -bs 1 -bo 1 -l en -nt -nfa 2>/dev/null";
    std::string cli_text;
    run_cli(command, cli_text);  // reads the files into the page cache
    const double cli_ms = run_cli(command, cli_text);

    auto engine = dictation::speech_module_engine();
    dictation::ModelSlot slot;
    auto start = Clock::now();
    auto first = dictation::transcribe(samples, slot, engine.get());
    const double first_ms = ms_since(start);
    must(static_cast<bool>(first), first ? "" : first.error());
    start = Clock::now();
    auto second = dictation::transcribe(samples, slot, engine.get());
    const double second_ms = ms_since(start);
    must(static_cast<bool>(second), second ? "" : second.error());
    fs::remove_all(home);

    std::printf("Dictation: one transcription of %s (%.1f s) with %s, %d threads, greedy\n",
                wav.filename().c_str(), static_cast<double>(samples.size()) / 16000.0, model.filename().c_str(), threads);
    std::printf("  %-44s %10.0f ms\n", "whisper-cli (process: load + decode)", cli_ms);
    std::printf("  %-44s %10.0f ms   %.2fx of whisper-cli (target at most 1.1x)\n",
                "ours, first (module open + load + decode)", first_ms, first_ms / cli_ms);
    std::printf("  %-44s %10.0f ms   the kept model saves %.0f ms\n", "ours, second (model kept: decode only)",
                second_ms, first_ms - second_ms);
    std::printf("  same text as whisper-cli: %s\n", trimmed(cli_text) == *first ? "yes" : "no");
    std::printf("  text: \"%s\"\n", first->c_str());
    return 0;
}
