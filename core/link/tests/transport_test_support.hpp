// Helpers of the link's transport tests: coroutines run to their end from a
// test, an event sink that records, waiting for something another task
// does, and a scripted client's Auth.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/strand.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/async_runtime.hpp"
#include "link/crypto.hpp"
#include "link/event_sink.hpp"
#include "link/handshake_messages.hpp"
#include "link/jwk.hpp"
#include "link/session_messages.hpp"
#include "testing/awaitable_runner.hpp"
#include "testing/log_capture.hpp"

namespace halvern::link::testing {

// Runs a coroutine on the program's run time (on a strand of its own, as a
// connection's work runs) and waits for its value.
template <class T>
T run(boost::asio::awaitable<T> task) {
    return halvern::testing::run_to_end(boost::asio::make_strand(async_runtime().get_executor()), std::move(task));
}

// Waits until `done` holds, checking every few milliseconds; gives up after
// ten seconds (a ceiling against hanging, not a measure of speed).
inline bool eventually(const std::function<bool()>& done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Whether the captured log holds this line.
inline bool logged(const halvern::testing::LogCapture& log, const std::string& line) {
    return eventually([&] { return log.str().find(line + "\n") != std::string::npos; });
}

// The events a sink was given, as the page would receive them.
class EventRecorder {
public:
    // The sink shares what it records: an event that comes after the
    // recorder has gone (a decision reaching a session that is still
    // closing) lands there, not in a destroyed recorder.
    LinkEventSink sink() {
        return new_link_event_sink([recorded = recorded_](const std::string& name, const json::Value& payload) {
            std::lock_guard lock(recorded->mutex);
            recorded->names.push_back(name);
            recorded->events.push_back(payload);
        });
    }
    std::vector<json::Value> events() {
        std::lock_guard lock(recorded_->mutex);
        return recorded_->events;
    }
    std::vector<std::string> names() {
        std::lock_guard lock(recorded_->mutex);
        return recorded_->names;
    }
    std::size_t count() {
        std::lock_guard lock(recorded_->mutex);
        return recorded_->events.size();
    }

private:
    struct Recorded {
        std::mutex mutex;
        std::vector<std::string> names;
        std::vector<json::Value> events;
    };
    std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
};

inline std::string member_text(const json::Value& value, std::string_view key) {
    const json::Value* member = value.find(key);
    return member && member->is_string() ? member->as_string() : std::string("<none>");
}

// A JWK whose point is not on the curve: y replaced by x.
inline PublicJwk off_curve(PublicJwk jwk) {
    jwk.y = jwk.x;
    return jwk;
}

// An Auth answering `hello` as a handler device would, with the checks from
// `first_broken` on (0 = the version, 7 = the nonce) each made to fail, so
// that the host's reason shows which check it made first.
inline Auth scripted_auth(const Hello& hello, int first_broken, std::string role = "handler") {
    auto broken = [&](int check) { return first_broken <= check; };
    SecretKey device = SecretKey::generate();
    PublicJwk device_jwk = public_key_to_jwk(device.public_key());
    if (broken(3)) device_jwk = off_curve(device_jwk);
    std::string device_id = key_id_from_jwk(device_jwk, device_kind);
    if (broken(2))
        for (char& c : device_id) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (broken(1)) role = "Handler";
    EphemeralKey ephemeral = generate_ephemeral_key();
    PublicJwk ephemeral_jwk = broken(5) ? off_curve(ephemeral.public_jwk) : ephemeral.public_jwk;
    const std::string proof = device_proof_text(hello.challenge, hello.node_eph_jwk, ephemeral_jwk, device_id, role);
    const std::string sig = sign_text_hex(device, broken(4) ? proof + "." : proof);
    auto node_ephemeral = public_key_from_jwk(hello.node_eph_jwk);
    EXPECT_TRUE(node_ephemeral);
    SessionKey key = derive_session_key(ephemeral.secret, *node_ephemeral,
                                        broken(6) ? random_challenge_hex() : hello.challenge);
    auto enc = seal_device_identity(
        key, DeviceIdentityPayload{"Dana", "B-7", "K9", broken(7) ? random_challenge_hex() : hello.challenge});
    EXPECT_TRUE(enc);
    return Auth{std::string(auth_type), broken(0) ? 1u : link_protocol_version, role, device_id, device_jwk,
                ephemeral_jwk,          sig,                                    *enc};
}

}  // namespace halvern::link::testing
