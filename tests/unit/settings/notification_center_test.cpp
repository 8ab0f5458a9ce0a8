/*
 * Checks how posts travel from a NotificationCenter to its observers: by name, on the posting
 * thread or through the main queue, and for as long as the observer's token lives. Each test
 * builds its own centre, registers small blocks and looks at what they recorded. With main queue
 * delivery the block waits until the FakeScheduler is told to run, so a test can look at the state
 * between post and delivery.
 */
#include "settings/notification_center.h"

#include <gtest/gtest.h>

#include <thread>

#include "fakes/fake_scheduler.h"
#include "settings/settings.h"

namespace zendrik {
namespace {

TEST(NotificationCenter, DeliversByNameUntilTheTokenIsDropped) {
    NotificationCenter center;
    int a = 0, b = 0;
    auto tokenA = center.addObserver("A", Delivery::postingThread, [&] { ++a; });
    {
        auto tokenB = center.addObserver("B", Delivery::postingThread, [&] { ++b; });
        center.post("A");
        center.post("B");
        center.post("C");
    }
    center.post("B");
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 1);

    // The registration follows the token into moved, so a rises to 2. Assigning an empty token
    // over it then ends the registration, and the last post leaves a at 2.
    ObserverToken moved = std::move(tokenA);
    center.post("A");
    EXPECT_EQ(a, 2);
    moved = ObserverToken();
    center.post("A");
    EXPECT_EQ(a, 2);
}

TEST(NotificationCenter, MainQueueDeliveryWaitsForTheMainQueueAndHonoursDroppedTokens) {
    fakes::FakeScheduler scheduler;
    NotificationCenter center;
    int delivered = 0;
    bool onMain = false;
    auto token = center.addObserver("X", Delivery::mainQueue, [&] {
        ++delivered;
        onMain = scheduler.isMainThread();
    });
    scheduler.postBackground([&] { center.post("X"); });
    scheduler.runBackground();
    EXPECT_EQ(delivered, 0);
    scheduler.runMain();
    EXPECT_EQ(delivered, 1);
    EXPECT_TRUE(onMain);

    center.post("X");
    token.reset();  // dropped before the main queue ran: nothing arrives
    scheduler.runMain();
    EXPECT_EQ(delivered, 1);
}

TEST(NotificationCenter, PostingThreadDeliveryRunsOnThePoster) {
    NotificationCenter center;
    std::thread::id seen;
    auto token = center.addObserver("X", Delivery::postingThread, [&] { seen = std::this_thread::get_id(); });
    std::thread poster([&] { center.post("X"); });
    // Taken before join, because a joined std::thread gives back the id that stands for no thread.
    auto posterId = poster.get_id();
    poster.join();
    EXPECT_EQ(seen, posterId);
}

TEST(NotificationCenter, ABlockMayDropTokensAndAddObservers) {
    NotificationCenter center;
    int first = 0, added = 0;
    ObserverToken self, later;
    self = center.addObserver("X", Delivery::postingThread, [&] {
        ++first;
        // The block goes on using its captures after dropping its own registration, so the centre
        // has to keep a running block alive until it returns.
        self.reset();
        later = center.addObserver("X", Delivery::postingThread, [&] { ++added; });
    });
    center.post("X");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(added, 0);  // takes effect from the next post
    center.post("X");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(added, 1);
}

TEST(NotificationCenter, TokensMayOutliveTheirCentre) {
    ObserverToken token;
    {
        NotificationCenter center;
        token = center.addObserver("X", Delivery::postingThread, [] {});
    }
    token.reset();
    SUCCEED();
}

TEST(NotificationCenter, SettingsChangesArriveUnderTheirName) {
    fakes::FakeScheduler scheduler;
    NotificationCenter center;
    Settings settings(std::make_shared<MemorySettingsStorage>(), center);
    int byName = 0, onMain = 0;
    auto a = center.addObserver("ZendrikSettingsDidChange", Delivery::postingThread, [&] { ++byName; });
    auto b = settings.observe(Delivery::mainQueue, [&] { ++onMain; });
    settings.setRememberSearches(false);
    // Turning remembering off posts twice, even with no search stored. Both main queue deliveries
    // wait for runMain.
    EXPECT_EQ(byName, 2);
    EXPECT_EQ(onMain, 0);
    scheduler.runMain();
    EXPECT_EQ(onMain, 2);
}

}  // namespace
}  // namespace zendrik
