// The supervisor link between two real programs: a supervisor's halvern-headless
// hosting and a handler's connecting to it, each with its own data folder. The
// whole test process, and so both programs, live in a network namespace of
// their own with only loopback, so the fixed port and any broadcast stay there.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <atomic>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "base/base64.hpp"
#include "headless_process.hpp"
#include "link/crypto.hpp"
#include "link/handshake_messages.hpp"
#include "link/identity.hpp"
#include "link/session_messages.hpp"
#include "link/websocket.hpp"
#include "testing/files.hpp"
#include "testing/network_namespace.hpp"

namespace halvern::headless {
namespace {

// Initialised before main, so the namespace is entered before gtest runs a test; the programs that
// SetUp starts later inherit it from this process. SetUp hands the result to the macro that checks
// it.
const std::string private_network = halvern::testing::enter_private_network();

// The port is the one the host itself binds. HostStartFailsWhileThePortIsHeld holds the same
// number and expects it in the error text, so the two must change together.
constexpr const char* host_url = "ws://127.0.0.1:7071";

// Most checks compare whole answers in this form, so a changed key order, an extra key or a null
// in place of a missing key fails them as well as a wrong value.
std::string compact(const json::Value& value) { return json::to_compact(value); }

// The payload of the next event of that name after the first `seen`, as text.
std::string event_text(Headless& app, const std::string& name, std::size_t seen = 0) {
    // With `seen` at 2 this waits for the third event of that name. An event that does not come
    // turns into a text that no expected JSON equals, so the caller's comparison fails and names
    // the event.
    std::optional<json::Value> payload = app.wait_event(name, seen);
    return payload ? compact(*payload) : "<no " + name + " event>";
}

// A handler machine's month as its page sends it: every one of the 28 figures.
json::Value month_metrics(int patrol_searches, double patrol_efficiency, int alerts, double alert_accuracy) {
    json::Object metrics;
    const char* counts[] = {"total_tracks", "total_detections", "total_deployments", "total_locates",
                            "total_apprehensions", "total_surrenders", "total_guard_and_bark", "total_contraband",
                            "total_arrests", "total_citations", "total_cases_taken", "total_vehicles_towed",
                            "total_protection", "detection_business", "detection_residence", "detection_vehicle",
                            "total_training_minutes", "patrol_tracking_deployments", "detection_callouts",
                            "total_searches"};
    // A test compares the stored metrics text with the text of this object, so the order of the
    // appends matters, not just the keys and values.
    metrics.append("total_patrol_searches", patrol_searches);
    // These twenty counts are all 2. Together with the two other counts and the six rates they
    // make the 28.
    for (const char* key : counts) metrics.append(key, 2);
    metrics.append("total_alerts", alerts);
    metrics.append("success_rate", 50.0);
    metrics.append("detection_accuracy", 50.0);
    metrics.append("patrol_efficiency", patrol_efficiency);
    metrics.append("patrol_success_rate", 50.0);
    metrics.append("contraband_hit_rate", 50.0);
    metrics.append("alert_accuracy", alert_accuracy);
    return metrics;
}

class SupervisorLink : public ::testing::Test {
protected:
    void SetUp() override {
        // Checked before either program starts: the host listens on a fixed port, which must not
        // be opened on the machine's real network.
        HALVERN_REQUIRE_PRIVATE_NETWORK(private_network);
        host.emplace(supervisor_home.path());
        client.emplace(handler_home.path());
    }

    // Returns the status the host answers with, which holds the node id that the tests compare
    // against.
    json::Value start_host(const std::string& name = "Sgt. Lee") {
        return host->ok("supervisor_link_host_start", json::Object{{"name", name}});
    }
    // The url is a JSON value rather than a string, so that a test can also pass null, which asks
    // the handler to look for a host itself.
    json::Value connect_args(const json::Value& url = host_url) {
        return json::Object{{"url", url}, {"name", "Dana"}, {"badge", "K-12"}, {"unit", "North"}};
    }
    json::Value connect() { return client->ok("supervisor_link_connect", connect_args()); }
    // Uses call and not ok, so a refused push does not fail the test here: the whole answer comes
    // back and the caller looks for its "ok" or its "err".
    json::Value push(const std::string& dtype, const json::Value& body) {
        return client->call("supervisor_link_push",
                            json::Object{{"dtype", dtype}, {"manifest", json::Object{{"title", "March"}}}, {"body", body}});
    }
    // Waits (20 s at most) until the host counts this many connected senders.
    bool host_has_senders(std::uint64_t count) {
        // The host counts a sender in its own time, which may be after the handler has had its
        // answer. A single look at the status could therefore see the old count, hence up to 200
        // looks, 100 ms apart.
        for (int i = 0; i < 200; ++i) {
            json::Value status = host->ok("supervisor_link_host_status");
            if (status.find("connectedSenders")->as_u64() == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    json::Value inbox() { return host->ok("supervisor_link_host_inbox"); }

    // The folders are declared before the programs and so are destroyed after them: each program
    // has been torn down by the time its folder goes.
    TempHome supervisor_home{"halvern-link-host"};
    TempHome handler_home{"halvern-link-client"};
    // Optional because the programs must not start with the fixture's construction, but in SetUp
    // once the network has been checked.
    std::optional<Headless> host;
    std::optional<Headless> client;
};

TEST_F(SupervisorLink, ConnectStatusAndDisconnectTellThePage) {
    // Before the first connect even the device id is null. Once a connect has succeeded the id
    // stays in the status, also while disconnected, as the checks further down show.
    EXPECT_EQ(compact(client->ok("supervisor_link_status")), R"({"connected":false,"nodeId":null,"deviceId":null})");
    EXPECT_EQ(compact(host->ok("supervisor_link_host_status")),
              R"({"running":false,"nodeId":null,"name":null,"pendingCount":0,"connectedSenders":0})");

    json::Value started = start_host();
    const std::string node_id = text_of(started, "nodeId");
    // rfind with position 0 can match nowhere but at the start, so a result of 0 means that the
    // text begins with the prefix.
    EXPECT_EQ(node_id.rfind("NODE-", 0), 0u) << node_id;
    EXPECT_EQ(compact(started), R"({"running":true,"nodeId":")" + node_id +
                                    R"(","name":"Sgt. Lee","pendingCount":0,"connectedSenders":0})");
    // The first state event of the host. Later checks pass the number of state events already
    // accounted for, so adding a start or stop in between shifts those numbers.
    EXPECT_EQ(event_text(*host, "supervisor-link:state"), R"({"hosting":true,"nodeId":")" + node_id + "\"}");

    // The address as the page may give it, with blanks around it.
    json::Value session = client->ok("supervisor_link_connect", connect_args("  ws://127.0.0.1:7071 \t"));
    const std::string device_id = text_of(session, "deviceId");
    EXPECT_EQ(device_id.rfind("DEV-", 0), 0u) << device_id;
    EXPECT_EQ(compact(session), R"({"nodeId":")" + node_id + R"(","role":"handler","deviceId":")" + device_id +
                                    R"(","granted":[]})");
    EXPECT_EQ(event_text(*client, "supervisor-link:state"),
              R"({"connected":true,"nodeId":")" + node_id + "\"}");
    EXPECT_EQ(compact(client->ok("supervisor_link_status")),
              R"({"connected":true,"nodeId":")" + node_id + R"(","deviceId":")" + device_id + "\"}");
    // The command answers with a bare string. It is wrapped in an object here because text_of
    // reads a member by its key.
    EXPECT_EQ(text_of(json::Object{{"id", client->ok("supervisor_link_device_id")}}, "id"), device_id);
    EXPECT_TRUE(host_has_senders(1));

    // A connect that fails has closed the session before it: the old node
    // id stays, unconnected.
    EXPECT_NE(client->err("supervisor_link_connect", connect_args("ws://127.0.0.1:7990")), "");
    // Compare this with the status after a disconnect below, where the node id is null: a failed
    // connect keeps the id, an explicit disconnect clears it.
    EXPECT_EQ(compact(client->ok("supervisor_link_status")),
              R"({"connected":false,"nodeId":")" + node_id + R"(","deviceId":")" + device_id + "\"}");
    EXPECT_TRUE(host_has_senders(0));
    // This is the second state event on the handler's side. The failed connect before it added
    // none, which the count of 2 at the disconnect below relies on.
    connect();
    EXPECT_TRUE(host_has_senders(1));

    // A second start keeps the running host and its name.
    json::Value again = start_host("Another name");
    EXPECT_EQ(text_of(again, "name"), "Sgt. Lee");
    EXPECT_EQ(again.find("connectedSenders")->as_u64(), 1u);
    // Starting a host that already runs still sends a state event, the second one, with the same
    // content as the first.
    EXPECT_EQ(event_text(*host, "supervisor-link:state", 1),
              R"({"hosting":true,"nodeId":")" + node_id + "\"}");

    EXPECT_TRUE(client->ok("supervisor_link_disconnect").is_null());
    // Two events are skipped, one for each connect that succeeded. The third must be the
    // disconnect.
    EXPECT_EQ(event_text(*client, "supervisor-link:state", 2), R"({"connected":false})");
    EXPECT_EQ(compact(client->ok("supervisor_link_status")),
              R"({"connected":false,"nodeId":null,"deviceId":")" + device_id + "\"}");
    EXPECT_TRUE(host_has_senders(0));
    // Without a session, too.
    EXPECT_TRUE(client->ok("supervisor_link_disconnect").is_null());
    EXPECT_EQ(event_text(*client, "supervisor-link:state", 3), R"({"connected":false})");

    EXPECT_TRUE(host->ok("supervisor_link_host_stop").is_null());
    // The two starts gave the host's first two state events, so the stop is the third.
    EXPECT_EQ(event_text(*host, "supervisor-link:state", 2), R"({"hosting":false})");
    EXPECT_EQ(host->ok("supervisor_link_host_status").find("running")->as_bool(), false);
    // The node keeps its identity across starts.
    EXPECT_EQ(text_of(start_host(), "nodeId"), node_id);
}

TEST_F(SupervisorLink, HostStartFailsWhileThePortIsHeld) {
    // The fixture's host program is already running but has not opened its port yet; it does that
    // on the start command. So a socket of the test process can take the port first.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(held, 0);
    const int reuse = 1;  // past the TIME_WAIT of an earlier test's connections
    ASSERT_EQ(::setsockopt(held, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse), 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(7071);
    // Bound to all local addresses, so it collides with the host's bind whichever address the host
    // chooses.
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The listen is needed. On Linux two sockets that both set SO_REUSEADDR may bind the same port
    // as long as neither listens, so a merely bound socket might not stop the host.
    ASSERT_EQ(::listen(held, 4), 0);
    std::string error = host->err("supervisor_link_host_start", json::Object{{"name", "Sgt. Lee"}});
    // Just the start is compared, because the system's own error text follows the colon.
    EXPECT_EQ(error.rfind("cannot bind ws port 7071: ", 0), 0u) << error;
    EXPECT_EQ(host->ok("supervisor_link_host_status").find("running")->as_bool(), false);
    ::close(held);
}

TEST_F(SupervisorLink, PushesReachTheInboxAndDecisionsComeBack) {
    // A handler that has never connected answers "not connected". One whose session has ended
    // under it answers "session closed", which the timeout test checks.
    EXPECT_EQ(push("training-cert-approval", json::Object{}).find("err")->as_string(), "not connected");
    const std::string node_id = text_of(start_host(), "nodeId");
    const std::string device_id = text_of(connect(), "deviceId");

    // Two pushes in flight at once over the one session.
    const json::Value manifest = json::Object{{"title", "March"}};
    // send returns the id of the request without waiting for the answer, so the second push goes
    // out before the first answer is collected by its id below.
    std::string first = client->send("supervisor_link_push", json::Object{{"dtype", "training-cert-approval"},
                                                                           {"manifest", manifest},
                                                                           {"body", json::Object{{"n", 1}}}});
    std::string second = client->send("supervisor_link_push", json::Object{{"dtype", "training-cert-approval"},
                                                                            {"manifest", manifest},
                                                                            {"body", json::Object{{"n", 2}}}});
    json::Value first_ack = *client->answer(first).find("ok");
    json::Value second_ack = *client->answer(second).find("ok");
    EXPECT_TRUE(first_ack.find("delivered")->as_bool());
    EXPECT_TRUE(second_ack.find("delivered")->as_bool());
    EXPECT_NE(text_of(first_ack, "messageId"), text_of(second_ack, "messageId"));

    json::Value items = inbox();
    // Fatal on purpose: the code below indexes the first two items.
    ASSERT_EQ(items.as_array().size(), 2u);
    for (const json::Value& item : items.as_array()) {
        EXPECT_EQ(text_of(item, "from"), device_id);
        EXPECT_EQ(text_of(item, "fromName"), "Dana");
        EXPECT_EQ(compact(*item.find("manifest")), compact(manifest));
    }
    // With one event already seen this waits for the second, so both payloads are there to be
    // indexed afterwards.
    ASSERT_TRUE(host->wait_event("supervisor-link:event", 1));
    std::vector<json::Value> pushed = host->payloads("supervisor-link:event");
    // The push events must come in the same order as the items in the inbox, since the two lists
    // are compared position by position.
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(text_of(pushed[i], "kind"), "push");
        EXPECT_EQ(text_of(pushed[i], "messageId"), text_of(items.as_array()[i], "messageId"));
    }
    EXPECT_EQ(compact(inbox()), compact(items)) << "reading the inbox leaves it as it was";

    // A returned item: the handler hears the decision and its note.
    const std::string returned = text_of(items.as_array()[0], "messageId");
    EXPECT_TRUE(host->ok("supervisor_link_host_decide", json::Object{{"messageId", returned},
                                                                      {"decision", "returned"},
                                                                      {"note", "Dates are off"}})
                    .is_null());
    // The first link event on the handler's side. The acknowledgements of the two pushes came as
    // answers to their commands, not as events.
    std::optional<json::Value> decision = client->wait_event("supervisor-link:event");
    ASSERT_TRUE(decision);
    EXPECT_EQ(compact(*decision), R"({"kind":"decision","from":")" + node_id + R"(","messageId":")" + returned +
                                      R"(","dtype":"training-cert-approval","manifest":null,"body":null,)"
                                      R"("decision":"returned","note":"Dates are off"})");
    // A decision takes the item out of the inbox, so a second decision on the same message finds
    // nothing, even when it differs from the first.
    EXPECT_EQ(host->err("supervisor_link_host_decide", json::Object{{"messageId", returned}, {"decision", "approve"}}),
              "review not found (already handled?)");
    // Approving what is no monthly review stores nothing.
    EXPECT_TRUE(host->ok("supervisor_link_host_decide",
                         json::Object{{"messageId", text_of(items.as_array()[1], "messageId")}, {"decision", "approve"}})
                    .is_null());
    // The second decision event; the returned item gave the first.
    decision = client->wait_event("supervisor-link:event", 1);
    ASSERT_TRUE(decision);
    EXPECT_EQ(text_of(*decision, "decision"), "approve");
    // The approval above passed no note, and the event still carries the key with a null value.
    EXPECT_TRUE(decision->find("note")->is_null());
    // The host reports a change of its linked reports when an approved review is stored. Here the
    // type was a certificate approval, so no such event may have come.
    EXPECT_TRUE(host->payloads("supervisor-link:linked-changed").empty());
    EXPECT_EQ(inbox().as_array().size(), 0u);
}

TEST_F(SupervisorLink, AHostThatStopsBeforeDecidingTellsThePageHowManyPushesWereLeft) {
    const std::string node_id = text_of(start_host(), "nodeId");
    connect();
    std::vector<std::string> pushed;
    // Both message ids are kept so that one push can be decided and the other left open.
    for (int i = 0; i < 2; ++i) pushed.push_back(text_of(*push("training-cert-approval", json::Object{}).find("ok"), "messageId"));
    host->ok("supervisor_link_host_decide", json::Object{{"messageId", pushed[0]}, {"decision", "approve"}});
    // The handler must have heard the decision before the host stops. Stopping earlier could lose
    // it, and the handler would then count two undecided pushes instead of one.
    ASSERT_TRUE(client->wait_event("supervisor-link:event"));

    // The host's pending items go with it: the page hears that one was left.
    host->ok("supervisor_link_host_stop");
    // The first state event was the connect, so this is the second. Two pushes less one decision
    // leaves "undecided":1, and the node id is still given.
    EXPECT_EQ(event_text(*client, "supervisor-link:state", 1),
              R"({"connected":false,"nodeId":")" + node_id + R"(","undecided":1})");

    // A session the handler closed itself says nothing of the kind: the next
    // state the page hears is its own disconnect, then its next connect.
    start_host();
    // The third state event. The numbers 3 and 4 below count on it.
    connect();
    push("training-cert-approval", json::Object{});
    client->ok("supervisor_link_disconnect");
    host->ok("supervisor_link_host_stop");
    start_host();
    connect();
    // The push made in this session is undecided too, but after the handler's own disconnect the
    // event carries neither a count nor a node id.
    EXPECT_EQ(event_text(*client, "supervisor-link:state", 3), R"({"connected":false})");
    // Had the host's stop produced one more event for the closed session, it would stand here in
    // place of the new connect.
    EXPECT_EQ(event_text(*client, "supervisor-link:state", 4), R"({"connected":true,"nodeId":")" + node_id + "\"}");
}

TEST_F(SupervisorLink, AnApprovedReviewIsStoredAndCounted) {
    start_host();
    const std::string device_id = text_of(connect(), "deviceId");
    // The analytics command wants the token of a signed-in user, while the supervisor link
    // commands in these tests are called without one.
    const std::string supervisor = host->sign_in("admin");
    const json::Value before = host->ok("get_activity_analytics", json::Object{{"token", supervisor}, {"month", "2025-03"}});
    // The figures start from zero, so whatever the later query shows came from the approved
    // review.
    EXPECT_EQ(before.find("total_patrol_searches")->as_i64(), 0);

    // A review without its figures cannot be stored: it stays in the inbox
    // and the handler is told nothing yet.
    json::Value incomplete = *push("deployment-review", json::Object{{"month", "2025-03"}}).find("ok");
    // The approval is refused as a whole: the error goes to the supervisor, and the checks below
    // see that neither the inbox nor the handler has noticed anything.
    EXPECT_EQ(host->err("supervisor_link_host_decide",
                        json::Object{{"messageId", text_of(incomplete, "messageId")}, {"decision", "approve"}}),
              "approved review is missing metrics");
    ASSERT_EQ(inbox().as_array().size(), 1u);
    EXPECT_TRUE(client->payloads("supervisor-link:event").empty());

    // The training log says 30 minutes while the metrics say 2, and the two are stored apart. The
    // later check on the training minutes thus tells which of them is counted.
    json::Value review = json::Object{{"summary", json::Array{}},
                                      {"pdfBase64", "JVBERi0xLjMK"},
                                      {"metrics", month_metrics(3, 33.3, 5, 50)},
                                      {"month", "2025-03"},
                                      {"k9Name", "Rex"},
                                      {"badge", "K-12"},
                                      {"trainingLogs", json::Array{json::Object{{"minutes", 30}}}}};
    json::Value ack = *push("deployment-review", review).find("ok");
    EXPECT_TRUE(host->ok("supervisor_link_host_decide",
                         json::Object{{"messageId", text_of(ack, "messageId")}, {"decision", "approve"}})
                    .is_null());
    ASSERT_TRUE(host->wait_event("supervisor-link:linked-changed"));
    // The event carries no data. It just says that the stored reports have changed.
    EXPECT_EQ(compact(host->payloads("supervisor-link:linked-changed")[0]), "{}");
    std::optional<json::Value> decision = client->wait_event("supervisor-link:event");
    ASSERT_TRUE(decision);
    // This is the first decision the handler hears, and it must name the complete review. An event
    // sent for the refused approval would have come first, with the other id.
    EXPECT_EQ(text_of(*decision, "messageId"), text_of(ack, "messageId"));
    EXPECT_EQ(host->err("supervisor_link_host_decide",
                        json::Object{{"messageId", text_of(ack, "messageId")}, {"decision", "approve"}}),
              "review not found (already handled?)");
    EXPECT_EQ(inbox().as_array().size(), 1u) << "the review that could not be stored is still pending";

    // The stored row, read beside the running program.
    sqlite3* db = nullptr;
    // Opened by the test process while the host still has the database open, which SQLite allows
    // between processes. The decide command has already answered, so the row is there.
    ASSERT_EQ(sqlite3_open(host->database().c_str(), &db), SQLITE_OK);
    sqlite3_stmt* row = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT source_device_id, handler_name, k9_name, badge, month, metrics_json, "
                                 "pdf_base64, training_logs_json FROM linked_reports",
                                 -1, &row, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(row), SQLITE_ROW);
    // Copies the text at once, since SQLite's pointer holds only until the next step or finalize.
    // It is meant for columns that hold text: a NULL column would give a null pointer.
    auto column = [&](int i) { return std::string(reinterpret_cast<const char*>(sqlite3_column_text(row, i))); };
    EXPECT_EQ(column(0), device_id);
    EXPECT_EQ(column(1), "Dana");
    EXPECT_EQ(column(2), "Rex");
    EXPECT_EQ(column(3), "K-12");
    EXPECT_EQ(column(4), "2025-03");
    // The stored metrics must match the sent ones as text, including the order of the keys and the
    // way 33.3 is written.
    EXPECT_EQ(column(5), compact(month_metrics(3, 33.3, 5, 50)));
    EXPECT_EQ(column(6), "JVBERi0xLjMK");
    EXPECT_EQ(column(7), R"([{"minutes":30}])");
    // Exactly one row: the review without metrics left none, and the repeated approval did not add
    // a second.
    EXPECT_EQ(sqlite3_step(row), SQLITE_DONE);
    // The statement goes before the connection, because sqlite3_close refuses to close while a
    // statement is still open.
    sqlite3_finalize(row);
    sqlite3_close(db);

    // The supervisor's figures now hold the handler machine's month.
    const json::Value after = host->ok("get_activity_analytics", json::Object{{"token", supervisor}, {"month", "2025-03"}});
    EXPECT_EQ(after.find("total_patrol_searches")->as_i64(), 3);
    // The accuracy checked below is worked out again from this count: 50 % of 5 alerts is 2.5,
    // which rounds to 3, and 3 of 5 is 60 %. The 50 that was sent is not passed through.
    EXPECT_EQ(after.find("total_alerts")->as_i64(), 5);
    // The 2 comes from the metrics; the 30 minutes of the attached training log are not added to
    // it.
    EXPECT_EQ(after.find("total_training_minutes")->as_i64(), 2);
    // 3 alerts of 5 were accurate (2.5 rounds away from zero).
    EXPECT_DOUBLE_EQ(*after.find("alert_accuracy")->as_f64(), 60.0);
    // The review counts for the month it names and for no neighbour: April stays at zero.
    const json::Value other_month =
        host->ok("get_activity_analytics", json::Object{{"token", supervisor}, {"month", "2025-04"}});
    EXPECT_EQ(other_month.find("total_patrol_searches")->as_i64(), 0);
}

TEST_F(SupervisorLink, AChangedNodeKeyIsRefusedUntilThePinIsReset) {
    const std::string first_node = text_of(start_host(), "nodeId");
    connect();
    client->ok("supervisor_link_disconnect");
    host->ok("supervisor_link_host_stop");
    // The supervisor's machine gets a new key.
    fs::remove(supervisor_home.path() / ".halvern" / "supervisor-link-node-identity.json");
    const std::string second_node = text_of(start_host(), "nodeId");
    // Fatal, because with an unchanged node id the refusals below would have nothing to react to.
    ASSERT_NE(second_node, first_node);

    // The handler keeps its pins in the same file as its own identity, which is why a node id can
    // be looked for in it.
    const fs::path identity_file = handler_home.path() / ".halvern" / "supervisor-link-identity.json";
    // Reads the file afresh on each call, so that its content before and after a connect can be
    // compared.
    auto file_text = [&] {
        std::ifstream in(identity_file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string pinned = file_text();
    // The first connect to an address pins the node it finds there, without asking.
    EXPECT_NE(pinned.find(first_node), std::string::npos);
    // The address is the same but the node behind it has another key, so the connect is refused
    // before a session exists.
    EXPECT_EQ(client->err("supervisor_link_connect", connect_args()), "NODE_PIN_MISMATCH");
    EXPECT_EQ(file_text(), pinned) << "a refused node is not pinned";
    EXPECT_EQ(client->ok("supervisor_link_status").find("connected")->as_bool(), false);

    // The diagnostics command itself succeeds even though the link does not: the failure is
    // reported inside the answer, as the layer that did not pass.
    json::Value report = client->ok("supervisor_link_diagnostics", json::Object{{"url", host_url}});
    // The mismatch shows up in the last layer, so all four are listed. The three before it, up to
    // the host's hello, do not look at the pin.
    ASSERT_EQ(report.find("layers")->as_array().size(), 4u);
    EXPECT_EQ(compact(report.find("layers")->as_array()[3]),
              R"({"step":"handshake","ok":false,"detail":"NODE_PIN_MISMATCH"})");
    EXPECT_EQ(text_of(report, "summary"),
              "This supervisor's key does not match the one previously trusted for this address. Use 'Reset pin' "
              "only if you expected it to change.");

    // A blank before the address names another address: that pin stays.
    EXPECT_TRUE(client->ok("supervisor_link_reset_pin", json::Object{{"url", std::string(" ") + host_url}}).is_null());
    // The reset takes the address exactly as given, while connect strips blanks around it, as the
    // first test shows. So the reset with a leading blank answered without error and removed
    // nothing useful.
    EXPECT_EQ(client->err("supervisor_link_connect", connect_args()), "NODE_PIN_MISMATCH");
    EXPECT_TRUE(client->ok("supervisor_link_reset_pin", json::Object{{"url", host_url}}).is_null());
    // Without a pin for the address, this connect accepts the new node and pins it in turn, as the
    // file then shows.
    EXPECT_EQ(text_of(connect(), "nodeId"), second_node);
    EXPECT_NE(file_text().find(second_node), std::string::npos);
}

TEST_F(SupervisorLink, APushThatTheHostNeverAnswersTimesOut) {
    start_host();
    connect();
    // The host has finished its side of the handshake (whose deadline a
    // standstill must not overlap).
    ASSERT_TRUE(host_has_senders(1));
    // The host's process stands still; its kernel still takes the bytes.
    ASSERT_EQ(::kill(host->pid(), SIGSTOP), 0);
    // Blocks until the handler gives up on the answer by itself. The host is woken straight
    // afterwards, ahead of the checks, since the rest of the test and the teardown need it
    // running.
    json::Value answer = push("training-cert-approval", json::Object{});
    ::kill(host->pid(), SIGCONT);
    // Shows the error alone if there is one, and otherwise the whole answer, so that an unexpected
    // success is readable in the failure message.
    EXPECT_EQ(compact(answer.find("err") ? *answer.find("err") : answer), R"("rpc timed out")");
    EXPECT_EQ(client->ok("supervisor_link_status").find("connected")->as_bool(), true)
        << "a failed push does not disconnect";

    // The host goes away: its close ends the session at once, the status says
    // so, and a push fails without waiting.
    host->ok("supervisor_link_host_stop");
    // The host's stop answers on the host's side, and the handler learns of the close a little
    // later. It is asked up to 100 times, 50 ms apart, about 5 s in all.
    bool connected = true;
    for (int i = 0; i < 100 && connected; ++i) {
        connected = client->ok("supervisor_link_status").find("connected")->as_bool();
        if (connected) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_FALSE(connected);
    // The handler still remembers that it had a session, so the text differs from the "not
    // connected" of one that never had any.
    EXPECT_EQ(push("training-cert-approval", json::Object{}).find("err")->as_string(), "session closed");
}

// A listener on loopback that answers every connection with `serve`.
class ScriptedPeer {
public:
    using Serve = std::function<boost::asio::awaitable<void>(boost::asio::ip::tcp::socket)>;
    // The acceptor is bound and listening once it is constructed, so a connection made right after
    // the constructor returns is queued by the kernel, even if the thread has not begun to run.
    ScriptedPeer(std::uint16_t port, Serve serve, const std::string& address = "127.0.0.1")
        : acceptor_(context_, {boost::asio::ip::make_address(address), port}), serve_(std::move(serve)) {
        // Spawned before the thread starts: run() returns as soon as it has no work, so an empty
        // context would end the thread at once.
        boost::asio::co_spawn(context_, accept_loop(), boost::asio::detached);
        thread_ = std::thread([this] { context_.run(); });
    }
    // stop makes run() return although coroutines are still waiting, and the join must follow
    // before the members go. Anything `serve` refers to has to outlive the peer, so the tests
    // declare their keys and flags before it.
    ~ScriptedPeer() {
        context_.stop();
        thread_.join();
    }

private:
    boost::asio::awaitable<void> accept_loop() {
        // Each connection gets a coroutine of its own, so one that is held open does not keep the
        // next from being accepted. All of them share the one thread.
        for (;;) {
            auto socket = co_await acceptor_.async_accept(boost::asio::use_awaitable);
            boost::asio::co_spawn(context_, serve_(std::move(socket)), boost::asio::detached);
        }
    }
    // Declared first because the acceptor is built on it, and destroyed last for the same reason.
    boost::asio::io_context context_;
    boost::asio::ip::tcp::acceptor acceptor_;
    // A coroutine made from a lambda reads its captures through the lambda object, so that object
    // has to stay in place while connections are being served.
    Serve serve_;
    std::thread thread_;
};

// The hello a host opens with: its node, its ephemeral key, and its proof of
// both over the challenge.
std::string host_hello_text(const link::LinkIdentity& node, const link::EphemeralKey& own, const std::string& challenge) {
    // The challenge goes both into the signed text and into the hello itself. A peer that carries
    // on with the handshake needs the same challenge again to derive the session key, so the
    // caller keeps it.
    return link::Hello{std::string(link::hello_type), node.id, node.public_jwk, own.public_jwk,
                       link::sign_text_hex(node.signing_key, link::node_proof_text(challenge, own.public_jwk)), challenge}
        .to_text();
}

TEST_F(SupervisorLink, DiagnosticsNameTheLayerThatFails) {
    // The expected summaries, one for each kind of failure. This one belongs to the tcp layer.
    const std::string s2 = "TCP is blocked. A firewall is likely blocking the port, or the supervisor host isn't running.";
    const std::string s3 =
        "TCP works but the WebSocket handshake failed. The port is open but not serving a Halvern supervisor.";
    // This and the one before both belong to the third layer: the one before when the upgrade
    // fails, this one when a hello arrives but does not hold up.
    const std::string s4 =
        "The supervisor answered but its identity could not be verified. It may be an impostor or a version mismatch.";

    // Nothing answers discovery on this network.
    EXPECT_EQ(compact(client->ok("supervisor_link_diagnostics", json::Object{{"url", "  "}})),
              R"({"target":null,"layers":[{"step":"resolve","ok":false,"detail":"no Supervisor found on the LAN"}],)"
              R"("summary":"No supervisor found. Ensure a Supervisor app is running on this LAN and UDP broadcast is allowed."})");
    // A null address leads to the same search as a blank one. Connect returns as its error what
    // the diagnostics report as a failed first layer.
    EXPECT_EQ(client->err("supervisor_link_connect", connect_args(nullptr)), "no Supervisor found on the LAN");
    // A port above 65535 is an error of the command itself, and no layers are reported for it.
    EXPECT_EQ(client->err("supervisor_link_diagnostics", json::Object{{"url", "ws://127.0.0.1:99999"}}),
              "bad port in url");

    // Nobody listens.
    json::Value refused = client->ok("supervisor_link_diagnostics", json::Object{{"url", "ws://127.0.0.1:7990"}});
    EXPECT_EQ(compact(refused.find("layers")->as_array()[0]),
              R"({"step":"resolve","ok":true,"detail":"target ws://127.0.0.1:7990"})");
    // The report ends with the first layer that fails: two entries here, three for the peers below
    // that accept the TCP connection.
    ASSERT_EQ(refused.find("layers")->as_array().size(), 2u);
    EXPECT_EQ(compact(refused.find("layers")->as_array()[1]),
              R"({"step":"tcp","ok":false,"detail":"tcp connect failed: Connection refused"})");
    EXPECT_EQ(text_of(refused, "summary"), s2);

    // A port that takes connections but speaks no WebSocket.
    ScriptedPeer silent(7991, [](boost::asio::ip::tcp::socket socket) -> boost::asio::awaitable<void> {
        // The kernel has already completed the TCP connect, so the tcp layer passes. The close
        // then leaves the upgrade request without an answer.
        socket.close();
        co_return;
    });
    json::Value not_ws = client->ok("supervisor_link_diagnostics", json::Object{{"url", "ws://127.0.0.1:7991"}});
    ASSERT_EQ(not_ws.find("layers")->as_array().size(), 3u) << compact(not_ws);
    EXPECT_EQ(compact(not_ws.find("layers")->as_array()[1]),
              R"({"step":"tcp","ok":true,"detail":"connected to 127.0.0.1:7991"})");
    EXPECT_EQ(not_ws.find("layers")->as_array()[2].find("ok")->as_bool(), false);
    EXPECT_EQ(text_of(not_ws, "summary"), s3);

    // A WebSocket peer whose hello claims a node id that is not its key's.
    const fs::path key_file = supervisor_home.path() / "impostor.json";
    // A proper key of its own, so that the claimed id is what the hello is refused for.
    auto impostor = link::load_or_create_identity(key_file, "NODE").value();
    ScriptedPeer liar(7992, [&impostor](boost::asio::ip::tcp::socket socket) -> boost::asio::awaitable<void> {
        // The peer reads once more after its hello, which keeps the connection open until the
        // handler has judged the hello and gone.
        auto peer = link::LinkSocket::adopt(std::move(socket));
        if (!co_await peer->accept()) co_return;
        link::EphemeralKey own = link::generate_ephemeral_key();
        // The proof "00" is no valid signature either. The expected text speaks of the node id, so
        // the id is compared with the key before the signature is looked at.
        link::Hello hello{std::string(link::hello_type), "NODE-0000000000000000", impostor.public_jwk, own.public_jwk, "00",
                          link::random_challenge_hex()};
        (void)co_await peer->write_text(hello.to_text());
        (void)co_await peer->read();
    });
    json::Value lying = client->ok("supervisor_link_diagnostics", json::Object{{"url", "ws://127.0.0.1:7992"}});
    ASSERT_EQ(lying.find("layers")->as_array().size(), 3u) << compact(lying);
    EXPECT_EQ(compact(lying.find("layers")->as_array()[2]),
              R"({"step":"ws-hello","ok":false,"detail":"hello verify failed: node id does not match its public key"})");
    EXPECT_EQ(text_of(lying, "summary"), s4);

    // The real host: every layer passes, and the live session is untouched.
    const std::string node_id = text_of(start_host(), "nodeId");
    connect();
    // Runs beside the open session, against the node that connect has just pinned, so the
    // handshake layer passes as well.
    json::Value healthy = client->ok("supervisor_link_diagnostics", json::Object{{"url", host_url}});
    EXPECT_EQ(compact(healthy),
              std::string(R"({"target":"ws://127.0.0.1:7071","layers":[)") +
                  R"({"step":"resolve","ok":true,"detail":"target ws://127.0.0.1:7071"},)" +
                  R"({"step":"tcp","ok":true,"detail":"connected to 127.0.0.1:7071"},)" +
                  R"({"step":"ws-hello","ok":true,"detail":"hello from )" + node_id + R"("},)" +
                  R"({"step":"handshake","ok":true,"detail":"authenticated with the supervisor host"}],)" +
                  R"("summary":"All checks passed. The supervisor is reachable and authenticated."})");
    EXPECT_EQ(client->ok("supervisor_link_status").find("connected")->as_bool(), true);
    EXPECT_TRUE(push("training-cert-approval", json::Object{}).find("ok"));
}

// A peer that completes the upgrade, says close, and keeps the connection
// open without reading another byte of it.
boost::asio::awaitable<void> close_and_hold(boost::asio::ip::tcp::socket socket) {
    namespace asio = boost::asio;
    // Errors come back as values instead of exceptions, so a handler that hangs up ends the
    // coroutine by an ordinary return.
    constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
    boost::beast::websocket::stream<asio::ip::tcp::socket> ws(std::move(socket));
    auto [accepted] = co_await ws.async_accept(tuple);
    if (accepted) co_return;
    // A WebSocket close frame without a payload. It is written to the raw socket because Beast's
    // own close would carry on with the closing handshake, and this peer must not finish it.
    static const unsigned char close_frame[] = {0x88, 0x00};
    (void)co_await asio::async_write(ws.next_layer(), asio::buffer(close_frame), tuple);
    char byte;
    // Whatever still arrives is taken from the raw socket byte by byte and dropped. It never
    // reaches the WebSocket layer, so a close from the handler gets no reply. The loop ends when
    // the connection does.
    for (;;) {
        auto [ec, n] = co_await ws.next_layer().async_read_some(asio::buffer(&byte, 1), tuple);
        if (ec) break;
    }
}

// A peer that completes the upgrade and says nothing.
boost::asio::awaitable<void> silent_after_upgrade(boost::asio::ip::tcp::socket socket) {
    // The read at the end waits for a message or the end of the connection, and keeps the socket
    // open meanwhile. The handler's own time limit has to end the wait.
    auto peer = link::LinkSocket::adopt(std::move(socket));
    if (!co_await peer->accept()) co_return;
    (void)co_await peer->read();
}

// Hosts that misbehave, each on an address of its own: while the handler's
// connect waits on one, its other commands answer at once; the connect
// answers within the handshake's own limits with its text; and the handler
// then reaches the good host and pushes.
TEST_F(SupervisorLink, AMisbehavingHostHoldsUpNoOtherCommand) {
    using Clock = std::chrono::steady_clock;
    // The name goes into the failure messages, and the error is the exact text that connect must
    // answer with.
    struct Case {
        std::string name;
        std::string address;
        std::uint16_t port;
        ScriptedPeer::Serve serve;
        std::string error;
    };
    const Case cases[] = {
        {"says close after the upgrade", "127.0.0.2", 7993, close_and_hold, "expected text hello frame"},
        {"goes silent after the upgrade", "127.0.0.3", 7994, silent_after_upgrade, "no hello (timeout)"},
    };
    start_host();
    for (const Case& c : cases) {
        // Lives for one round of the loop: its destructor stops and joins its thread before the
        // next peer is made.
        ScriptedPeer bad(c.port, c.serve, c.address);
        const std::string url = "ws://" + c.address + ":" + std::to_string(c.port);
        const auto began = Clock::now();
        // Sent without waiting, so the connect is still pending while the commands below are asked
        // one after the other.
        const std::string pending = client->send("supervisor_link_connect", connect_args(url));
        // The reset names an address that nobody uses here, so the good host's pin stays. The
        // disconnect falls into the pending connect as well, and the connect must still answer
        // with its own handshake error.
        const std::pair<std::string, json::Value> meanwhile[] = {
            {"supervisor_link_status", json::Object{}},
            {"supervisor_link_device_id", json::Object{}},
            {"supervisor_link_reset_pin", json::Object{{"url", "ws://127.0.0.9:7071"}}},
            {"supervisor_link_disconnect", json::Object{}},
            {"supervisor_link_status", json::Object{}},
        };
        for (const auto& [cmd, args] : meanwhile) {
            const auto asked = Clock::now();
            client->ok(cmd, args);
            // Well under the 6 s the connect may wait for the hello: a command
            // that waited for the connect, not a slow machine.
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(3)) << c.name << ": " << cmd;
        }
        json::Value answer = client->answer(pending);
        ASSERT_TRUE(answer.find("err")) << c.name << ": " << compact(answer);
        EXPECT_EQ(answer.find("err")->as_string(), c.error) << c.name;
        // The 6 s allowed for the hello plus some slack, measured from the sending of the connect.
        EXPECT_LT(Clock::now() - began, std::chrono::seconds(9)) << c.name;
        EXPECT_EQ(client->ok("supervisor_link_status").find("connected")->as_bool(), false) << c.name;

        // The good host must be reached without any wait left over from the bad one: connect and
        // push together take less than 5 s.
        const auto asked = Clock::now();
        connect();
        EXPECT_TRUE(push("training-cert-approval", json::Object{}).find("ok")) << c.name;
        EXPECT_LT(Clock::now() - asked, std::chrono::seconds(5)) << c.name;
        client->ok("supervisor_link_disconnect");
    }

    // A connect still waiting on such a host does not keep the program from
    // ending with its input.
    ScriptedPeer bad(7995, close_and_hold, "127.0.0.4");
    // The answer is not collected: the program's input has to end while this connect is still
    // pending.
    client->send("supervisor_link_connect", connect_args("ws://127.0.0.4:7995"));
    EXPECT_TRUE(client->exits_after_input_ends(std::chrono::seconds(10)));
}

// A disconnect while a connect waits ends the matter: the handshake that
// completes afterwards is closed again and kept nowhere.
TEST_F(SupervisorLink, ADisconnectWhileConnectingLeavesNoSession) {
    namespace asio = boost::asio;
    // The fixture's host is not started in this test. Its folder merely holds the key of the
    // scripted one.
    const fs::path key_file = supervisor_home.path() / "slow-node.json";
    auto node = link::load_or_create_identity(key_file, "NODE").value();
    // The three flags are shared between the peer's thread and the test's, hence atomic. Their
    // order matters: the peer reports the auth, the test disconnects, and only then is the peer
    // allowed to answer, so the disconnect falls inside the wait.
    std::atomic<bool> auth_read = false;
    std::atomic<bool> answer_now = false;
    std::atomic<bool> closed_by_handler = false;
    // A host that takes its time over the auth-ok, until told to give it.
    ScriptedPeer slow(7996, [&](asio::ip::tcp::socket socket) -> asio::awaitable<void> {
        auto peer = link::LinkSocket::adopt(std::move(socket));
        if (!co_await peer->accept()) co_return;
        link::EphemeralKey own = link::generate_ephemeral_key();
        const std::string challenge = link::random_challenge_hex();
        const std::string hello_text = host_hello_text(node, own, challenge);
        (void)co_await peer->write_text(hello_text);
        link::ReceivedMessage message = co_await peer->read();
        auto auth = link::Auth::from_text(message.text);
        if (!auth) co_return;
        auto client = link::public_key_from_jwk(auth->client_eph_jwk);
        if (!client) co_return;
        // Both sides reach the same key, each from its own secret, the other's public key and the
        // challenge. Without it the handler could not open the auth-ok sealed below.
        const link::SessionKey key = link::derive_session_key(own.secret, *client, challenge);
        auth_read = true;
        // The wait for the flag is made of short timer waits. A blocking sleep would hold up the
        // one thread that all coroutines of this peer run on.
        asio::steady_timer tick(co_await asio::this_coro::executor);
        while (!answer_now) {
            tick.expires_after(std::chrono::milliseconds(10));
            co_await tick.async_wait(asio::as_tuple(asio::use_awaitable));
        }
        // The role and device id are taken from the handler's own auth, and the node id is that of
        // the hello, so the late answer is in itself a valid one.
        auto sealed = link::seal_session_info(key, link::SessionInfo{node.id, auth->role, auth->device_id, {}});
        (void)co_await peer->write_text(link::new_secure_frame(std::string(link::auth_ok_type), *sealed).to_text());
        // True when the next thing the handler sends is a close; any other message would leave the
        // flag false and fail the last check.
        closed_by_handler = (co_await peer->read()).kind == link::ReceivedMessage::Kind::close;
    }, "127.0.0.5");

    const std::string pending = client->send("supervisor_link_connect", connect_args("ws://127.0.0.5:7996"));
    // Waits up to 10 s (200 times 50 ms) until the peer has read the auth. From then on the
    // connect is waiting for nothing but the auth-ok.
    for (int i = 0; i < 200 && !auth_read; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(auth_read);
    EXPECT_TRUE(client->ok("supervisor_link_disconnect").is_null());
    answer_now = true;
    json::Value answer = client->answer(pending);
    ASSERT_TRUE(answer.find("err")) << compact(answer);
    EXPECT_EQ(answer.find("err")->as_string(), "disconnected while connecting");
    // The start of the text is enough, as the device id that follows differs from run to run.
    EXPECT_EQ(compact(client->ok("supervisor_link_status")).rfind(R"({"connected":false,"nodeId":null,)", 0), 0u);
    // The close is seen on the peer's thread and may come after the connect's answer, so it is
    // polled for, again up to 10 s.
    for (int i = 0; i < 200 && !closed_by_handler; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(closed_by_handler) << "the late session is closed";
}

// A host's own words reach the page cut to 500 characters, and without the
// control characters of a line feed, a NUL or an escape (tab aside): a
// refusal's reason, and a push's error.
TEST_F(SupervisorLink, AHostsOwnWordsReachThePageCutAndWithoutControlCharacters) {
    namespace asio = boost::asio;
    const fs::path key_file = supervisor_home.path() / "wordy-node.json";
    auto node = link::load_or_create_identity(key_file, "NODE").value();
    // Built by count because a literal holding a NUL would be cut off there when it is turned into
    // a std::string.
    const std::string nul(1, '\0');
    struct Case {
        std::string words;
        std::string shown;
    };
    // The first text has 1,048,576 letters and is shown as 500 and an ellipsis. In the second, the
    // line feed between the lines becomes one blank, and so does the run of CR, LF, NUL and escape
    // before "[31m". The lone escape before "[0m" vanishes without a blank, the tab stays, and the
    // NUL and line feed at the end leave nothing.
    const Case cases[] = {
        {std::string(1 << 20, 'w'), std::string(500, 'w') + "\u2026"},
        {"line one\nline two\r\n" + nul + "\x1b[31mred\x1b[0m\tdone" + nul + "\n",
         "line one line two [31mred[0m\tdone"},
    };
    std::uint16_t port = 7997;
    for (const Case& c : cases) {
        // Counted anew for each case, and declared before the peer whose coroutines refer to it.
        std::atomic<int> connections = 0;
        // The first connection is refused with the words as its reason; the
        // second is let in, and its push refused with them as its error.
        // Texts are kept in locals: GCC 12 mishandles temporaries inside a
        // co_await.
        ScriptedPeer wordy(port, [&](asio::ip::tcp::socket socket) -> asio::awaitable<void> {
            // fetch_add returns the count before the addition, so it is 0 for the first connection
            // and that one is refused.
            const bool refuse = connections.fetch_add(1) == 0;
            auto peer = link::LinkSocket::adopt(std::move(socket));
            if (!co_await peer->accept()) co_return;
            link::EphemeralKey own = link::generate_ephemeral_key();
            const std::string challenge = link::random_challenge_hex();
            const std::string hello_text = host_hello_text(node, own, challenge);
            (void)co_await peer->write_text(hello_text);
            const link::ReceivedMessage auth_message = co_await peer->read();
            auto auth = link::Auth::from_text(auth_message.text);
            if (!auth) co_return;
            if (refuse) {
                // The refusal travels as plain text, since no session key has been derived yet.
                // The push's error further down is sealed with the key.
                const std::string refusal = link::AuthFail{std::string(link::auth_fail_type), c.words}.to_text();
                (void)co_await peer->write_text(refusal);
                co_return;
            }
            auto client_key = link::public_key_from_jwk(auth->client_eph_jwk);
            if (!client_key) co_return;
            const link::SessionKey key = link::derive_session_key(own.secret, *client_key, challenge);
            auto sealed = link::seal_session_info(key, link::SessionInfo{node.id, auth->role, auth->device_id, {}});
            const std::string accepted = link::new_secure_frame(std::string(link::auth_ok_type), *sealed).to_text();
            (void)co_await peer->write_text(accepted);
            const link::ReceivedMessage pushed = co_await peer->read();
            auto frame = link::SecureFrame::from_text(pushed.text);
            if (!frame) co_return;
            // The request has to be opened because the answer must carry its id.
            auto request = link::open_rpc_request(key, link::frame_envelope(*frame));
            if (!request) co_return;
            link::RpcResponse refusal;
            refusal.id = request->id;
            refusal.error = c.words;
            auto answer = link::seal_rpc_response(key, refusal);
            const std::string answered =
                link::new_secure_frame(std::string(link::rpc_response_frame_type), *answer).to_text();
            (void)co_await peer->write_text(answered);
            (void)co_await peer->read();
        }, "127.0.0.6");

        // Each case has a port of its own, the first 7997 and the next 7998, so no case has to
        // bind a port that was just in use.
        const std::string url = "ws://127.0.0.6:" + std::to_string(port++);
        // The "auth-fail: " in front is the handler's own and does not count towards the 500
        // characters.
        EXPECT_EQ(client->err("supervisor_link_connect", connect_args(url)), "auth-fail: " + c.shown);
        // The second connection to the same peer, which is let in.
        client->ok("supervisor_link_connect", connect_args(url));
        EXPECT_EQ(push("training-cert-approval", json::Object{}).find("err")->as_string(), c.shown);
        client->ok("supervisor_link_disconnect");
    }
}

// The program's peak resident memory so far, in KiB (VmHWM); 0 when unknown.
std::uint64_t peak_memory_kib(pid_t pid) {
    // The peak does not drop when memory is freed again, so a short burst between two readings
    // still shows in the later one.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    // The number follows the six characters of "VmHWM:". stoull skips the blanks before it and
    // stops at the unit after it.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

// A node identity or known devices file that is no small regular file of the
// user's own keeps hosting from starting: the start answers its error at once
// (a FIFO's writer is not waited for, /dev/zero is not read, memory stays
// where it was), and leaves the entry, and a link's target, as they were.
TEST_F(SupervisorLink, HostingRefusesStoredFilesThatAreNoSmallRegularFilesOfItsOwn) {
    // 256 MiB, in KiB. It is merely the point at which the wait is broken off; an answer that does
    // come must have stayed under 64 MiB, as checked below.
    constexpr std::uint64_t watched_growth_kib = 256 * 1024;  // beyond this the program is stopped
    // The second text is what the error begins with before the path. The identity file's error
    // begins with the path itself.
    const std::pair<const char*, std::string> files[] = {
        {"supervisor-link-node-identity.json", ""},
        {"supervisor-link-known-devices.json", "bad known devices file: "},
    };
    for (const auto& [file_name, prefix] : files) {
        for (const auto& entry : halvern::testing::foreign_entries()) {
            const std::string label = std::string(file_name) + ", " + entry.name;
            // Both folders are new for each entry, so nothing made for one entry can influence the
            // next.
            TempHome home("halvern-link-foreign");
            TempHome beside("halvern-link-beside");
            const fs::path path = home.path() / ".halvern" / file_name;
            // The place beside the program's own folder whose state is compared before and after,
            // for entries that point elsewhere.
            const fs::path target = beside.path() / "elsewhere.json";
            fs::create_directories(path.parent_path());
            if (!entry.make(path, beside.path())) continue;  // another user's file needs root
            const auto before = halvern::testing::entry_state(path);
            const auto target_before = halvern::testing::entry_state(target);

            Headless supervisor(home.path());
            // An answered command shows that the program has finished starting up, so that memory
            // is not counted as growth.
            supervisor.ok("supervisor_link_host_status");
            const std::uint64_t peak_before = peak_memory_kib(supervisor.pid());
            // Sent without waiting, so that the test can watch the memory while the start may be
            // stuck.
            const std::string started = supervisor.send("supervisor_link_host_start", json::Object{{"name", "Sgt. Lee"}});
            std::optional<json::Value> answer;
            std::uint64_t grown = 0;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (!answer && grown < watched_growth_kib && std::chrono::steady_clock::now() < give_up) {
                answer = supervisor.answer_within(started, std::chrono::milliseconds(100));
                const std::uint64_t peak = peak_memory_kib(supervisor.pid());
                // The values are unsigned and the reading is 0 when the process cannot be read, so
                // a plain subtraction could wrap round to a huge growth.
                grown = peak > peak_before ? peak - peak_before : 0;
            }
            // A program stuck on the entry may not react to a gentler end, so it is killed. The
            // loop then goes on, so that the remaining entries are still tried.
            if (!answer) {
                ::kill(supervisor.pid(), SIGKILL);
                ADD_FAILURE() << label << ": no answer; memory grew by " << grown << " KiB";
                continue;
            }
            EXPECT_LT(grown, 64u * 1024) << label << ": KiB";
            const json::Value* error = answer->find("err");
            if (!error || !error->is_string()) {
                ADD_FAILURE() << label << ": " << compact(*answer);
                continue;
            }
            // The whole text is compared: the file's prefix, the full path of the entry, and the
            // reason that belongs to this kind of entry.
            EXPECT_EQ(error->as_string(), prefix + path.string() + entry.refusal) << label;
            EXPECT_FALSE(supervisor.ok("supervisor_link_host_status").find("running")->as_bool()) << label;
            EXPECT_EQ(halvern::testing::entry_state(path), before) << label;
            EXPECT_EQ(halvern::testing::entry_state(target), target_before) << label;
        }
    }
}

TEST_F(SupervisorLink, TheReviewArtifactCarriesItsSummaryAndPdf) {
    // The heading has characters outside ASCII, which must come back unchanged. The section
    // without rows counts too, which gives the sectionCount of 2.
    json::Value sections = json::Array{
        json::Object{{"heading", "Patrol — März"}, {"rows", json::Array{json::Array{"Searches", "3"}}}},
        json::Object{{"heading", "Empty"}, {"rows", json::Array{}}},
    };
    // The handler builds the artifact on its own; no host is started and no session is open.
    json::Value artifact = client->ok("supervisor_link_build_report", json::Object{{"dtype", "deployment-review"},
                                                                                   {"title", "Deployment Review"},
                                                                                   {"subtitle", "Dana · Rex"},
                                                                                   {"sections", sections}});
    EXPECT_EQ(text_of(artifact, "dtype"), "deployment-review");
    const json::Value& manifest = *artifact.find("manifest");
    // The time differs on each run, so it is taken from the answer and put into the expected text.
    const std::string generated_at = text_of(manifest, "generatedAt");
    EXPECT_EQ(compact(manifest), R"({"title":"Deployment Review","subtitle":"Dana · Rex","generatedAt":")" +
                                     generated_at + R"(","sectionCount":2})");
    const json::Value& body = *artifact.find("body");
    EXPECT_EQ(compact(*body.find("summary")), compact(sections));
    auto pdf = decode_base64(BASE64_STANDARD, text_of(body, "pdfBase64"));
    ASSERT_TRUE(pdf);
    // The eight characters of a PDF file's header, which shows that the base64 text holds a PDF;
    // its pages are not looked at.
    EXPECT_EQ(std::string(pdf->begin(), pdf->begin() + 8), "%PDF-1.3");

    // The row has one cell where the accepted one above had two. Arguments of the wrong shape are
    // refused by name before a report is built, and the reason after the colon is left open.
    EXPECT_EQ(client->err("supervisor_link_build_report",
                          json::Object{{"dtype", "d"}, {"title", "t"}, {"subtitle", "s"},
                                       {"sections", json::Array{json::Object{{"heading", "h"},
                                                                             {"rows", json::Array{json::Array{"one"}}}}}}})
                  .rfind("invalid args `sections` for command `supervisor_link_build_report`: ", 0),
              0u);
}

}  // namespace
}  // namespace halvern::headless
