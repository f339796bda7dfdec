#include "convert/engine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>

#include "support/convertfixtures.h"
#include "support/deadlinesignal.h"

namespace fw {
namespace {

using namespace std::chrono_literals;

TEST(OutputNames, FollowTheWindowsRule) {
    struct Case {
        const char* folder;  // null: beside the input
        const char* input;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, "/In/photo.bmp", "/In/photo.jpg"},
        {nullptr, "/In/holiday.2019.bmp", "/In/holiday.2019.jpg"},
        {"/Out", "/In/x.y.bmp", "/Out/x.y.jpg"},
        {"/Out/", "/In/x.y.bmp", "/Out/x.y.jpg"},
        {"/", "/In/x.bmp", "/x.jpg"},
        // A name without "." keeps its whole text.
        {nullptr, "/In/photo", "/In/photo.jpg"},
        {"/Out/", "/In/README", "/Out/README.jpg"},
        {nullptr, "/In/photo.", "/In/photo.jpg"},
        {nullptr, "/In/x.jpg", "/In/x.jpg"},
    };
    for (const Case& c : cases) {
        const QString input = QString::fromUtf8(c.input);
        const QString output = c.folder ? OutputPathInFolder(QString::fromUtf8(c.folder), input)
                                        : OutputPathBesideInput(input);
        EXPECT_EQ(output, QString::fromUtf8(c.expected)) << c.input;
    }
    EXPECT_EQ(OutputBaseName(QStringLiteral("/a/a.b.bmp")), QStringLiteral("a.b."));
}

using test::Signal;

ConversionJob JobFor(int i) {
    return {QStringLiteral("/in/%1.bmp").arg(i), QStringLiteral("/out/%1.jpg").arg(i), 85};
}

int IndexOf(const QString& input) { return input.section(u'/', -1).section(u'.', 0, 0).toInt(); }

TEST(ConversionEngine, HandsResultsBackInListOrderWhateverOrderTheyFinishIn) {
    Signal laterOnesDone;
    std::atomic<int> laterFinished{0};
    Converter converter = [&](const QString& input, const QString&, int) {
        const int i = IndexOf(input);
        if (i == 1) {
            // The first entry ends last.
            EXPECT_TRUE(laterOnesDone.wait());
        } else if (++laterFinished == 2) {
            laterOnesDone.raise();
        }
        ConversionResult result;
        if (i % 2 == 0) result.stage = ConversionResult::Stage::LoadFailed;
        return result;
    };
    ConversionEngine engine(3, converter);
    std::vector<int> begun, finished;
    std::vector<ConversionResult::Stage> stages;
    ConversionEngine::Steps steps;
    steps.take = [](int i) { return std::optional(JobFor(i)); };
    steps.begin = [&](int i, const ConversionJob*) { begun.push_back(i); };
    steps.finish = [&](int i, const ConversionJob& job, const ConversionResult& r) {
        EXPECT_EQ(IndexOf(job.input), i);
        finished.push_back(i);
        stages.push_back(r.stage);
    };
    EXPECT_TRUE(engine.run(7, steps));
    EXPECT_EQ(begun, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(finished, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    using S = ConversionResult::Stage;
    EXPECT_EQ(stages, (std::vector<S>{S::Converted, S::LoadFailed, S::Converted, S::LoadFailed,
                                      S::Converted, S::LoadFailed, S::Converted}));
}

TEST(ConversionEngine, TakesEntriesLateAndKeepsFewInFlight) {
    for (int workers : {1, 2, 4}) {
        std::atomic<int> active{0};
        std::atomic<int> mostActive{0};
        Converter converter = [&](const QString&, const QString&, int) {
            const int now = ++active;
            int seen = mostActive.load();
            while (now > seen && !mostActive.compare_exchange_weak(seen, now)) {
            }
            --active;
            return ConversionResult{};
        };
        ConversionEngine engine(workers, converter);
        int finished = 0;
        int mostAhead = 0;
        ConversionEngine::Steps steps;
        steps.take = [&](int i) {
            // Entry i is read only when the entries up to i - (workers + 1) are done.
            mostAhead = std::max(mostAhead, i - finished);
            return std::optional(JobFor(i));
        };
        steps.finish = [&](int, const ConversionJob&, const ConversionResult&) { ++finished; };
        EXPECT_TRUE(engine.run(40, steps));
        EXPECT_EQ(finished, 40);
        EXPECT_LE(mostAhead, workers + 1) << workers;
        EXPECT_LE(mostActive.load(), workers) << workers;
    }
}

TEST(ConversionEngine, NeverWorksOnOneFileTwiceAtOnce) {
    // Entries 1 and 2 write the same file, entry 3 reads the file entry 4 writes: the second
    // of each pair waits for the first, so that the files end as a run one by one leaves them.
    const std::vector<ConversionJob> jobs = {
        {"/in/a.bmp", "/out/a.jpg", 85},
        {"/in/other/a.bmp", "/out/a.jpg", 85},
        {"/out/b.jpg", "/out2/b.jpg", 85},
        {"/in/b.bmp", "/out/b.jpg", 85},
    };
    std::mutex mutex;
    std::set<QString> busy;
    std::atomic<int> clashes{0};
    Converter converter = [&](const QString& input, const QString& output, int) {
        {
            std::lock_guard lock(mutex);
            if (busy.count(input) || busy.count(output)) ++clashes;
            busy.insert(input);
            busy.insert(output);
        }
        // The first of each pair gives a clashing job every chance to start meanwhile.
        if (input == "/in/a.bmp" || input == "/out/b.jpg") {
            Signal never;
            never.wait(100ms);
        }
        std::lock_guard lock(mutex);
        busy.erase(input);
        busy.erase(output);
        return ConversionResult{};
    };
    ConversionEngine engine(4, converter);
    std::vector<int> finished;
    ConversionEngine::Steps steps;
    steps.take = [&](int i) { return std::optional(jobs[i - 1]); };
    steps.finish = [&](int i, const ConversionJob&, const ConversionResult&) {
        finished.push_back(i);
    };
    EXPECT_TRUE(engine.run(4, steps));
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(finished, (std::vector<int>{1, 2, 3, 4}));
}

// Runs `jobs` on four workers with a converter that notes how many of them work at once and
// writes its entry's number into its output.
struct Overlap {
    int mostAtOnce = 0;
    std::vector<int> finished;
};
Overlap RunAndWatchOverlap(const std::vector<ConversionJob>& jobs,
                           std::function<FolderNaming(const QString&)> naming = {},
                           int waitForAtOnce = 0) {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    Overlap overlap;
    Converter converter = [&](const QString& input, const QString& output, int) {
        std::unique_lock lock(mutex);
        overlap.mostAtOnce = std::max(overlap.mostAtOnce, ++inside);
        changed.notify_all();
        // Gives a clashing job every chance to start meanwhile (or waits for the jobs that
        // must run together).
        changed.wait_for(lock, 200ms, [&] { return waitForAtOnce > 0 && inside >= waitForAtOnce; });
        lock.unlock();
        QFile file(output);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(input.toUtf8());
        lock.lock();
        --inside;
        return ConversionResult{};
    };
    ConversionEngine engine(4, converter);
    if (naming) engine.setFolderNaming(naming);
    ConversionEngine::Steps steps;
    steps.take = [&](int i) { return std::optional(jobs[i - 1]); };
    steps.finish = [&](int i, const ConversionJob&, const ConversionResult&) {
        overlap.finished.push_back(i);
    };
    EXPECT_TRUE(engine.run(int(jobs.size()), steps));
    return overlap;
}

TEST(ConversionEngine, OneFileUnderAnySpellingIsNeverWorkedOnTwiceAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out/sub")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("x/deep")));
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QFile::link(out, dir.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("x/deep")),
                            dir.filePath(QStringLiteral("deeplink"))));
    test::WriteFileBytes(out + QStringLiteral("/a.jpg"), "old");
    ASSERT_TRUE(QFile::link(QStringLiteral("a.jpg"), out + QStringLiteral("/alias.jpg")));
    const QString previousFolder = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(out));
    // Every output is out/a.jpg; the last job reads it (its output is elsewhere), so it waits
    // for the writers before it.
    const std::vector<ConversionJob> jobs = {
        {"/in/1.bmp", out + "/a.jpg", 85},
        {"/in/2.bmp", out + "//a.jpg", 85},
        {"/in/3.bmp", out + "/sub/../a.jpg", 85},
        {"/in/4.bmp", "a.jpg", 85},
        {"/in/5.bmp", dir.filePath(QStringLiteral("link/a.jpg")), 85},
        {"/in/6.bmp", out + "/alias.jpg", 85},
        {"/in/7.bmp", dir.filePath(QStringLiteral("deeplink/../../out/a.jpg")), 85},
        {out + "/a.jpg", dir.filePath(QStringLiteral("x/copy.jpg")), 85},
    };
    const Overlap overlap = RunAndWatchOverlap(jobs);
    QDir::setCurrent(previousFolder);
    EXPECT_EQ(overlap.mostAtOnce, 1);
    EXPECT_EQ(overlap.finished, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The later entry in list order wins.
    EXPECT_EQ(test::ReadFileBytes(out + QStringLiteral("/a.jpg")), "/in/7.bmp");
}

TEST(ConversionEngine, NamesDifferingInCaseAreOneFileWhereTheFolderFoldsCase) {
    QTemporaryDir dir;
    const std::vector<ConversionJob> jobs = {
        {"/in/1.bmp", dir.filePath(QStringLiteral("photo.jpg")), 85},
        {"/in/2.bmp", dir.filePath(QStringLiteral("PHOTO.JPG")), 85},
        {"/in/3.bmp", dir.filePath(QStringLiteral("Photo.jpg")), 85},
    };
    const auto naming = [](unsigned long fileSystem) {
        return [fileSystem](const QString&) { return FolderNaming{true, fileSystem, true}; };
    };
    // A camera card (FAT): one file, one job at a time.
    EXPECT_EQ(RunAndWatchOverlap(jobs, naming(0x4d44)).mostAtOnce, 1);
    // ext4 without the casefold attribute: three files, which may be written at once.
    EXPECT_EQ(RunAndWatchOverlap(jobs, naming(0xEF53), 3).mostAtOnce, 3);
}

// How many of a file's cached pages are dirty or under write-back (cachestat, Linux 6.5 and
// later); nothing where the kernel cannot tell.
std::optional<std::uint64_t> PagesNotOnDisk(const QString& path) {
    struct {
        std::uint64_t offset, length;
    } range{0, 0};
    struct {
        std::uint64_t cache, dirty, writeback, evicted, recentlyEvicted;
    } stat{};
    constexpr long kCachestat = 451;  // the same number on every architecture
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const long answer = ::syscall(kCachestat, fd, &range, &stat, 0);
    ::close(fd);
    if (answer != 0) return std::nullopt;
    return stat.dirty + stat.writeback;
}

TEST(ConversionEngine, EveryFileWrittenIsOnTheDiskWhenTheRunReturns) {
    QTemporaryDir dir;
    struct statfs fs {};
    ASSERT_EQ(::statfs(QFile::encodeName(dir.path()).constData(), &fs), 0);
    if (fs.f_type == TMPFS_MAGIC) GTEST_SKIP() << "the temporary folder is in memory (tmpfs)";
    const QImage picture = test::NoiseImage(700, 500);
    std::vector<ConversionJob> jobs;
    for (int i = 1; i <= 6; ++i) {
        const QString input = dir.filePath(QStringLiteral("%1.bmp").arg(i));
        ASSERT_TRUE(picture.save(input, "BMP"));
        jobs.push_back({input, dir.filePath(QStringLiteral("%1.jpg").arg(i)), 95});
    }
    ConversionEngine engine(2);
    int converted = 0;
    ConversionEngine::Steps steps;
    steps.take = [&](int i) { return std::optional(jobs[i - 1]); };
    steps.finish = [&](int, const ConversionJob&, const ConversionResult& result) {
        if (result.stage == ConversionResult::Stage::Converted) ++converted;
    };
    steps.flushFailed = [](const QString& folder, int error) {
        ADD_FAILURE() << folder.toStdString() << ": " << error;
    };
    ASSERT_TRUE(engine.run(int(jobs.size()), steps));
    ASSERT_EQ(converted, 6);
    for (const ConversionJob& job : jobs) {
        const std::optional<std::uint64_t> pending = PagesNotOnDisk(job.output);
        if (!pending) GTEST_SKIP() << "the kernel cannot tell which pages are on the disk";
        EXPECT_EQ(*pending, 0u) << job.output.toStdString();
    }
}

TEST(ConversionEngine, KeepsTheOwnersEventLoopRunningWhileAWorkerIsBusy) {
    Signal timerRan;
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3) timerRan.raise();
    });
    timer.start(1);
    // The only job lasts until the owner's timer has fired a few times.
    Converter converter = [&](const QString&, const QString&, int) {
        ConversionResult result;
        if (!timerRan.wait()) result.stage = ConversionResult::Stage::SaveFailed;
        return result;
    };
    ConversionEngine engine(1, converter);
    ConversionResult seen;
    seen.stage = ConversionResult::Stage::LoadFailed;
    ConversionEngine::Steps steps;
    steps.take = [](int i) { return std::optional(JobFor(i)); };
    steps.finish = [&](int, const ConversionJob&, const ConversionResult& r) { seen = r; };
    EXPECT_TRUE(engine.run(1, steps));
    EXPECT_EQ(seen.stage, ConversionResult::Stage::Converted);
    EXPECT_GE(ticks, 3);
}

TEST(ConversionEngine, PassesOverEntriesWithNothingToConvert) {
    std::atomic<int> calls{0};
    Converter converter = [&](const QString&, const QString&, int) {
        ++calls;
        return ConversionResult{};
    };
    ConversionEngine engine(2, converter);
    std::vector<std::pair<int, bool>> begun;
    std::vector<int> finished;
    ConversionEngine::Steps steps;
    steps.take = [](int i) { return i == 2 ? std::nullopt : std::optional(JobFor(i)); };
    steps.begin = [&](int i, const ConversionJob* job) { begun.emplace_back(i, job != nullptr); };
    steps.finish = [&](int i, const ConversionJob&, const ConversionResult&) {
        finished.push_back(i);
    };
    EXPECT_TRUE(engine.run(3, steps));
    EXPECT_EQ(begun, (std::vector<std::pair<int, bool>>{{1, true}, {2, false}, {3, true}}));
    EXPECT_EQ(finished, (std::vector<int>{1, 3}));
    EXPECT_EQ(calls.load(), 2);
}

TEST(ConversionEngine, AConverterThatThrowsIsAFailedFile) {
    Converter converter = [](const QString& input, const QString&, int) -> ConversionResult {
        if (IndexOf(input) == 1) throw std::bad_alloc();
        if (IndexOf(input) == 2) throw std::runtime_error("broken");
        return {};
    };
    ConversionEngine engine(2, converter);
    std::vector<ConversionResult> results;
    ConversionEngine::Steps steps;
    steps.take = [](int i) { return std::optional(JobFor(i)); };
    steps.finish = [&](int, const ConversionJob&, const ConversionResult& r) {
        results.push_back(r);
    };
    EXPECT_TRUE(engine.run(3, steps));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].stage, ConversionResult::Stage::LoadFailed);
    EXPECT_EQ(results[0].pictureError, PictureError::OutOfMemory);
    EXPECT_EQ(results[1].stage, ConversionResult::Stage::LoadFailed);
    EXPECT_EQ(results[1].reason, QStringLiteral("broken"));
    EXPECT_EQ(results[2].stage, ConversionResult::Stage::Converted);
}

TEST(ConversionEngine, StopTakesNothingMoreAndWaitsForTheJobsInFlight) {
    Converter converter = [](const QString&, const QString&, int) { return ConversionResult{}; };
    ConversionEngine engine(2, converter);
    int taken = 0;
    int finished = 0;
    ConversionEngine::Steps steps;
    steps.take = [&](int i) {
        taken = i;
        return std::optional(JobFor(i));
    };
    steps.begin = [&](int i, const ConversionJob*) {
        if (i == 4) engine.stop();
    };
    steps.finish = [&](int, const ConversionJob&, const ConversionResult&) { ++finished; };
    EXPECT_FALSE(engine.run(100, steps));
    EXPECT_EQ(finished, 3);
    EXPECT_LE(taken, 4 + engine.workers() + 1);
    // The engine can run again afterwards.
    finished = 0;
    steps.begin = nullptr;
    EXPECT_TRUE(engine.run(5, steps));
    EXPECT_EQ(finished, 5);
}

}  // namespace
}  // namespace fw
