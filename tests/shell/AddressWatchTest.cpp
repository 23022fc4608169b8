// The address watch: which items leave it, which get a restart, and its locking.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "platform/Platform.h"
#include "shell/AddressWatch.h"
#include "tests/support/TempMachine.h"

using namespace qora;

namespace {

// The watch's waits go through the platform clock.
struct AddressWatchTest : ::testing::Test {
    test::TempMachine machine{"default"};
};

// Four item values with no meaning beyond being distinct.
const AddressWatch::Item items[4] = {11, 12, 13, 14};
using State = std::optional<AddressAssignment>;
constexpr auto Assigned = AddressAssignment::DhcpWithAddress;

}  // namespace

// A tick drops items that have an address, restarts and drops fixed ones, keeps those without an
// address or state, and returns true while any items remain.
TEST_F(AddressWatchTest, TickTakesOffAssignedAndRestartsFixed) {
    AddressWatch watch;
    for (auto i : items) watch.add(i);
    // Adding an item already present does not list it twice.
    watch.add(items[0]);  // listed once only
    std::map<AddressWatch::Item, State> state{{items[0], Assigned},
                                              {items[1], AddressAssignment::DhcpWithoutAddress},
                                              {items[2], AddressAssignment::Fixed},
                                              {items[3], std::nullopt}};
    std::vector<AddressWatch::Item> restarted;
    bool again = watch.tick([&](AddressWatch::Item i) { return state[i]; },
                            [&](AddressWatch::Item i) { restarted.push_back(i); });
    EXPECT_TRUE(again);
    EXPECT_EQ(watch.items(), (std::vector<AddressWatch::Item>{items[1], items[3]}));
    EXPECT_EQ(restarted, std::vector<AddressWatch::Item>{items[2]});

    state[items[1]] = Assigned;
    state[items[3]] = Assigned;
    EXPECT_FALSE(watch.tick([&](AddressWatch::Item i) { return state[i]; }, [](AddressWatch::Item) {}));
    EXPECT_TRUE(watch.empty());
}

// While busy, tick reads no state, keeps every item and still reports that more rounds are needed.
TEST_F(AddressWatchTest, BusyListIsLeftAlone) {
    AddressWatch watch;
    watch.add(items[0]);
    watch.setBusy(true);
    int reads = 0;
    EXPECT_TRUE(watch.tick(
        [&](AddressWatch::Item) {
            ++reads;
            return State(Assigned);
        },
        [](AddressWatch::Item) {}));
    EXPECT_EQ(reads, 0);
    EXPECT_TRUE(watch.contains(items[0]));
}

TEST_F(AddressWatchTest, RestartMayEditTheWatch) {
    // A restart that drops another item (its tree item went away) must not upset the round.
    AddressWatch watch;
    watch.add(items[0]);
    watch.add(items[1]);
    // Both items are fixed and both are dropped, even though the first restart removes the second
    // item before the round reaches it.
    watch.tick([](AddressWatch::Item) { return State(AddressAssignment::Fixed); },
               [&](AddressWatch::Item i) {
                   AddressWatch::Lock lock(watch, 2000);  // same thread: the lock is re-entrant
                   EXPECT_TRUE(lock.owned());
                   if (i == items[0]) watch.remove(items[1]);
               });
    EXPECT_TRUE(watch.empty());
}

TEST_F(AddressWatchTest, LockHeldElsewhereTimesOutAndRoundStillRuns) {
    AddressWatch watch;
    watch.add(items[0]);
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        // A zero timeout still acquires a lock that is free.
        AddressWatch::Lock lock(watch, 0);
        held = lock.owned();
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    {
        AddressWatch::Lock lock(watch, 10);
        EXPECT_FALSE(lock.owned());
    }
    // The third argument is the tick's lock timeout; once it expires, the round still runs and
    // drops the assigned item, so nothing is left.
    EXPECT_FALSE(watch.tick([](AddressWatch::Item) { return State(Assigned); }, [](AddressWatch::Item) {}, 10));
    release = true;
    holder.join();
}
