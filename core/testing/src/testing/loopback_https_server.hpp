// A small HTTPS server on 127.0.0.1 for tests, with a self-signed certificate
// made for the occasion (openssl). It answers one request per connection, each
// connection on a thread of its own, with whatever the test's handler returns
// (whole, in paced pieces, chunked, or stopping partway), and keeps every
// request it received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace halvern::testing {

// Filled in by answer() from the bytes of one connection, handed to the handler, then kept for
// requests().
struct ReceivedRequest {
    std::string method;
    std::string target;
    // One value is kept per name, so a header sent twice keeps its last value.
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
};

struct CannedResponse {
    int status = 200;
    std::string body;
    std::string content_type = "text/plain";
    // Sent in the chunked transfer coding, with no Content-Length: a body
    // whose length the client cannot know ahead.
    bool chunked = false;
    // Sent in pieces of this many bytes (0: at once), with `pause` before each.
    std::size_t piece_bytes = 0;
    // Also applies when the body goes out at once: it is then waited for one time, after the
    // headers and before the body.
    std::chrono::milliseconds pause{0};
    // After this many bytes of the body nothing more is sent, and the
    // connection is held open until the client lets it go.
    std::optional<std::size_t> stall_after = std::nullopt;
};

// A folder of its own under the temporary folder, removed at the end.
struct TempFolder {
    std::filesystem::path path;
    TempFolder() {
        std::random_device random;
        // Two random numbers go into the name, so that tests running at the same time are unlikely
        // to share a folder that either one removes.
        path = std::filesystem::temp_directory_path() / ("halvern-test-" + std::to_string(random()) + std::to_string(random()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() {
        // The error_code overload reports a failed removal instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

// One thread runs serve(), which accepts connections and starts a thread for each; that thread
// does the TLS handshake and lets answer() read the request, call the handler, record the request
// and pass the response to send_response(). The destructor stops both kinds of thread and joins
// them before the TLS context and the members go away.
class LoopbackHttpsServer {
public:
    using Handler = std::function<CannedResponse(const ReceivedRequest&)>;

    // The handler runs on the connection threads without the mutex held, so it can be called by
    // several at once and must guard the state it shares.
    explicit LoopbackHttpsServer(Handler handler) : handler_(std::move(handler)) {
        // A client that hangs up mid-body must not end the test process.
        signal(SIGPIPE, SIG_IGN);
        cert_ = (folder_.path / "cert.pem").string();
        key_ = (folder_.path / "key.pem").string();
        std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 "
                              "-subj /CN=localhost -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
                              key_ + " -out " + cert_ + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a certificate");
        ctx_ = SSL_CTX_new(TLS_server_method());
        if (SSL_CTX_use_certificate_file(ctx_, cert_.c_str(), SSL_FILETYPE_PEM) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx_, key_.c_str(), SSL_FILETYPE_PEM) != 1) {
            throw std::runtime_error("the test certificate could not be loaded");
        }
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, so the kernel picks a free one; getsockname below
        // reads back which, for origin().
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) {
            throw std::runtime_error("the test server could not listen");
        }
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because serve() and the connection threads use the listener and the TLS
        // context set up above.
        thread_ = std::thread([this] { serve(); });
    }

    // The order matters: the flag and the listener's shutdown end serve(), and once its thread is
    // joined no connection can be added. Only then are the open clients shut down, which wakes
    // threads blocked in a read, and joined.
    ~LoopbackHttpsServer() {
        stopping_ = true;
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
        std::vector<std::thread> connections;
        {
            std::lock_guard lock(mutex_);
            for (int client : open_clients_) shutdown(client, SHUT_RDWR);
            // The threads are moved out so that they can be joined without the lock: each one
            // needs the mutex to take itself off open_clients_ before it ends.
            connections.swap(connections_);
        }
        for (auto& connection : connections) connection.join();
        SSL_CTX_free(ctx_);
    }

    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    // The certificate is self-signed, so a client verifies the server by taking this same file as
    // its authority. It exists as long as the server does.
    const std::string& ca_file() const { return cert_; }
    const std::filesystem::path& folder() const { return folder_.path; }

    // Answers a copy made under the lock, as connection threads may be adding requests meanwhile.
    std::vector<ReceivedRequest> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        while (!stopping_) {
            int client = accept(listener_, nullptr, nullptr);
            // A failed accept ends the loop; this is how the destructor's shutdown of the listener
            // gets serve() to return.
            if (client < 0) return;
            std::lock_guard lock(mutex_);
            open_clients_.push_back(client);
            connections_.emplace_back([this, client] {
                SSL* ssl = SSL_new(ctx_);
                SSL_set_fd(ssl, client);
                if (SSL_accept(ssl) == 1) answer(ssl, client);
                SSL_shutdown(ssl);
                SSL_free(ssl);
                std::lock_guard lock(mutex_);
                // Taking the descriptor off the list and closing it happen under one lock, so the
                // destructor never shuts down a number that has been closed and reused.
                std::erase(open_clients_, client);
                close(client);
            });
        }
    }

    static bool write_all(SSL* ssl, std::string_view bytes) {
        while (!bytes.empty()) {
            // Each write is capped at 1 MiB, since SSL_write takes its length as an int.
            int n = SSL_write(ssl, bytes.data(), static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 20)));
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Until the client closes the connection, or the server stops.
    void hold_open(SSL* ssl, int client) {
        char buffer[4096];
        while (!stopping_) {
            pollfd ready{client, POLLIN, 0};
            // Waits at most 50 ms at a time, so that stopping_ is noticed even when the client
            // stays silent. Bytes that do arrive are read and dropped.
            int n = poll(&ready, 1, 50);
            if (n < 0 && errno != EINTR) return;
            if (n > 0 && SSL_read(ssl, buffer, sizeof buffer) <= 0) return;
        }
    }

    void send_response(SSL* ssl, int client, const CannedResponse& response) {
        std::string head = "HTTP/1.1 " + std::to_string(response.status) + " Test\r\nContent-Type: " +
                           response.content_type + "\r\n" +
                           (response.chunked ? std::string("Transfer-Encoding: chunked\r\n")
                                             : "Content-Length: " + std::to_string(response.body.size()) + "\r\n") +
                           "Connection: close\r\n\r\n";
        if (!write_all(ssl, head)) return;
        // Content-Length above still states the whole body: with 10 bytes and stall_after 6, the
        // client gets 6 and goes on waiting for 4.
        const std::size_t end = std::min(response.body.size(), response.stall_after.value_or(response.body.size()));
        const std::size_t piece = response.piece_bytes > 0 ? response.piece_bytes : std::max<std::size_t>(end, 1);
        // A 10-byte body in pieces of 4 goes out as 4, 4 and 2 bytes. No piece is empty, which
        // matters when chunked, where a chunk of size 0 would end the body.
        for (std::size_t at = 0; at < end && !stopping_; at += piece) {
            if (response.pause.count() > 0) std::this_thread::sleep_for(response.pause);
            std::string_view bytes = std::string_view(response.body).substr(at, std::min(piece, end - at));
            if (response.chunked) {
                char size[24];
                // Chunk sizes are written in hexadecimal: 26 bytes are announced as 1a.
                std::snprintf(size, sizeof size, "%zx\r\n", bytes.size());
                if (!write_all(ssl, size) || !write_all(ssl, bytes) || !write_all(ssl, "\r\n")) return;
            } else if (!write_all(ssl, bytes)) {
                return;
            }
        }
        // Returns before the closing chunk, so a stalled chunked body is left without its end.
        if (response.stall_after) return hold_open(ssl, client);
        if (response.chunked) write_all(ssl, "0\r\n\r\n");
    }

    void answer(SSL* ssl, int client) {
        std::string data;
        char buffer[4096];
        std::size_t header_end;
        // Reads until the blank line that ends the headers; the last read may already hold the
        // start of the body, which is picked up below.
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
        }
        ReceivedRequest request;
        std::string head = data.substr(0, header_end);
        std::size_t line_end = head.find("\r\n");
        std::string request_line = head.substr(0, line_end);
        request.method = request_line.substr(0, request_line.find(' '));
        // The target lies between the first and the last space: in "GET /a HTTP/1.1" the method
        // has 3 characters and the last space is at 6, so 6 - 3 - 1 = 2 characters are taken,
        // "/a".
        request.target = request_line.substr(request.method.size() + 1, request_line.rfind(' ') - request.method.size() - 1);
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t next = head.find("\r\n", pos);
            // The last header has no line break after it, since head stops before the blank line.
            if (next == std::string::npos) next = head.size();
            std::string line = head.substr(pos, next - pos);
            pos = next + 2;
            std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::size_t value_start = line.find_first_not_of(' ', colon + 1);
            request.headers[name] = value_start == std::string::npos ? "" : line.substr(value_start);
        }
        // Without a Content-Length nothing more is read, and the body is what arrived along with
        // the headers.
        std::size_t content_length = request.headers.count("content-length") ? std::stoul(request.headers["content-length"]) : 0;
        request.body = data.substr(header_end + 4);
        while (request.body.size() < content_length) {
            int n = SSL_read(ssl, buffer, sizeof buffer);
            // A client that stops early leaves a shorter body, which still goes to the handler.
            if (n <= 0) break;
            request.body.append(buffer, static_cast<std::size_t>(n));
        }
        CannedResponse response = handler_(request);
        {
            std::lock_guard lock(mutex_);
            // Recorded before the response is sent, so a test that has its answer finds the
            // request in requests().
            requests_.push_back(request);
        }
        send_response(ssl, client, response);
    }

    Handler handler_;
    TempFolder folder_;
    std::string cert_, key_;
    SSL_CTX* ctx_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    // Set by the destructor and read by the accepting and connection threads without the mutex,
    // hence atomic.
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    // Guards requests_, open_clients_ and connections_.
    std::mutex mutex_;
    std::vector<ReceivedRequest> requests_;
    std::vector<int> open_clients_;
    std::vector<std::thread> connections_;
};

// A loopback port that takes connections (the kernel's backlog) and never
// answers: a server that is there but does not respond.
class SilentPort {
public:
    SilentPort() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // Listening is enough for the kernel to complete TCP connections; as accept is never
        // called, a client connects and then waits in its TLS handshake.
        listen(listener_, 16);
        socklen_t length = sizeof address;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~SilentPort() { close(listener_); }
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

private:
    int listener_ = -1;
    int port_ = 0;
};

// A loopback port with nobody listening.
inline std::string closed_port_origin() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Binding to port 0 borrows a free port number from the kernel. It is never listened on and is
    // released before returning, so a connection is refused unless something else takes the port
    // meanwhile.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

}  // namespace halvern::testing
