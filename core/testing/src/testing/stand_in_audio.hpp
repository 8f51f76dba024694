// A stand-in sound system for the recording tests: a default device of a
// chosen configuration whose stream, once started, delivers the given blocks
// from a thread of its own (as a sound system's callback thread would), or
// fails at the step a test names, or holds the caller at the device's step
// until the test lets it go (as a sound system that does not answer).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dictation/audio_input.hpp"

namespace halvern::dictation::testing {

enum class FailingStep { None, NoDevice, Config, Build, Start };

struct StandInSound {
    InputConfig config{SampleFormat::F32, 16000, 1};
    std::vector<std::vector<std::byte>> blocks;  // delivered in order after start
    FailingStep failing = FailingStep::None;
    std::string failure;  // the failing step's text, when not its own
    // While true, asking for the default device waits.
    std::shared_ptr<std::atomic<bool>> held = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> streams_released = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> delivered = std::make_shared<std::atomic<bool>>(false);

    template <class T>
    void add_block(const std::vector<T>& samples) {
        std::vector<std::byte> bytes(samples.size() * sizeof(T));
        std::memcpy(bytes.data(), samples.data(), bytes.size());
        blocks.push_back(std::move(bytes));
    }
};

class StandInStream : public InputStream {
public:
    StandInStream(StandInSound sound, SampleBlockCallback on_block) : sound_(std::move(sound)), on_block_(std::move(on_block)) {}
    ~StandInStream() override {
        if (thread_.joinable()) thread_.join();
        ++*sound_.streams_released;
    }
    Result<void> start() override {
        if (sound_.failing == FailingStep::Start) return fail(sound_.failure.empty() ? "device busy" : sound_.failure);
        thread_ = std::thread([this] {
            for (const auto& block : sound_.blocks) on_block_(block);
            sound_.delivered->store(true);
        });
        return {};
    }

private:
    StandInSound sound_;
    SampleBlockCallback on_block_;
    std::thread thread_;
};

class StandInDevice : public InputDevice {
public:
    explicit StandInDevice(StandInSound sound) : sound_(std::move(sound)) {}
    Result<InputConfig> default_input_config() override {
        if (sound_.failing == FailingStep::Config)
            return fail(sound_.failure.empty() ? "device unplugged" : sound_.failure);
        return sound_.config;
    }
    Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig&, SampleBlockCallback on_block,
                                                            StreamErrorCallback) override {
        if (sound_.failing == FailingStep::Build) return fail("no stream for you");
        return std::unique_ptr<InputStream>(std::make_unique<StandInStream>(sound_, std::move(on_block)));
    }

private:
    StandInSound sound_;
};

class StandInHost : public AudioHost {
public:
    explicit StandInHost(StandInSound sound) : sound_(std::move(sound)) {}
    std::unique_ptr<InputDevice> default_input_device(std::string& why) override {
        sound_.held->wait(true);
        if (sound_.failing == FailingStep::NoDevice) {
            why = sound_.failure.empty() ? "Connection refused" : sound_.failure;
            return nullptr;
        }
        return std::make_unique<StandInDevice>(sound_);
    }
    StandInSound& sound() { return sound_; }

private:
    StandInSound sound_;
};

}  // namespace halvern::dictation::testing
