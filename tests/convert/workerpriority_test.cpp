// The engine's workers run at the owner's priority unless the owner asks for background
// workers (the window does, so that it keeps answering while they take every core).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

#include "convert/engine.h"

namespace fw {
namespace {

int ThreadNice() { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid))); }

TEST(WorkerPriority, BackgroundWorkersStandBehindTheOwner) {
    const int owner = ThreadNice();
    if (owner >= 19) GTEST_SKIP() << "already at the lowest priority";
    for (bool background : {false, true}) {
        std::atomic<int> seen{-100};
        ConversionEngine engine(1, [&](const QString&, const QString&, int) {
            seen = ThreadNice();
            return ConversionResult{};
        });
        engine.setBackgroundWorkers(background);
        ConversionEngine::Steps steps;
        steps.take = [](int i) {
            return ConversionJob{QStringLiteral("/in/%1.bmp").arg(i),
                                 QStringLiteral("/out/%1.jpg").arg(i), 85};
        };
        ASSERT_TRUE(engine.run(1, steps));
        if (background) {
            EXPECT_GT(seen.load(), owner);
        } else {
            EXPECT_EQ(seen.load(), owner);
        }
        EXPECT_EQ(ThreadNice(), owner);  // the owner's own thread is left alone
    }
}

}  // namespace
}  // namespace fw
