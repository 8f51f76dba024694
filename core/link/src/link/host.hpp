// A supervisor's machine's side of the link: hosting (discovery responder,
// accept loop), one task per handler connection with its handshake and its
// session, the inbox of pushed documents, and decisions sent back to the
// device that pushed.
//
// Locks: the host state's first, then either a host's inbox or its
// connections, never both; connection tasks never take the host state's.
// Only the host state's is held across a wait.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"
#include "link/async_lock.hpp"
#include "link/crypto.hpp"
#include "link/event_sink.hpp"
#include "link/identity.hpp"
#include "link/known_devices.hpp"
#include "link/link_records.hpp"
#include "link/link_task.hpp"
#include "link/message_queue.hpp"
#include "link/session_messages.hpp"
#include "link/websocket.hpp"

namespace halvern::link {

// What one peer, or many, can make the host hold. Each refusal is logged,
// repeated ones counted and written once an interval.
struct HostLimits {
    // Authenticated sessions at once. Once all are taken, a known device's
    // session takes the place of a stranger's (the one from the address
    // holding the most, idle longest of those), never the other way round; a
    // stranger's takes the place of another stranger's only when that one's
    // address holds at least two sessions more than the newcomer's. So a
    // stranger is shut out only once as many addresses as there are sessions
    // each hold one.
    std::size_t max_sessions = 64;
    // Handshakes in progress at once, over all addresses. Once all are
    // taken, a newcomer ends the oldest handshake of the address holding the
    // most, when that address holds at least two more than the newcomer's.
    std::size_t max_handshakes = 32;
    // What one source address may hold at once: connections, and of those,
    // handshakes still in progress. Its further connections are closed at
    // accept, so it cannot crowd out another address.
    std::size_t max_connections_per_address = 8;
    std::size_t max_handshakes_per_address = 4;
    // From the accepted connection to the sent auth-ok, however slowly the
    // peer's bytes come.
    std::chrono::milliseconds handshake_limit{10000};
    // An authenticated session from which nothing at all has come for this
    // long is closed; a ping goes out half way, and its pong counts.
    std::chrono::milliseconds session_idle_limit{60000};
    // The one message read before authentication, and every later one.
    std::size_t max_auth_message_bytes = 64 * 1024;
    std::size_t max_session_message_bytes = 32 * 1024 * 1024;
    // Pushed documents waiting for a decision, by count and by size: in all;
    // from devices the host does not know yet, together (a fifth), so that
    // throwaway keys leave the rest to the unit's own devices; and from one
    // device, so that one device filling its share leaves room for the others.
    std::size_t max_inbox_items = 500;
    std::uint64_t max_inbox_bytes = 256ull * 1024 * 1024;
    std::size_t max_unknown_inbox_items = 100;
    std::uint64_t max_unknown_inbox_bytes = 256ull * 1024 * 1024 / 5;
    std::size_t max_inbox_items_per_device = 50;
    std::uint64_t max_inbox_bytes_per_device = 32ull * 1024 * 1024;
    // Messages waiting in one connection's outgoing queue.
    std::size_t max_queued_messages = 256;
    // How long a close waits for the peer's answer.
    std::chrono::milliseconds close_limit{10000};
    // A log line repeated within this interval is counted, not written again;
    // the count follows at the interval's end.
    std::chrono::milliseconds log_interval{10000};
};

// Lines written once an interval however often they recur: the first at
// once, the repeats as one line with their count when the interval ends.
class RepeatedLines {
public:
    RepeatedLines(boost::asio::any_io_executor executor, std::chrono::milliseconds interval);
    void write(std::string line);

private:
    struct State;
    std::shared_ptr<State> state_;
};

// One authenticated connection, as decisions reach it.
struct HostConnection {
    std::string name;
    SessionKey session_key;
    QueueSender outgoing;
    std::uint64_t serial = 0;  // tells this registration from a newer one of the same device
};

// Shared by the running host, its accept loop and every connection task;
// outlives a stop while connections still hold it.
struct LinkHost {
    explicit LinkHost(LinkIdentity identity) : identity(std::move(identity)) {}

    LinkIdentity identity;
    std::string name;
    LinkEventSink event_sink;
    HostLimits limits;
    boost::asio::any_io_executor executor;  // connection tasks get strands of it

    std::mutex connections_mutex;
    std::map<std::string, HostConnection> connections;  // by device id

    std::mutex inbox_mutex;
    std::vector<InboxItem> inbox;  // in arrival order
    std::uint64_t inbox_bytes = 0;
    struct DeviceShare {
        std::size_t items = 0;
        std::uint64_t bytes = 0;
        PublicJwk public_jwk;  // the key it authenticated with, remembered when it becomes known
    };
    std::map<std::string, DeviceShare> inbox_shares;  // by device id, for devices with items waiting
    // The items pushed while their device was not known, and their total.
    std::map<std::string, std::uint64_t> unknown_items;  // message id -> bytes
    std::uint64_t unknown_inbox_bytes = 0;

    // The devices of which the supervisor has approved a push, and their file.
    std::mutex known_mutex;
    KnownDevices known;
    std::filesystem::path known_path;

    // Admission: every connection task from accept to its end, and what each
    // source address holds. An entry that made room for another is no
    // longer counted, though its task may still be ending.
    struct Admission {
        std::string address;
        bool handshaking = true;
        bool known = false;  // a session of a known device
        bool counted = true;
        std::chrono::steady_clock::time_point last_heard;
        std::function<void()> drop;  // ends the connection from any thread; empty until its socket exists
    };
    struct AddressUse {
        std::size_t connections = 0;
        std::size_t handshakes = 0;
        std::size_t sessions = 0;
    };
    std::mutex admission_mutex;
    std::map<std::uint64_t, Admission> admissions;  // by admission number
    std::map<std::string, AddressUse> addresses;
    std::size_t handshakes = 0;
    std::size_t sessions = 0;
    std::uint64_t next_admission = 0;

    std::atomic<std::size_t> open_connections = 0;  // connection tasks still running
    std::atomic<std::uint64_t> next_serial = 0;

    std::shared_ptr<RepeatedLines> log;  // "supervisor-link host: " refusals and ends
};

struct RunningHost {
    std::string node_id;
    std::shared_ptr<LinkHost> host;
    std::vector<LinkTask> tasks;  // the discovery responder, then the accept loop
};

// Its lock is held for the whole of every host operation, waits included.
struct HostLinkState {
    AsyncLock lock;
    std::optional<RunningHost> running;
};

// The process's one host state, made on first use.
HostLinkState& host_link_state();

// Starts hosting with the node identity and the known devices of
// `data_dir`, or answers the status of the host already running (its name
// kept). Fails with the identity's error, the known devices file's (each
// must be a regular file of the user's own of at most 1 MiB; anything else
// is refused and left as it is), or "cannot bind ws port 7071: " and the
// system's text. The tasks run on strands of the awaiting coroutine's
// executor.
boost::asio::awaitable<Result<HostStatus>> start_link_host(std::filesystem::path data_dir, std::string name,
                                                           LinkEventSink event_sink, HostLimits limits = {});
// Asks every connection to close, aborts the responder and accept loop, and
// answers once both have ended (their sockets closed).
boost::asio::awaitable<void> stop_link_host();
boost::asio::awaitable<HostStatus> link_host_status();
boost::asio::awaitable<std::vector<InboxItem>> link_host_inbox();
// What must hold before a decided item leaves the inbox (an approved review
// stored, say). It runs with the host state's lock held; its failure leaves
// the item in the inbox, sends nothing, and is the decision's error.
using KeepDecidedItem = std::function<Status(const InboxItem&)>;

// Keeps the item (when `keep` is given), removes it, remembers its device as
// known when the decision approves it, and sends the decision to the
// device's newest connection, if it has one. Fails with "host not running",
// "review not found (already handled?)" or the keeper's error.
boost::asio::awaitable<Result<InboxItem>> decide_inbox_item(std::string message_id, std::string decision,
                                                            std::optional<std::string> note,
                                                            KeepDecidedItem keep = {});

// Seals the event for this connection and queues it; false when sealing
// failed or the queue is closed or full.
bool send_event_to_sender(const HostConnection& connection, const AppEvent& event);

boost::asio::awaitable<void> run_link_accept_loop(boost::asio::ip::tcp::acceptor listener,
                                                  std::shared_ptr<LinkHost> host);
boost::asio::awaitable<void> run_link_host_writer(std::shared_ptr<LinkSocket> socket, QueueReceiver queue);

// One connection task: handle_link_connection, its error logged as
// "supervisor-link host: connection ended: " and the text.
boost::asio::awaitable<void> serve_link_connection(boost::asio::ip::tcp::socket stream, std::shared_ptr<LinkHost> host);
boost::asio::awaitable<Status> handle_link_connection(boost::asio::ip::tcp::socket stream,
                                                      std::shared_ptr<LinkHost> host);
// Serves one opened request of an authenticated device.
RpcResponse handle_host_rpc(LinkHost& host, const std::string& device_id, const std::string& name,
                            const PublicJwk& device_key, RpcRequest request);

}  // namespace halvern::link
