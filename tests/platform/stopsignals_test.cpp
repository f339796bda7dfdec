// Stop signals: caught instead of ending the process, reported through the event loop, and
// handed back to their previous handling afterwards.
#include "platform/stopsignals.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <atomic>
#include <csignal>

namespace fw {
namespace {

std::atomic<int> previousHandlerCalls{0};
void PreviousHandler(int) { ++previousHandlerCalls; }

TEST(StopSignals, DiscardMakesTheStopRequestAtOnceAndEverySignalIsReported) {
    ClearStopRequest();
    {
        StopSignals stopSignals(StopSignals::Work::Discard);
        QSignalSpy received(&stopSignals, &StopSignals::received);
        ASSERT_EQ(std::raise(SIGTERM), 0);
        // Set by the handler itself, before the event loop has run.
        EXPECT_TRUE(StopRequested());
        ASSERT_TRUE(received.wait(10000));
        // A second signal while stopping ends nothing either; the first one is kept.
        ASSERT_EQ(std::raise(SIGINT), 0);
        EXPECT_EQ(stopSignals.firstSignal(), SIGTERM);
        ASSERT_EQ(received.size(), 2);
        EXPECT_EQ(received[0][0].toInt(), SIGTERM);
        EXPECT_EQ(received[1][0].toInt(), SIGINT);
        EXPECT_EQ(StopSignals::ExitStatus(SIGINT), 130);
        EXPECT_EQ(StopSignals::ExitStatus(SIGTERM), 143);
        EXPECT_EQ(StopSignals::ExitStatus(SIGHUP), 129);
    }
    ClearStopRequest();
}

TEST(StopSignals, KeepLeavesTheWorkAloneAndTheOldHandlingComesBack) {
    ClearStopRequest();
    ASSERT_NE(std::signal(SIGHUP, PreviousHandler), SIG_ERR);
    {
        StopSignals stopSignals(StopSignals::Work::Keep);
        QSignalSpy received(&stopSignals, &StopSignals::received);
        ASSERT_EQ(std::raise(SIGHUP), 0);
        ASSERT_TRUE(received.wait(10000));
        EXPECT_EQ(received[0][0].toInt(), SIGHUP);
        EXPECT_FALSE(StopRequested());
        EXPECT_EQ(previousHandlerCalls.load(), 0);
    }
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_EQ(previousHandlerCalls.load(), 1);
    std::signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace fw
