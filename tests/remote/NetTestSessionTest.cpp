// What each side's owner makes of the test threads' notifications. Both sides post small
// codes from the same range (17 means a new peer to the server, "no server" to the client),
// so a step read for the wrong side shows the wrong thing and ends the wrong run.
#include <gtest/gtest.h>

#include "remote/NetTestSession.h"
#include "remote/RemoteIds.h"

namespace {

using namespace qora;
using namespace qora::nettest;
namespace note = remote::note;
namespace sid = remote::sid;

TEST(NetTestSession, EachSideReadsItsOwnNotifications) {
    struct Case {
        Side side;
        int code;
        std::uint32_t value;
        SessionEvent event;
        int counter;
        unsigned text;
    };
    const Case cases[] = {
        {Side::Client, note::ClientSearching, 0, SessionEvent::Searching, -1, sid::SearchingServer},
        {Side::Client, note::ClientNoServer, 0, SessionEvent::NoServer, -1, sid::CannotFindServer},
        {Side::Client, note::ClientSent, 7, SessionEvent::Counter, 0, 0},
        {Side::Client, note::ClientBack, 6, SessionEvent::Counter, 1, 0},
        {Side::Client, note::ClientErrors, 1, SessionEvent::Counter, 2, 0},
        {Side::Client, note::ClientFinished, 0, SessionEvent::Finished, -1, 0},
        // The client posts the status only when it fails, whatever the value.
        {Side::Client, note::Status, note::StatusWaiting, SessionEvent::Failed, -1, 0},
        {Side::Server, note::Status, note::StatusWaiting, SessionEvent::Waiting, -1, sid::WaitingForClient},
        {Side::Server, note::Status, note::StatusFailed, SessionEvent::Failed, -1, 0},
        {Side::Server, note::ServerClientLost, 0, SessionEvent::ClientLost, -1, sid::ClientInformation},
        {Side::Server, note::ServerClientStopped, 0, SessionEvent::ClientStopped, -1, sid::ClientInformation},
        {Side::Server, note::ServerEchoes, 9, SessionEvent::Counter, 0, 0},
        {Side::Server, note::ServerErrors, 2, SessionEvent::Counter, 1, 0},
        {Side::Server, note::ServerFinished, 0, SessionEvent::Finished, -1, 0},
        {Side::Server, note::ClientSearching, 0, SessionEvent::Other, -1, 0},  // no server code
    };
    for (const Case& c : cases) {
        NetTestSession session(c.side);
        const SessionStep step = session.interpret(c.code, c.value);
        SCOPED_TRACE(testing::Message() << (c.side == Side::Server ? "server " : "client ") << c.code);
        EXPECT_EQ(step.event, c.event);
        EXPECT_EQ(step.counter, c.counter);
        if (step.event == SessionEvent::Counter) EXPECT_EQ(step.value, c.value);
        EXPECT_EQ(statusText(c.side, step.event), c.text);
    }
    // A new peer: each side names the other.
    EXPECT_EQ(NetTestSession(Side::Server).interpret(note::ServerClientConnected, 0).event, SessionEvent::Connected);
    EXPECT_EQ(statusText(Side::Server, SessionEvent::Connected), sid::ClientConnected);
    EXPECT_EQ(NetTestSession(Side::Client).interpret(note::ClientConnected, 0).event, SessionEvent::Connected);
    EXPECT_EQ(statusText(Side::Client, SessionEvent::Connected), sid::ServerConnected);
}

}  // namespace
