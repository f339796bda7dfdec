// The engine's run over a list whose length is not known at the start.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "convert/engine.h"

namespace fw {
namespace {

using namespace std::chrono_literals;

ConversionJob NumberedJob(int i) {
    return {QStringLiteral("/in/%1.bmp").arg(i), QStringLiteral("/out/%1.jpg").arg(i), 85};
}

TEST(ConversionEngineUntilEnd, ConvertsTheFirstEntriesWhileTheListIsStillOpen) {
    std::mutex mutex;
    std::condition_variable changed;
    bool firstConverted = false;
    Converter converter = [&](const QString& input, const QString&, int) {
        if (input == QStringLiteral("/in/1.bmp")) {
            std::lock_guard lock(mutex);
            firstConverted = true;
            changed.notify_all();
        }
        return ConversionResult{};
    };
    ConversionEngine engine(2, converter);
    std::vector<int> asked, begun, finished;
    ConversionEngine::Steps steps;
    steps.more = [&](int i) {
        asked.push_back(i);
        if (i == 3) {
            // The third entry is "written" only once the first has been converted, as a list
            // fed by someone who watches the results would be.
            std::unique_lock lock(mutex);
            EXPECT_TRUE(changed.wait_for(lock, 20s, [&] { return firstConverted; }));
        }
        return i <= 3;
    };
    steps.take = [](int i) { return std::optional(NumberedJob(i)); };
    steps.begin = [&](int i, const ConversionJob*) { begun.push_back(i); };
    steps.finish = [&](int i, const ConversionJob&, const ConversionResult&) {
        finished.push_back(i);
    };
    EXPECT_TRUE(engine.runUntilEnd(steps));
    EXPECT_EQ(asked, (std::vector<int>{1, 2, 3, 4}));  // never asked again after the end
    EXPECT_EQ(begun, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(finished, (std::vector<int>{1, 2, 3}));
}

TEST(ConversionEngineUntilEnd, AnEmptyListEndsAtOnce) {
    ConversionEngine engine(2, [](const QString&, const QString&, int) {
        ADD_FAILURE() << "nothing to convert";
        return ConversionResult{};
    });
    int asked = 0;
    ConversionEngine::Steps steps;
    steps.more = [&](int) { return ++asked, false; };
    steps.take = [](int) -> std::optional<ConversionJob> {
        ADD_FAILURE() << "nothing to take";
        return std::nullopt;
    };
    EXPECT_TRUE(engine.runUntilEnd(steps));
    EXPECT_EQ(asked, 1);
}

}  // namespace
}  // namespace fw
