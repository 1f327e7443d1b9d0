// Problems reach the player as alerts on the message thread, whichever
// thread raised them, and never while the raiser waits for it.

#include "tests/engine/enginefixture.h"
#include "tests/support/qvtestfiles.h"
#include "tests/support/testcircuits.h"

#include <juce_events/juce_events.h>

namespace enginenotify_tests
{
namespace
{

using namespace enginetest;

TEST_F (EngineTest, NotificationsFromAnyThreadAreShownOnTheMessageThread)
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    // What earlier tests of this process left queued goes first.
    qvtest::pumpMessages();
    engine->takeNotifications();
    qvtest::AlertRecorder alerts;

    std::thread other ([this] {
        // Raised with an engine lock held: the alert must not be shown (or
        // waited for) here.
        const juce::ScopedLock lock (engine->getProcessingLock());
        engine->showNotification ("From the parameter thread.", "");
    });
    other.join();
    EXPECT_TRUE (alerts.texts().empty());

    qvtest::pumpMessages();
    ASSERT_EQ (alerts.texts().size(), 1u);
    EXPECT_EQ (alerts.texts()[0], "From the parameter thread.");
    // Tools without a message loop read the same notifications back.
    const auto log = engine->takeNotifications();
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].message, "From the parameter thread.");
}
} // namespace
} // namespace enginenotify_tests
