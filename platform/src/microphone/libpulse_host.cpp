// The microphone on libpulse: the module halvern-microphone.so, opened when
// the default input device is first asked for (see pulse_audio_host.cpp).
#include <pulse/pulseaudio.h>

#include "microphone/pulse_audio_module.hpp"

#include <chrono>
#include <string>

namespace halvern::platform {

namespace {

using dictation::InputConfig;
using dictation::SampleFormat;

// How long the server has to answer a start in all: to accept the connection,
// describe itself and its default source, and have the record stream ready.
// A local server needs milliseconds; one that is hung (stopped, or a socket
// nobody accepts on) never answers, and the start then says so in this time
// rather than when libpulse's own 30 s time-out ends it. It stays below the
// recording's wait for the capture thread's first word, so this answer, with
// its reason, is the one the user gets.
constexpr std::chrono::milliseconds start_answer_time{3000};

pa_usec_t usec(std::chrono::milliseconds time) {
    return static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(time).count());
}

// The server connection: a threaded main loop (the stream's callbacks run on
// its thread) and a context on it. Everything else runs with the loop locked.
class PulseConnection {
public:
    ~PulseConnection() {
        if (loop_) pa_threaded_mainloop_stop(loop_);
        if (context_) {
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        if (loop_) pa_threaded_mainloop_free(loop_);
    }

    // Connects to the default server; the error text when that fails. Every
    // wait of the start, here and after, ends at the deadline set here.
    std::string connect() {
        start_deadline_ = pa_rtclock_now() + usec(start_answer_time);
        loop_ = pa_threaded_mainloop_new();
        if (!loop_) return "cannot create the sound system's main loop";
        context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Halvern dictation");
        if (!context_) return "cannot create a sound system context";
        pa_context_set_state_callback(context_, [](pa_context*, void* loop) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
        }, loop_);
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return pa_strerror(pa_context_errno(context_));
        Locked lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) return "cannot start the sound system's main loop";
        const bool settled = wait_for_start([this] {
            const pa_context_state_t state = pa_context_get_state(context_);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        });
        if (!settled) return std::string(dictation::sound_server_silent);
        if (pa_context_get_state(context_) != PA_CONTEXT_READY) return pa_strerror(pa_context_errno(context_));
        return {};
    }

    struct Locked {
        explicit Locked(pa_threaded_mainloop* loop) : loop(loop) { pa_threaded_mainloop_lock(loop); }
        ~Locked() { pa_threaded_mainloop_unlock(loop); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;
        pa_threaded_mainloop* loop;
    };

    // Runs the operation until it ends or the start's deadline passes (with
    // the loop locked by the caller); false when the deadline came first. An
    // operation still running then is cancelled, so that its answer finds
    // nobody waiting for it. No operation (the request failed) ends at once.
    bool wait_for(pa_operation* operation) {
        if (!operation) return true;
        const bool ended =
            wait_for_start([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; });
        if (!ended) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return ended;
    }

    // Waits until `done` holds or the start's deadline passes (with the loop
    // locked by the caller); whether it holds.
    template <class Done>
    bool wait_for_start(Done done) {
        return wait_until(start_deadline_, done);
    }

    // Waits until `done` holds or the time is up, whichever comes first (with
    // the loop locked by the caller); whether it holds.
    template <class Done>
    bool wait_at_most(std::chrono::microseconds time, Done done) {
        return wait_until(pa_rtclock_now() + static_cast<pa_usec_t>(time.count()), done);
    }

    pa_threaded_mainloop* loop() const { return loop_; }
    pa_context* context() const { return context_; }

private:
    // Waits until `done` holds or the loop's clock reaches `deadline`. A timer
    // on the loop wakes the wait, so a server that stops answering cannot hold
    // us longer.
    template <class Done>
    bool wait_until(pa_usec_t deadline, Done done) {
        struct Timer {
            pa_threaded_mainloop* loop;
            bool up = false;
        } timer{loop_};
        pa_time_event* event = pa_context_rttime_new(
            context_, deadline,
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
                auto* t = static_cast<Timer*>(user);
                t->up = true;
                pa_threaded_mainloop_signal(t->loop, 0);
            },
            &timer);
        if (!event) return done();
        while (!done() && !timer.up) pa_threaded_mainloop_wait(loop_);
        pa_threaded_mainloop_get_api(loop_)->time_free(event);
        return done();
    }

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_usec_t start_deadline_ = 0;
};

// The source's format by the audio layer's names; what capture asks the
// server for is that format in the machine's byte order.
SampleFormat format_of(pa_sample_format_t format) {
    switch (format) {
        case PA_SAMPLE_U8: return SampleFormat::U8;
        case PA_SAMPLE_ALAW:
        case PA_SAMPLE_ULAW:
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE: return SampleFormat::I16;
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE: return SampleFormat::F32;
        default: return SampleFormat::I32;  // the 24- and 32-bit integer formats
    }
}

pa_sample_format_t native_format(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32NE;
        case SampleFormat::U8: return PA_SAMPLE_U8;
        case SampleFormat::I32: return PA_SAMPLE_S32NE;
        default: return PA_SAMPLE_S16NE;
    }
}

// The size of the blocks the server hands on, and so how long the source may
// keep captured audio to itself: without it the server picks about 2 s, and a
// stop would lose up to that much of what was said last.
constexpr pa_usec_t fragment_time = 20 * PA_USEC_PER_MSEC;
// The most a stop waits for the server, to take what it has already sent and
// then to end the stream; the microphone is closed well within 200 ms.
constexpr std::chrono::milliseconds last_blocks_time{40};
constexpr std::chrono::milliseconds disconnect_time{60};

class PulseStream : public dictation::InputStream {
public:
    PulseStream(std::shared_ptr<PulseConnection> connection, pa_stream* stream, std::string source,
                dictation::SampleBlockCallback on_block, dictation::StreamErrorCallback on_error)
        : connection_(std::move(connection)), stream_(stream), source_(std::move(source)),
          on_block_(std::move(on_block)), on_error_(std::move(on_error)) {}

    // Ends the capture: keeps every block the server had sent before the
    // stop, then closes the stream on the server before it is let go of.
    ~PulseStream() override {
        PulseConnection::Locked lock(connection_->loop());
        if (started_ && pa_stream_get_state(stream_) == PA_STREAM_READY) take_last_blocks();
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        if (connected_ && pa_stream_disconnect(stream_) == 0)
            connection_->wait_at_most(disconnect_time, [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); });
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_unref(stream_);
    }
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    Result<void> start() override {
        PulseConnection::Locked lock(connection_->loop());
        pa_stream_set_state_callback(stream_, [](pa_stream* s, void* self) {
            auto* me = static_cast<PulseStream*>(self);
            if (me->started_ && pa_stream_get_state(s) == PA_STREAM_FAILED)
                me->on_error_(pa_strerror(pa_context_errno(pa_stream_get_context(s))));
            pa_threaded_mainloop_signal(me->connection_->loop(), 0);
        }, this);
        pa_stream_set_read_callback(stream_, [](pa_stream*, size_t, void* self) {
            static_cast<PulseStream*>(self)->read_blocks();
        }, this);
        // Small fragments, and the source's latency made to follow them, so
        // that the source hands on its audio as it captures it.
        pa_buffer_attr buffer;
        buffer.maxlength = static_cast<uint32_t>(-1);
        buffer.tlength = static_cast<uint32_t>(-1);
        buffer.prebuf = static_cast<uint32_t>(-1);
        buffer.minreq = static_cast<uint32_t>(-1);
        buffer.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(fragment_time, pa_stream_get_sample_spec(stream_)));
        if (pa_stream_connect_record(stream_, source_.c_str(), &buffer, PA_STREAM_ADJUST_LATENCY) < 0)
            return fail(pa_strerror(pa_context_errno(connection_->context())));
        connected_ = true;
        const bool settled = connection_->wait_for_start([this] {
            const pa_stream_state_t state = pa_stream_get_state(stream_);
            return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
        });
        if (!settled) return fail(std::string(dictation::sound_server_silent));
        if (pa_stream_get_state(stream_) != PA_STREAM_READY)
            return fail(pa_strerror(pa_context_errno(connection_->context())));
        started_ = true;
        return {};
    }

private:
    // Hands every block the stream holds to the callback (on the loop's thread,
    // or with the loop locked).
    void read_blocks() {
        const void* data = nullptr;
        size_t bytes = 0;
        while (pa_stream_readable_size(stream_) > 0) {
            if (pa_stream_peek(stream_, &data, &bytes) < 0) {
                on_error_(pa_strerror(pa_context_errno(pa_stream_get_context(stream_))));
                return;
            }
            if (bytes == 0) break;
            // A hole in the stream has no data; it is dropped.
            if (data) on_block_(std::span<const std::byte>(static_cast<const std::byte*>(data), bytes));
            pa_stream_drop(stream_);
        }
    }

    // One round trip to the server: its answer comes behind every block it
    // sent before it, and each of those has been read once it is in.
    void take_last_blocks() {
        bool answered = false;
        struct Answer {
            pa_threaded_mainloop* loop;
            bool* answered;
        } answer{connection_->loop(), &answered};
        pa_operation* operation = pa_stream_update_timing_info(
            stream_,
            [](pa_stream*, int, void* user) {
                auto* a = static_cast<Answer*>(user);
                *a->answered = true;
                pa_threaded_mainloop_signal(a->loop, 0);
            },
            &answer);
        if (!operation) return;
        connection_->wait_at_most(last_blocks_time, [&] { return answered; });
        // Not answered in time: the answer must find nobody waiting for it.
        if (!answered) pa_operation_cancel(operation);
        pa_operation_unref(operation);
        read_blocks();
    }

    std::shared_ptr<PulseConnection> connection_;
    pa_stream* stream_;
    std::string source_;
    dictation::SampleBlockCallback on_block_;
    dictation::StreamErrorCallback on_error_;
    bool connected_ = false;
    bool started_ = false;
};

class PulseSource : public dictation::InputDevice {
public:
    PulseSource(std::shared_ptr<PulseConnection> connection, std::string name)
        : connection_(std::move(connection)), name_(std::move(name)) {}

    Result<InputConfig> default_input_config() override {
        struct Answer {
            PulseConnection* connection;
            bool found = false;
            pa_sample_spec spec{};
        } answer{connection_.get(), false, {}};
        PulseConnection::Locked lock(connection_->loop());
        const bool answered = connection_->wait_for(pa_context_get_source_info_by_name(
            connection_->context(), name_.c_str(),
            [](pa_context*, const pa_source_info* info, int, void* user) {
                auto* a = static_cast<Answer*>(user);
                if (info) {
                    a->found = true;
                    a->spec = info->sample_spec;
                }
                pa_threaded_mainloop_signal(a->connection->loop(), 0);
            },
            &answer));
        if (!answered) return fail(std::string(dictation::sound_server_silent));
        if (!answer.found) return fail("the sound system does not describe its source " + name_);
        return InputConfig{format_of(answer.spec.format), answer.spec.rate, answer.spec.channels};
    }

    Result<std::unique_ptr<dictation::InputStream>> build_input_stream(const InputConfig& config,
                                                                       dictation::SampleBlockCallback on_block,
                                                                       dictation::StreamErrorCallback on_error) override {
        pa_sample_spec spec{native_format(config.format), config.sample_rate, static_cast<uint8_t>(config.channels)};
        if (!pa_sample_spec_valid(&spec)) return fail("the source's sample configuration is not valid");
        PulseConnection::Locked lock(connection_->loop());
        pa_stream* stream = pa_stream_new(connection_->context(), "Dictation", &spec, nullptr);
        if (!stream) return fail(pa_strerror(pa_context_errno(connection_->context())));
        return std::unique_ptr<dictation::InputStream>(
            std::make_unique<PulseStream>(connection_, stream, name_, std::move(on_block), std::move(on_error)));
    }

private:
    std::shared_ptr<PulseConnection> connection_;
    std::string name_;
};

class PulseAudioHost : public dictation::AudioHost {
public:
    std::unique_ptr<dictation::InputDevice> default_input_device(std::string& why) override {
        auto connection = std::make_shared<PulseConnection>();
        if (std::string error = connection->connect(); !error.empty()) {
            why = error;
            return nullptr;
        }
        struct Answer {
            PulseConnection* connection;
            std::string source;
        } answer{connection.get(), {}};
        bool answered = true;
        {
            PulseConnection::Locked lock(connection->loop());
            answered = connection->wait_for(pa_context_get_server_info(
                connection->context(),
                [](pa_context*, const pa_server_info* info, void* user) {
                    auto* a = static_cast<Answer*>(user);
                    if (info && info->default_source_name) a->source = info->default_source_name;
                    pa_threaded_mainloop_signal(a->connection->loop(), 0);
                },
                &answer));
        }
        if (!answered) {
            why = dictation::sound_server_silent;
            return nullptr;
        }
        if (answer.source.empty()) return nullptr;
        return std::make_unique<PulseSource>(connection, answer.source);
    }
};

}  // namespace

}  // namespace halvern::platform

extern "C" __attribute__((visibility("default"))) halvern::dictation::AudioHost* halvern_pulse_audio_host() {
    static halvern::platform::PulseAudioHost host;
    return &host;
}
