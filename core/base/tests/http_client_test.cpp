// The HTTPS client's limits on a streamed body, against a loopback server: a
// body longer than the limit (announced or chunked) and one that stops
// partway are failures, and nothing past the limit reaches the sink.
#include "base/http_client.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "testing/loopback_https_server.hpp"

namespace halvern {
namespace {

using halvern::testing::CannedResponse;
using halvern::testing::LoopbackHttpsServer;
using namespace std::chrono_literals;

struct StreamCase {
    const char* what;
    CannedResponse response;
    std::string error;  // empty: the whole body arrives
    std::size_t reaching_sink;
    bool exactly = true;  // else at most that much
};

TEST(HttpStreamBody, StopsAtTheLimitAndWhenNoByteComes) {
    const std::string body(64 * 1024, 'b');
    const std::vector<StreamCase> cases = {
        {"as long as the limit", {200, body}, "", body.size()},
        {"as long as the limit, chunked", {200, body, "application/octet-stream", true, 4096}, "", body.size()},
        {"one byte over, announced", {200, body + "x"}, "the response is larger than 65536 bytes", 0},
        // Without a length the limit is found on the way: what came up to it, and no byte more.
        {"one byte over, chunked",
         {200, body + "x", "application/octet-stream", true, 4096},
         "the response is larger than 65536 bytes",
         body.size(),
         false},
        {"far over, chunked",
         {200, body + body + body, "application/octet-stream", true, 1000},
         "the response is larger than 65536 bytes",
         body.size(),
         false},
        {"stops after a quarter",
         {200, body, "application/octet-stream", false, 0, 0ms, body.size() / 4},
         "no data arrived for 1 s, so the transfer was given up",
         body.size() / 4},
        {"stops before a byte",
         {200, body, "application/octet-stream", true, 0, 0ms, 0},
         "no data arrived for 1 s, so the transfer was given up",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpsServer server([&](const halvern::testing::ReceivedRequest&) { return c.response; });
        HttpRequest request;
        request.url = server.origin() + "/model.bin";
        request.ca_file = server.ca_file();
        request.total_timeout_ms = 0;
        request.stall_timeout_ms = 1000;
        request.max_body_bytes = body.size();
        std::size_t received = 0;
        const auto began = std::chrono::steady_clock::now();
        auto streamed = http_stream_body(request, [&](std::string_view chunk) {
            received += chunk.size();
            return true;
        });
        if (c.error.empty()) {
            EXPECT_TRUE(streamed) << streamed.error();
        } else {
            ASSERT_FALSE(streamed);
            EXPECT_EQ(streamed.error(), c.error);
        }
        if (c.exactly) {
            EXPECT_EQ(received, c.reaching_sink);
        } else {
            EXPECT_LE(received, c.reaching_sink);
        }
        // A stall is given up about a second after the last byte, not at once.
        if (c.error.starts_with("no data")) {
            EXPECT_GE(std::chrono::steady_clock::now() - began, 1s);
        }
    }
}

TEST(HttpStreamBody, ASlowButSteadyBodyIsNoStall) {
    const std::string body(8 * 1024, 's');
    LoopbackHttpsServer server([&](const halvern::testing::ReceivedRequest&) {
        return CannedResponse{200, body, "application/octet-stream", true, 1024, 300ms};
    });
    HttpRequest request;
    request.url = server.origin() + "/model.bin";
    request.ca_file = server.ca_file();
    request.stall_timeout_ms = 1000;
    std::string received;
    auto streamed = http_stream_body(request, [&](std::string_view chunk) {
        received += chunk;
        return true;
    });
    ASSERT_TRUE(streamed) << streamed.error();
    EXPECT_EQ(received, body);
}

}  // namespace
}  // namespace halvern
