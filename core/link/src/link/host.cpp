/*
 * Runs the supervisor's side of the link: one host per process that accepts WebSocket connections,
 * authenticates devices, takes their pushed documents into an inbox and sends decisions back. A
 * connection passes from the accept loop through admit, handshake and become_session into a read
 * loop, while a writer coroutine on the same strand empties its outgoing queue. HostLinkState's
 * lock puts start, stop, status and decisions in order; the connection tasks share LinkHost under
 * its own mutexes. Those are held one at a time and not across a co_await, and callbacks run after
 * they are released.
 */
#include "link/host.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <map>
#include <system_error>

#include "base/clock.hpp"
#include "base/log.hpp"
#include "base/uuid.hpp"
#include "link/discovery.hpp"
#include "link/handshake_messages.hpp"
#include "link/jwk.hpp"
#include "link/replay_window.hpp"
#include "link/socket_writer.hpp"

namespace halvern::link {

namespace asio = boost::asio;
using asio::ip::tcp;
using Kind = ReceivedMessage::Kind;

namespace {

// Errors arrive as the first element of the result instead of being thrown, so the accept loop can
// look at them and the timer waits can ignore them.
constexpr auto awaitable_tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view log_prefix = "supervisor-link host: ";
constexpr std::string_view handshake_timed_out = "handshake timed out";

// The callers hold the host state's lock, which keeps the host from being stopped meanwhile. The
// two counts are read under separate locks, one after the other, so they may belong to slightly
// different moments.
HostStatus status_of(const RunningHost& running) {
    HostStatus status;
    status.running = true;
    status.node_id = running.node_id;
    status.name = running.host->name;
    {
        std::lock_guard lock(running.host->inbox_mutex);
        status.pending_count = running.host->inbox.size();
    }
    {
        std::lock_guard lock(running.host->connections_mutex);
        status.connected_senders = running.host->connections.size();
    }
    return status;
}

// A duration as the log says it: whole seconds when it is some.
std::string duration_text(std::chrono::milliseconds limit) {
    // 30000 ms reads as "30 s", while 1500 ms stays "1500 ms".
    if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
    return std::to_string(limit.count()) + " ms";
}

// One line of the host's log, repeats counted when the host counts them.
void note(const LinkHost& host, std::string line) {
    line.insert(0, log_prefix);
    if (host.log)
        host.log->write(std::move(line));
    else
        log_line(std::string_view(line));
}

// Whose place a newcomer takes: among the entries `eligible` allows, one
// from the address that holds the most by `held`, the longest unheard of
// those. None (0) when no entry qualifies. The caller holds the admission
// lock.
template <class Eligible, class Held>
std::uint64_t choose_victim(const LinkHost& host, Eligible eligible, Held held) {
    std::uint64_t victim = 0;
    std::size_t victim_held = 0;
    std::chrono::steady_clock::time_point victim_heard{};
    for (const auto& [number, entry] : host.admissions) {
        // An entry that is no longer counted has already given up its place. One without a drop
        // cannot be ended yet: admit adds the entry before handle_connection sets its drop.
        if (!entry.counted || !entry.drop || !eligible(entry)) continue;
        const std::size_t count = held(host.addresses.at(entry.address));
        // If one address holds 3 and another 1, both eligible, the one with 3 gives an entry up;
        // between equal counts the earlier last_heard decides. The number 0 marks that nothing is
        // chosen yet, which works because admit increments its counter before using it.
        if (victim == 0 || count > victim_held || (count == victim_held && entry.last_heard < victim_heard)) {
            victim = number;
            victim_held = count;
            victim_heard = entry.last_heard;
        }
    }
    return victim;
}

// A connection the accept loop admitted: counted for the caps while its
// task lives (or until it makes room for another), as a handshake of its
// address until that ends, then as a session.
class AdmittedConnection {
public:
    // The entry is already in `admissions` when admit makes this object. The methods look it up by
    // number under the lock, since other tasks may have changed it in between.
    AdmittedConnection(std::shared_ptr<LinkHost> host, std::uint64_t number) : host_(std::move(host)), number_(number) {}
    AdmittedConnection(const AdmittedConnection&) = delete;
    AdmittedConnection& operator=(const AdmittedConnection&) = delete;
    // Runs when the connection's coroutine ends, whichever way it ends. uncount does nothing for
    // an entry that gave up its place earlier, so no count goes down twice; open_connections,
    // raised in admit, is lowered here in either case.
    ~AdmittedConnection() {
        {
            std::lock_guard lock(host_->admission_mutex);
            auto found = host_->admissions.find(number_);
            if (found != host_->admissions.end()) {
                uncount(*host_, found->second);
                host_->admissions.erase(found);
            }
        }
        host_->open_connections.fetch_sub(1);
    }

    // How another task ends this connection when it must make room.
    void set_drop(std::function<void()> drop) {
        std::lock_guard lock(host_->admission_mutex);
        auto found = host_->admissions.find(number_);
        if (found != host_->admissions.end()) found->second.drop = std::move(drop);
    }

    // The handshake has failed: the connection ends.
    void handshake_failed() {
        std::lock_guard lock(host_->admission_mutex);
        auto found = host_->admissions.find(number_);
        // The place is given back before the socket is torn down, so that a newcomer does not find
        // the cap filled by a connection that is already over. One that became a session and then
        // failed, say because auth-ok could not be sent, has `handshaking` false and is left to
        // the destructor.
        if (found == host_->admissions.end() || !found->second.counted || !found->second.handshaking) return;
        uncount(*host_, found->second);
        found->second.handshaking = false;
    }

    // The device has proved its key: it takes a session's place, making
    // room if it may, or says why it is refused. Answers the log's line for
    // the session it displaced, if any (a stranger's lines name addresses,
    // not keys, so that throwaway keys repeat one line).
    Result<std::optional<std::string>> become_session(bool known, const std::string& device_id) {
        LinkHost& host = *host_;
        std::function<void()> drop_victim;
        std::optional<std::string> displaced;
        {
            std::lock_guard lock(host.admission_mutex);
            auto found = host.admissions.find(number_);
            // Another task may have taken this place while the handshake ran. The entry then stays
            // in `admissions`, uncounted, until its own task ends.
            if (found == host.admissions.end() || !found->second.counted) return fail(std::string("made room for another"));
            LinkHost::Admission& self = found->second;
            LinkHost::AddressUse& use = host.addresses.at(self.address);
            if (host.sessions >= host.limits.max_sessions) {
                const std::size_t own = use.sessions;
                auto held = [](const LinkHost::AddressUse& u) { return u.sessions; };
                // A known device may displace a session of a device not yet known, whatever its
                // address holds. Handshakes and sessions of known devices are not up for
                // displacement.
                auto eligible = [&](const LinkHost::Admission& entry) {
                    if (entry.handshaking || entry.known) return false;
                    // A stranger may displace another stranger where that evens out the shares. If
                    // its address holds 1 session and another holds 3, the swap leaves 2 and 2.
                    // Against an address with 2 it would leave 2 and 1, the same imbalance turned
                    // round, and the two could displace each other without end. Its own address
                    // cannot qualify, as it holds `own` and not `own + 2`.
                    return known || held(host.addresses.at(entry.address)) >= own + 2;
                };
                const std::uint64_t victim = choose_victim(host, eligible, held);
                if (victim == 0)
                    return fail("session refused: " + std::to_string(host.sessions) +
                                " sessions are open, the most the host serves at once" +
                                (known ? ", all of known devices"
                                       : ", and no address holds more than its share"));
                LinkHost::Admission& taken = host.admissions.at(victim);
                displaced = "a session from " + taken.address + " closed to make room for " +
                            (known ? "known device " + device_id : "a device not yet known from " + self.address);
                // Moving the drop out and uncounting the entry keep a second newcomer from
                // choosing the same victim while that one's task is still ending.
                drop_victim = std::move(taken.drop);
                // `use` stays valid even when the victim shares this address: this connection is
                // still counted there, so the address's connections cannot reach 0 and its entry
                // is not erased.
                uncount(host, taken);
            }
            // The connection changes kind: one handshake less and one session more, for the host
            // and for the address. The address's `connections` stays as it is, being the sum of
            // both kinds.
            --host.handshakes;
            --use.handshakes;
            ++host.sessions;
            ++use.sessions;
            self.handshaking = false;
            self.known = known;
            self.last_heard = std::chrono::steady_clock::now();
        }
        // Called after the admission lock is released, so that another connection's callback does
        // not run under it.
        if (drop_victim) drop_victim();
        return displaced;
    }

    // Something came from the session's peer.
    void heard() {
        // Feeds the choice in choose_victim: among sessions of equally loaded addresses, the one
        // silent the longest goes first.
        std::lock_guard lock(host_->admission_mutex);
        auto found = host_->admissions.find(number_);
        if (found != host_->admissions.end()) found->second.last_heard = std::chrono::steady_clock::now();
    }

    // Takes an entry out of the caps' counts. The caller holds the lock.
    static void uncount(LinkHost& host, LinkHost::Admission& entry) {
        if (!entry.counted) return;
        entry.counted = false;
        auto use = host.addresses.find(entry.address);
        if (entry.handshaking) {
            --host.handshakes;
            if (use != host.addresses.end()) --use->second.handshakes;
        } else {
            --host.sessions;
            if (use != host.addresses.end()) --use->second.sessions;
        }
        // This comes last because erasing ends `use`. Erasing at 0 keeps `addresses` to those that
        // hold a connection now, instead of growing with each address ever seen.
        if (use != host.addresses.end() && --use->second.connections == 0) host.addresses.erase(use);
    }

private:
    std::shared_ptr<LinkHost> host_;
    std::uint64_t number_;
};

// Counts the connection in, making room among the handshakes if it may, or
// says why it is refused.
Result<std::unique_ptr<AdmittedConnection>> admit(const std::shared_ptr<LinkHost>& host, const std::string& address) {
    const HostLimits& limits = host->limits;
    std::function<void()> drop_victim;
    std::uint64_t number = 0;
    {
        std::lock_guard lock(host->admission_mutex);
        auto existing = host->addresses.find(address);
        // A copy, with zeros for an address that has no entry yet. Nothing is inserted before the
        // checks have passed, so a refused newcomer leaves no trace in the counts.
        const LinkHost::AddressUse use = existing == host->addresses.end() ? LinkHost::AddressUse{} : existing->second;
        // The address's own limits come first: an address that has reached one is refused and does
        // not get as far as displacing others.
        if (use.connections >= limits.max_connections_per_address)
            return fail(address + " holds " + std::to_string(use.connections) +
                        " connections, the most one address may hold");
        if (use.handshakes >= limits.max_handshakes_per_address)
            return fail(address + " has " + std::to_string(use.handshakes) +
                        " handshakes in progress, the most one address may have");
        if (host->handshakes >= limits.max_handshakes) {
            auto held = [](const LinkHost::AddressUse& u) { return u.handshakes; };
            auto eligible = [&](const LinkHost::Admission& entry) {
                // The same margin of two as for sessions: a newcomer whose address has no
                // handshake in progress takes a place from an address with at least 2, which
                // leaves 1 and 1. During a handshake last_heard is still the time of admission, so
                // among equals the oldest handshake goes.
                return entry.handshaking && held(host->addresses.at(entry.address)) >= use.handshakes + 2;
            };
            const std::uint64_t victim = choose_victim(*host, eligible, held);
            if (victim == 0)
                return fail(std::to_string(host->handshakes) +
                            " handshakes are in progress, the most the host serves at once");
            LinkHost::Admission& taken = host->admissions.at(victim);
            drop_victim = std::move(taken.drop);
            AdmittedConnection::uncount(*host, taken);
        }
        // Looked up after the victim is uncounted, since that can erase an entry of `addresses`.
        LinkHost::AddressUse& counted = host->addresses[address];
        ++counted.connections;
        ++counted.handshakes;
        ++host->handshakes;
        number = ++host->next_admission;
        LinkHost::Admission entry;
        entry.address = address;
        entry.last_heard = std::chrono::steady_clock::now();
        host->admissions.emplace(number, std::move(entry));
    }
    if (drop_victim) drop_victim();
    host->open_connections.fetch_add(1);
    return std::make_unique<AdmittedConnection>(host, number);
}

// Lets the connection task wait for its writer; both run on one strand.
struct WriterDone {
    explicit WriterDone(const asio::any_io_executor& strand) : wake(strand) {}
    bool finished = false;
    asio::steady_timer wake;
};

asio::awaitable<void> run_writer_then_signal(std::shared_ptr<LinkSocket> socket, QueueReceiver queue,
                                             std::shared_ptr<WriterDone> done) {
    co_await run_link_host_writer(std::move(socket), std::move(queue));
    // The flag is set before the cancel. A cancel reaches only waits that have begun, so a
    // connection task that comes to wait later must find the flag instead.
    done->finished = true;
    done->wake.cancel();
}

std::string too_big_text(std::size_t limit) {
    return "message larger than the limit of " + std::to_string(limit) + " bytes";
}

// The size an item adds to the inbox: what it will hand out again.
std::uint64_t item_bytes(const InboxItem& item) {
    // The push adds this size and the decision subtracts it, so both must measure alike. Ids, the
    // sender's name and the time are not counted.
    return std::uint64_t{item.dtype.size()} + json::compact_size(item.manifest) + json::compact_size(item.body);
}

}  // namespace

HostLinkState& host_link_state() {
    // One state for the whole process, made at the first call; this is what limits the process to
    // one running host.
    static HostLinkState state;
    return state;
}

// ---- Repeated lines ----

struct RepeatedLines::State : std::enable_shared_from_this<State> {
    State(asio::any_io_executor executor, std::chrono::milliseconds interval)
        : strand(asio::make_strand(executor)), interval(interval) {}

    // Writes what repeated in the interval just ended; lines that did not
    // repeat are forgotten, so their next time is written at once.
    asio::awaitable<void> flush_at_intervals() {
        asio::steady_timer timer(strand);
        for (;;) {
            timer.expires_after(interval);
            co_await timer.async_wait(awaitable_tuple);
            std::vector<std::pair<std::string, std::uint64_t>> repeated;
            {
                std::lock_guard lock(mutex);
                for (auto it = counts.begin(); it != counts.end();) {
                    // A line written once and met twice more stands at 2. The next round logs it
                    // with "2 more" and sets it back to 0, and a round without further repeats
                    // erases it.
                    if (it->second == 0) {
                        it = counts.erase(it);
                        continue;
                    }
                    repeated.emplace_back(it->first, it->second);
                    it->second = 0;
                    ++it;
                }
                // `flushing` is cleared under the mutex that write sets it under. A write
                // therefore either adds its line before this test and keeps the loop going, or
                // finds `flushing` false and starts a new loop.
                if (counts.empty()) {
                    flushing = false;
                    break;
                }
            }
            // Logged from the copy with the mutex released, so writers do not wait for the log.
            for (const auto& [line, count] : repeated)
                log_line(std::string_view(line), " (", count, " more in the last ", duration_text(interval), ")");
        }
    }

    asio::any_io_executor strand;
    std::chrono::milliseconds interval;
    std::mutex mutex;
    std::map<std::string, std::uint64_t> counts;  // lines written this interval, and their repeats since
    bool flushing = false;
};

RepeatedLines::RepeatedLines(asio::any_io_executor executor, std::chrono::milliseconds interval)
    : state_(std::make_shared<State>(std::move(executor), interval)) {}

void RepeatedLines::write(std::string line) {
    bool start_flushing = false;
    {
        std::lock_guard lock(state_->mutex);
        // A new line enters with 0 repeats and is logged below; a line already present is counted
        // and left to the flush.
        auto [entry, first] = state_->counts.try_emplace(line, 0);
        if (!first) {
            ++entry->second;
            return;
        }
        // True just for the write that finds no loop running, so at most one flush loop runs at a
        // time.
        start_flushing = !std::exchange(state_->flushing, true);
    }
    log_line(std::string_view(line));
    // The captured pointer keeps State alive while the loop runs, even if the RepeatedLines object
    // goes first.
    if (start_flushing)
        asio::co_spawn(state_->strand, [state = state_]() { return state->flush_at_intervals(); }, asio::detached);
}

// ---- Hosting ----

asio::awaitable<Result<HostStatus>> start_link_host(std::filesystem::path data_dir, std::string name,
                                                    LinkEventSink event_sink, HostLimits limits) {
    auto executor = co_await asio::this_coro::executor;
    HostLinkState& state = host_link_state();
    // Held until the function ends, so a second start waits for this one and then answers with its
    // status.
    auto lock = co_await state.lock.lock();
    // A running host is left as it is: the name, sink and limits of this call are not applied to
    // it.
    if (state.running) co_return status_of(*state.running);

    std::error_code ignored;
    std::filesystem::create_directories(data_dir, ignored);
    auto identity = load_or_create_identity(node_identity_path(data_dir), node_kind);
    if (!identity) co_return identity.failure();
    const std::filesystem::path known_path = known_devices_path(data_dir);
    auto known = load_known_devices(known_path);
    if (!known) co_return known.failure();

    auto host = std::make_shared<LinkHost>(std::move(*identity));
    host->name = std::move(name);
    host->event_sink = std::move(event_sink);
    host->limits = limits;
    host->known = std::move(*known);
    host->known_path = known_path;
    host->executor = executor;
    host->log = std::make_shared<RepeatedLines>(executor, limits.log_interval);

    tcp::acceptor listener(asio::make_strand(executor));
    boost::system::error_code ec;
    // `ec` carries the first failure past the remaining steps to the one check after them.
    listener.open(tcp::v4(), ec);
    // A restart right after a stop must not wait for old connections' TIME_WAIT.
    if (!ec) listener.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) listener.bind(tcp::endpoint(asio::ip::address_v4::any(), link_port), ec);
    if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
    // Nothing has been spawned and state.running is still empty here, so a failed start leaves no
    // half-running host behind.
    if (ec) co_return fail("cannot bind ws port " + std::to_string(link_port) + ": " + ec.message());

    DiscoveryReply reply{std::string(discovery_magic), host->identity.id, link_port, new_uuid_v4(), host->name};
    LinkTask responder = spawn_link_task(asio::make_strand(executor), run_discovery_responder(std::move(reply)));
    // Taken before the acceptor is moved into the loop's coroutine; the loop then runs on the
    // acceptor's own strand.
    auto listener_strand = listener.get_executor();
    LinkTask accept_loop = spawn_link_task(listener_strand, run_link_accept_loop(std::move(listener), host));

    state.running = RunningHost{host->identity.id, host, {responder, accept_loop}};
    HostStatus status;
    status.running = true;
    status.node_id = host->identity.id;
    status.name = host->name;
    co_return status;
}

asio::awaitable<void> stop_link_host() {
    HostLinkState& state = host_link_state();
    auto lock = co_await state.lock.lock();
    if (!state.running) co_return;
    // The local copy keeps the host alive until the stop is complete, although the state has
    // already forgotten it.
    RunningHost running = std::move(*state.running);
    state.running.reset();
    {
        std::lock_guard connections_lock(running.host->connections_mutex);
        // Sessions are asked to close through their queues. Their tasks are detached and hold the
        // host by their own pointers, so they are not waited for.
        for (auto& [device_id, connection] : running.host->connections)
            (void)connection.outgoing.put(OutgoingMessage::close_message());
    }
    for (const LinkTask& task : running.tasks) task.abort();
    // The accept loop owns the acceptor and with it the port. Waiting here, with the state's lock
    // still held, makes a following start bind after the loop has ended.
    for (const LinkTask& task : running.tasks) co_await task.wait();
}

asio::awaitable<HostStatus> link_host_status() {
    HostLinkState& state = host_link_state();
    auto lock = co_await state.lock.lock();
    if (!state.running) co_return HostStatus{};
    co_return status_of(*state.running);
}

asio::awaitable<std::vector<InboxItem>> link_host_inbox() {
    HostLinkState& state = host_link_state();
    auto lock = co_await state.lock.lock();
    if (!state.running) co_return std::vector<InboxItem>{};
    // The answer is a copy made under the inbox lock, as connection tasks may push to the inbox at
    // the same time.
    std::lock_guard inbox_lock(state.running->host->inbox_mutex);
    co_return state.running->host->inbox;
}

asio::awaitable<Result<InboxItem>> decide_inbox_item(std::string message_id, std::string decision,
                                                     std::optional<std::string> note, KeepDecidedItem keep) {
    HostLinkState& state = host_link_state();
    auto lock = co_await state.lock.lock();
    if (!state.running) co_return fail("host not running");
    LinkHost& host = *state.running->host;
    // The search runs twice. Pushes may grow the inbox while its lock is released, and an iterator
    // kept from the first search might not survive that.
    auto find_item = [&] {
        return std::find_if(host.inbox.begin(), host.inbox.end(),
                            [&](const InboxItem& candidate) { return candidate.message_id == message_id; });
    };
    std::optional<InboxItem> item;
    PublicJwk device_key;
    {
        std::lock_guard inbox_lock(host.inbox_mutex);
        if (auto found = find_item(); found != host.inbox.end()) item = *found;
        // The key is copied now because the share that holds it is erased below when this was the
        // device's last waiting item.
        if (auto share = host.inbox_shares.find(item ? item->from : std::string()); share != host.inbox_shares.end())
            device_key = share->second.public_jwk;
    }
    if (!item) co_return fail("review not found (already handled?)");
    // Only decisions take items out, and they hold the host state's lock, so
    // the item is still there afterwards.
    if (keep)
        if (auto kept = keep(*item); !kept) co_return kept.failure();
    {
        // The item leaves the inbox after `keep` has succeeded, so a failed keep leaves it waiting
        // to be decided again. The inbox lock is not held while `keep` runs, so pushes go on
        // meanwhile.
        std::lock_guard inbox_lock(host.inbox_mutex);
        if (auto found = find_item(); found != host.inbox.end()) {
            host.inbox.erase(found);
            const std::uint64_t size = item_bytes(*item);
            // Stops at 0, as an unsigned count would otherwise wrap round to a huge one and block
            // further pushes.
            host.inbox_bytes = host.inbox_bytes > size ? host.inbox_bytes - size : 0;
            // Looked up by message id and not by whether the device is known now: it may have been
            // approved since this item was counted as a stranger's.
            if (auto unknown = host.unknown_items.find(message_id); unknown != host.unknown_items.end()) {
                host.unknown_inbox_bytes -= std::min(host.unknown_inbox_bytes, unknown->second);
                host.unknown_items.erase(unknown);
            }
            if (auto share = host.inbox_shares.find(item->from); share != host.inbox_shares.end()) {
                share->second.bytes = share->second.bytes > size ? share->second.bytes - size : 0;
                if (--share->second.items == 0) host.inbox_shares.erase(share);
            }
        }
    }

    // An approval is the supervisor's word that the device is the unit's:
    // from now on the host keeps room for it. A return trusts nobody (junk
    // from throwaway keys is returned, and they must stay strangers) and
    // leaves a device known before as it was. The decision stands even when
    // the file cannot be written; the device is then known until the host
    // stops.
    std::optional<KnownDevices> changed;
    if (decision == approve_decision) {
        std::lock_guard known_lock(host.known_mutex);
        // The list is copied under the lock and written to disk outside it. Decisions follow one
        // another under the state's lock, so two saves from here do not overlap.
        if (remember_known_device(host.known, KnownDevice{item->from, device_key})) changed = host.known;
    }
    if (changed)
        if (auto saved = save_known_devices(host.known_path, *changed); !saved)
            log_line(log_prefix, "cannot write the known devices to ", host.known_path.string(), ": ", saved.error());

    AppEvent event;
    event.kind = "decision";
    event.from = state.running->node_id;
    event.message_id = message_id;
    event.dtype = item->dtype;
    event.decision = std::move(decision);
    event.note = std::move(note);
    {
        std::lock_guard connections_lock(host.connections_mutex);
        auto found = host.connections.find(item->from);
        // A device that is not connected gets no event. The decision stands all the same, which is
        // why the result of sending is ignored.
        if (found != host.connections.end()) (void)send_event_to_sender(found->second, event);
    }
    co_return std::move(*item);
}

bool send_event_to_sender(const HostConnection& connection, const AppEvent& event) {
    // The key belongs to this one session, so an event has to be sealed anew for the connection it
    // goes out on.
    auto sealed = seal_app_event(connection.session_key, event);
    if (!sealed) return false;
    const PutResult put = connection.outgoing.put(
        OutgoingMessage::text_message(new_secure_frame(std::string(event_frame_type), std::move(*sealed)).to_text()));
    // A full queue costs the event and leaves a line in the log; the other failures answer false
    // without one.
    if (put == PutResult::full)
        log_line(log_prefix, "event for ", connection.name, " dropped: outgoing queue full");
    return put == PutResult::queued;
}

// ---- Tasks ----

namespace {

// Declared ahead because serve_connection calls it before its definition. `admitted` is null for a
// connection that is outside the caps.
asio::awaitable<Status> handle_connection(tcp::socket stream, std::shared_ptr<LinkHost> host,
                                          AdmittedConnection* admitted);

asio::awaitable<void> serve_connection(tcp::socket stream, std::shared_ptr<LinkHost> host,
                                       AdmittedConnection* admitted) {
    Status ended = fail("connection task failed unexpectedly");
    // The accept loop spawns this task detached, which discards exceptions; without the catch a
    // task that threw would end with no line in the log.
    try {
        ended = co_await handle_connection(std::move(stream), host, admitted);
    } catch (const std::exception& e) {
        ended = fail(std::string("connection task failed unexpectedly: ") + e.what());
    }
    // A session that simply ended returns a good Status and is not logged.
    if (!ended) note(*host, "connection ended: " + ended.error());
}

asio::awaitable<void> serve_admitted(tcp::socket stream, std::shared_ptr<LinkHost> host,
                                     std::unique_ptr<AdmittedConnection> admitted) {
    // This coroutine owns the admission and lends out a plain pointer. The place is given back
    // when serve_connection has returned, which for a session is after its writer has finished.
    co_await serve_connection(std::move(stream), std::move(host), admitted.get());
}

}  // namespace

asio::awaitable<void> run_link_accept_loop(tcp::acceptor listener, std::shared_ptr<LinkHost> host) {
    for (;;) {
        // Each connection gets its own strand: its reader and writer take turns on it, while
        // different connections may run side by side.
        auto connection_strand = asio::make_strand(host->executor);
        auto [ec, stream] = co_await listener.async_accept(connection_strand, awaitable_tuple);
        // Tested before `ec`: stopping the host also ends the pending accept with an error, which
        // would otherwise be logged as a failed accept.
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) co_return;
        if (ec) {
            log_line(log_prefix, "accept failed: ", ec.message());
            co_return;
        }
        boost::system::error_code peer_error;
        const tcp::endpoint peer = stream.remote_endpoint(peer_error);
        if (peer_error) continue;  // already gone
        // The caps are applied before anything is read from the peer, so a refused connection
        // costs no handshake and no key work.
        auto admitted = admit(host, peer.address().to_string());
        if (!admitted) {
            note(*host, "connection refused: " + admitted.error());
            boost::system::error_code ignored;
            stream.close(ignored);
            continue;
        }
        // Read before the call below, which moves the socket away; the order in which a call's
        // arguments are evaluated is not fixed.
        auto strand = stream.get_executor();
        asio::co_spawn(strand, serve_admitted(std::move(stream), host, std::move(*admitted)), asio::detached);
    }
}

asio::awaitable<void> run_link_host_writer(std::shared_ptr<LinkSocket> socket, QueueReceiver queue) {
    co_await detail::run_socket_writer(std::move(socket), std::move(queue));
}

asio::awaitable<void> serve_link_connection(tcp::socket stream, std::shared_ptr<LinkHost> host) {
    // Without an admission the connection is not counted for the caps, displaces nobody and cannot
    // be chosen to make room.
    co_await serve_connection(std::move(stream), std::move(host), nullptr);
}

// ---- One connection ----

namespace {

// What a session needs from its handshake. device_key is the key the device proved it holds;
// pushes look it up among the known devices and an approval records it.
struct Authenticated {
    std::string device_id;
    std::string name;
    SessionKey session_key;
    PublicJwk device_key;
};

// The eight checks of the Auth, in order; the first failing names the reason.
Result<Authenticated, std::string_view> check_auth(const Auth& auth, const EphemeralKey& own,
                                                   const std::string& challenge) {
    namespace reason = auth_fail_reason;
    if (auth.v != link_protocol_version) return fail(reason::bad_protocol_version);
    if (auth.role != "handler" && auth.role != "investigator") return fail(reason::role_not_permitted);
    // The id must be the one that follows from the key, so a device cannot claim another's id with
    // a key of its own.
    if (key_id_from_jwk(auth.device_pub_jwk, device_kind) != auth.device_id) return fail(reason::device_id_mismatch);
    auto device_key = public_key_from_jwk(auth.device_pub_jwk);
    if (!device_key) return fail(reason::bad_device_key);
    // The signed text covers this connection's challenge and both ephemeral keys, so a signature
    // taken from another connection does not verify here.
    const std::string proof =
        device_proof_text(challenge, own.public_jwk, auth.client_eph_jwk, auth.device_id, auth.role);
    if (!verify_text_signature(*device_key, proof, auth.sig)) return fail(reason::bad_device_signature);
    auto client_ephemeral = public_key_from_jwk(auth.client_eph_jwk);
    if (!client_ephemeral) return fail(reason::bad_client_ephemeral);
    // The key comes from both ephemeral keys and the challenge. That `enc` opens under it shows
    // that the client holds the secret of the ephemeral key it sent.
    SessionKey session_key = derive_session_key(own.secret, *client_ephemeral, challenge);
    auto payload = open_device_identity(session_key, auth.enc);
    if (!payload) return fail(reason::cannot_decrypt_identity);
    if (!constant_time_equal(payload->nonce, challenge)) return fail(reason::nonce_mismatch);
    // The name reaches the supervisor's page and the host's log.
    return Authenticated{auth.device_id, peer_text(payload->name), session_key, auth.device_pub_jwk};
}

// Hello, Auth and the answer, all within the handshake limit.
asio::awaitable<Result<Authenticated>> handshake(LinkSocket& socket, LinkHost& host, AdmittedConnection* admitted) {
    if (auto accepted = co_await socket.accept(); !accepted) {
        // A timeout gets the same text here as while waiting for the Auth, so that repeats of it
        // fall on one log line.
        if (accepted.error() == "timed out") co_return fail(handshake_timed_out);
        co_return fail("ws accept failed: " + accepted.error());
    }

    // The ephemeral key and the challenge are made anew for each connection, so no two sessions
    // share a key.
    EphemeralKey own = generate_ephemeral_key();
    const std::string challenge = random_challenge_hex();
    Hello hello{std::string(hello_type),
                host.identity.id,
                host.identity.public_jwk,
                own.public_jwk,
                sign_text_hex(host.identity.signing_key, node_proof_text(challenge, own.public_jwk)),
                challenge};
    const std::string hello_text = hello.to_text();
    if (auto sent = co_await socket.write_text(hello_text); !sent) co_return fail("send hello failed: " + sent.error());

    // Control frames are reported for this one read: one that comes in place of the Auth fails the
    // handshake as Kind::control.
    socket.report_control_frames(true);
    ReceivedMessage message = co_await socket.read();
    socket.report_control_frames(false);
    switch (message.kind) {
        case Kind::text: break;
        case Kind::ended: co_return fail("stream closed before auth");
        case Kind::failed: co_return fail("ws read failed: " + message.text);
        case Kind::timed_out: co_return fail(handshake_timed_out);
        case Kind::too_big: co_return fail("auth " + too_big_text(host.limits.max_auth_message_bytes));
        case Kind::binary:
        case Kind::control:
        case Kind::close: co_return fail("expected text auth");
    }
    auto auth = Auth::from_text(message.text);
    if (!auth) co_return fail("bad auth json: " + auth.error());

    auto checked = check_auth(*auth, own, challenge);
    if (!checked) {
        // The peer and the log get the same reason. Whether the refusal could be sent makes no
        // difference, as the handshake has failed either way.
        const std::string reason(checked.error());
        const std::string refusal = AuthFail{std::string(auth_fail_type), reason}.to_text();
        (void)co_await socket.write_text(refusal);
        co_return fail("auth-fail: " + reason);
    }

    // Only a session that has its place hears auth-ok: one refused here is
    // dropped as any failed handshake is.
    if (admitted) {
        // The known devices are asked under their own lock, which is released before
        // become_session takes the admission lock.
        bool known = false;
        {
            std::lock_guard lock(host.known_mutex);
            known = host.known.contains(auth->device_id, auth->device_pub_jwk);
        }
        auto placed = admitted->become_session(known, auth->device_id);
        if (!placed) co_return placed.failure();
        if (*placed) note(host, std::move(**placed));
    }

    auto sealed = seal_session_info(checked->session_key, SessionInfo{host.identity.id, auth->role, auth->device_id, {}});
    if (!sealed) co_return sealed.failure();
    const std::string auth_ok = new_secure_frame(std::string(auth_ok_type), std::move(*sealed)).to_text();
    // Written straight to the socket: the writer has not been started and the connection is not
    // yet in the host's table, so no event can get ahead of auth-ok.
    if (auto sent = co_await socket.write_text(auth_ok); !sent) co_return fail("send auth-ok failed: " + sent.error());
    co_return std::move(*checked);
}

}  // namespace

asio::awaitable<Status> handle_link_connection(tcp::socket stream, std::shared_ptr<LinkHost> host) {
    co_return co_await handle_connection(std::move(stream), std::move(host), nullptr);
}

namespace {

asio::awaitable<Status> handle_connection(tcp::socket stream, std::shared_ptr<LinkHost> host,
                                          AdmittedConnection* admitted) {
    auto strand = stream.get_executor();
    std::shared_ptr<LinkSocket> socket = LinkSocket::adopt(std::move(stream));
    // Until the peer has proved itself, its messages are held to the Auth's size limit and one
    // deadline runs over the whole handshake, from the WebSocket accept to auth-ok.
    socket->set_read_limit(host->limits.max_auth_message_bytes);
    socket->expire_after(host->limits.handshake_limit);
    // The drop is called from another connection's task, so it posts to this connection's strand
    // instead of touching the socket directly. The weak pointer keeps the stored callback from
    // holding the socket alive; if the socket is gone by then, nothing happens.
    if (admitted)
        admitted->set_drop([strand, weak = std::weak_ptr<LinkSocket>(socket)] {
            asio::post(strand, [weak] {
                if (auto alive = weak.lock()) alive->drop();
            });
        });
    auto authenticated = co_await handshake(*socket, *host, admitted);
    if (!authenticated) {
        if (admitted) admitted->handshake_failed();
        socket->drop();
        co_return authenticated.failure();
    }
    // The handshake's deadline must go before the session starts, or it would end a healthy
    // session. The idle and close limits take its place.
    socket->never_expire();
    socket->set_read_limit(host->limits.max_session_message_bytes);
    socket->set_session_limits(host->limits.session_idle_limit, host->limits.close_limit);
    const std::string device_id = authenticated->device_id;
    const std::string name = authenticated->name;
    const SessionKey session_key = authenticated->session_key;
    const PublicJwk device_key = authenticated->device_key;

    auto queue = make_message_queue(strand, host->limits.max_queued_messages);
    QueueSender outgoing = queue.sender;
    auto writer_done = std::make_shared<WriterDone>(strand);
    // Spawned before the connection enters the table, so that whatever other tasks put into the
    // queue has a writer to take it.
    asio::co_spawn(strand, run_writer_then_signal(socket, std::move(queue.receiver), writer_done), asio::detached);
    const std::uint64_t serial = host->next_serial.fetch_add(1) + 1;
    {
        std::lock_guard lock(host->connections_mutex);
        // A device that connects again replaces its entry here, while its older connection may
        // still be running.
        host->connections[device_id] = HostConnection{name, session_key, outgoing, serial};
    }

    Status ended;
    ReplayWindow accepted;
    // A `continue` inside the switch goes on with this loop, which then tests `serving`. Cases
    // that clear it therefore leave through the clean-up below instead of returning past it.
    for (bool serving = true; serving;) {
        ReceivedInPlace message = co_await socket->read_in_place();
        // Text counts as a sign of life when a session has to make room; binary and control frames
        // do not.
        if (admitted && message.kind == Kind::text) admitted->heard();
        switch (message.kind) {
            case Kind::text: break;
            case Kind::binary:
            case Kind::control: continue;
            case Kind::too_big:
                ended = fail(too_big_text(host->limits.max_session_message_bytes));
                serving = false;
                continue;
            case Kind::timed_out:
                ended = fail("session of " + device_id + " idle: nothing came for " +
                             duration_text(host->limits.session_idle_limit));
                serving = false;
                continue;
            // The peer closed, the stream ended or the read failed: `ended` stays good and no line
            // is logged.
            default: serving = false; continue;
        }
        // The frame's texts view the message, so both have to be used up before the next read.
        auto frame = ReceivedFrame::from_text(message.text);
        if (!frame || frame->t() != rpc_frame_type) continue;
        // A copy of a request already served is not served again.
        if (accepted.seen(frame->iv())) {
            note(*host, "request from " + device_id + " refused: a copy of one this session has already taken");
            continue;
        }
        auto request = open_rpc_request(session_key, frame->envelope());
        if (!request) continue;
        // Remembered after the frame has opened under the session key, so frames that do not open
        // take no room in the window.
        accepted.remember(frame->iv());
        // The sender's id and key come from the handshake and not from the request, so a device
        // cannot push under another's id.
        RpcResponse response = handle_host_rpc(*host, device_id, name, device_key, std::move(*request));
        auto sealed = seal_rpc_response(session_key, response);
        if (!sealed) continue;
        const PutResult put = outgoing.put(OutgoingMessage::text_message(
            new_secure_frame(std::string(rpc_response_frame_type), std::move(*sealed)).to_text()));
        // A peer that sends requests without reading the replies would pile them up here;
        // max_queued_messages bounds that, and reaching it ends the session.
        if (put == PutResult::full) {
            ended = fail("outgoing queue full: the peer is not reading its replies");
            serving = false;
        }
    }

    {
        std::lock_guard lock(host->connections_mutex);
        auto found = host->connections.find(device_id);
        // Session 4 of a device may end after the device has come back as session 5. The entry
        // then bears serial 5 and must stay, or decisions would no longer reach the device.
        if (found != host->connections.end() && found->second.serial == serial) host->connections.erase(found);
    }
    // When a full queue ended the session, the close message may find no room either; dropping the
    // socket is then what lets the writer end.
    if (outgoing.put(OutgoingMessage::close_message()) == PutResult::full) socket->drop();
    // The table's entry is gone or belongs to a newer session, so after this neither the table nor
    // this task holds a sender for the queue.
    outgoing = QueueSender();
    while (!writer_done->finished) {
        // With no expiry of its own, the wait ends by the writer's cancel. The flag is tested
        // again after each wake-up, and the shared strand keeps the writer from finishing between
        // the test and the wait.
        writer_done->wake.expires_at(asio::steady_timer::time_point::max());
        co_await writer_done->wake.async_wait(awaitable_tuple);
    }
    co_return ended;
}

}  // namespace

RpcResponse handle_host_rpc(LinkHost& host, const std::string& device_id, const std::string& name,
                            const PublicJwk& device_key, RpcRequest request) {
    RpcResponse response;
    response.id = request.id;
    // Push is the one kind served. Another kind gets an error as its reply, and the session goes
    // on.
    if (request.kind != push_rpc_kind) {
        response.error = "unknown rpc: " + request.kind;
        return response;
    }
    auto push = PushRequest::from_value(std::move(request.payload));
    if (!push) {
        response.error = "bad push payload: " + push.error();
        return response;
    }
    InboxItem item{new_uuid_v4(),        device_id,           name, std::move(push->dtype), std::move(push->manifest),
                   std::move(push->body), format_rfc3339(system_now())};
    const std::uint64_t size = item_bytes(item);
    // The page's copy of the item is made before the inbox takes the item over.
    AppEvent event;
    event.kind = "push";
    event.from = device_id;
    event.message_id = item.message_id;
    event.dtype = item.dtype;
    event.manifest = item.manifest;
    event.body = item.body;
    bool known = false;
    {
        // Asked anew for each push, so an approval given during the session counts from the next
        // push on.
        std::lock_guard lock(host.known_mutex);
        known = host.known.contains(device_id, device_key);
    }
    {
        const HostLimits& limits = host.limits;
        std::lock_guard lock(host.inbox_mutex);
        auto share = host.inbox_shares.find(device_id);
        const LinkHost::DeviceShare held = share == host.inbox_shares.end() ? LinkHost::DeviceShare{} : share->second;
        // The first cap reached gives the answer: the device's own share, then the whole inbox,
        // then the part open to strangers, which does not bind known devices. With a byte cap of
        // 100 and 90 held, a document of 10 is taken (100 is not above 100) and one of 11 is
        // refused. Item caps refuse once the count has reached them.
        if (held.items >= limits.max_inbox_items_per_device || held.bytes + size > limits.max_inbox_bytes_per_device) {
            response.error = "inbox full: " + std::to_string(held.items) +
                             " documents from this device are waiting for a decision";
        } else if (host.inbox.size() >= limits.max_inbox_items || host.inbox_bytes + size > limits.max_inbox_bytes) {
            response.error = "inbox full: " + std::to_string(host.inbox.size()) +
                             " documents are waiting for a decision";
        } else if (!known && (host.unknown_items.size() >= limits.max_unknown_inbox_items ||
                              host.unknown_inbox_bytes + size > limits.max_unknown_inbox_bytes)) {
            response.error = "inbox full: " + std::to_string(host.unknown_items.size()) +
                             " documents from devices not yet known are waiting for a decision";
        } else {
            if (!known) {
                // The size is stored with the id, so that the decision can take off the same
                // amount even if the device has become known by then.
                host.unknown_items.emplace(item.message_id, size);
                host.unknown_inbox_bytes += size;
            }
            host.inbox.push_back(std::move(item));
            host.inbox_bytes += size;
            LinkHost::DeviceShare& grown = host.inbox_shares[device_id];
            grown.items += 1;
            grown.bytes += size;
            // Kept for decide_inbox_item, which needs the key of an approved device even when that
            // device is no longer connected.
            grown.public_jwk = device_key;
        }
    }
    if (response.error) {
        note(host, "push from " + device_id + " refused: " + *response.error);
        return response;
    }

    // Emitted after the item is in the inbox and the lock is released, so the page can ask for a
    // decision as soon as it hears of the document.
    emit_link_event(host.event_sink, event);

    response.ok = true;
    // The decision event later carries this same message id, by which the client can match it to
    // its push.
    response.result = PushAck{true, *event.message_id}.to_json_value();
    return response;
}

}  // namespace halvern::link
