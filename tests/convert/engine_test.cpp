/*
 * Tests the output-name helpers and ConversionEngine, which takes a count of entries and a Steps
 * set of callbacks: take turns an entry number into a job or nothing, begin and finish report each
 * entry, and an optional inputs callback lists the run's inputs at the start. A Converter runs the
 * jobs on worker threads. The tests check that results come back in list order and that only a few
 * entries are read ahead. They check that outputs clashing with each other or with inputs are
 * refused, and that converter exceptions become failed files. Further tests cover whether the
 * owner's event loop keeps running, entries with no job, and stop. RunAndWatchOverlap is shared by
 * the clash tests: it runs four workers with a converter that counts how many calls overlap and
 * writes each entry's input path into its output file.
 */
#include "convert/engine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>

#include "support/convertfixtures.h"
#include "support/deadlinesignal.h"
#include "support/privatemounts.h"

namespace fw {
namespace {

using namespace std::chrono_literals;

// The expected names replace the text after the last dot with "jpg", or add ".jpg" when there is
// no dot. A trailing slash on the folder gives no doubled slash, so "/Out/" with "/In/x.y.bmp"
// gives "/Out/x.y.jpg", and "/In/photo." becomes "/In/photo.jpg", not "photo..jpg".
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
        // A null folder picks OutputPathBesideInput, which keeps the input's own folder.
        const QString output = c.folder ? OutputPathInFolder(QString::fromUtf8(c.folder), input)
                                        : OutputPathBesideInput(input);
        EXPECT_EQ(output, QString::fromUtf8(c.expected)) << c.input;
    }
    // The base name keeps its last dot: "/a/a.b.bmp" gives "a.b.", to which only the new suffix is
    // added.
    EXPECT_EQ(OutputBaseName(QStringLiteral("/a/a.b.bmp")), QStringLiteral("a.b."));
}

using test::Signal;

// Entry i gets input "/in/i.bmp" and output "/out/i.jpg" at quality 85; converters that ignore the
// paths never touch these files.
ConversionJob JobFor(int i) {
    return {QStringLiteral("/in/%1.bmp").arg(i), QStringLiteral("/out/%1.jpg").arg(i), 85};
}

// Recovers the entry number from a path: the last segment, then the text before its first dot, so
// "/in/12.bmp" gives "12.bmp", then "12", then 12.
int IndexOf(const QString& input) { return input.section(u'/', -1).section(u'.', 0, 0).toInt(); }

// Entry 1 blocks until two other entries have finished, so with three workers entries 2 and 3 end
// before it. finish must still report 1 to 7 in order, and the even entries' LoadFailed stage
// shows that each result stays with its own entry.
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

// take records how far it reads ahead of the finished entries; the engine may read at most workers
// + 1 entries ahead and run at most workers converter calls at once.
TEST(ConversionEngine, TakesEntriesLateAndKeepsFewInFlight) {
    for (int workers : {1, 2, 4}) {
        std::atomic<int> active{0};
        std::atomic<int> mostActive{0};
        Converter converter = [&](const QString&, const QString&, int) {
            const int now = ++active;
            int seen = mostActive.load();
            // Raises mostActive to now unless another thread has already stored a larger value; a
            // failed exchange reloads seen, so the loop ends once seen is at least now.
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

// Runs `jobs` on four workers with a converter that notes how many of them work at once and
// writes its entry's number into its output; `inputs`, when given, are the run's inputs known
// at the start.
struct Overlap {
    // The largest number of converter calls that were inside at the same moment.
    int mostAtOnce = 0;
    std::vector<int> converted;               // the entries the converter was called for
    std::map<int, ConversionResult> refused;  // the others, by entry
};
// A waitForAtOnce of 0 leaves the wait predicate always false, so every call lasts the full 200
// ms. A positive value lets a call go on as soon as that many calls are inside. An empty inputs
// list leaves steps.inputs unset.
Overlap RunAndWatchOverlap(const std::vector<ConversionJob>& jobs, int waitForAtOnce = 0,
                           const QStringList& inputs = {}) {
    std::mutex mutex;
    std::condition_variable changed;
    int inside = 0;
    Overlap overlap;
    Converter converter = [&](const QString& input, const QString& output, int) {
        std::unique_lock lock(mutex);
        // inside is guarded by the mutex; the notify lets waiting calls recheck whether enough of
        // them are now inside.
        overlap.mostAtOnce = std::max(overlap.mostAtOnce, ++inside);
        changed.notify_all();
        // Gives a clashing job every chance to start meanwhile (or waits for the jobs that
        // must run together).
        changed.wait_for(lock, 200ms, [&] { return waitForAtOnce > 0 && inside >= waitForAtOnce; });
        // The lock is dropped for the file write so that calls can write at the same time, as the
        // engine would let them.
        lock.unlock();
        QFile file(output);
        // The file ends up holding the input path, so a test can tell which entry last wrote it.
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(input.toUtf8());
        lock.lock();
        --inside;
        return ConversionResult{};
    };
    ConversionEngine engine(4, converter);
    ConversionEngine::Steps steps;
    if (!inputs.isEmpty()) steps.inputs = [&] { return inputs; };
    // Entries are numbered from 1, so entry i takes jobs[i - 1].
    steps.take = [&](int i) { return std::optional(jobs[i - 1]); };
    // Only the Refused stage counts as refused, with its result kept for the reason text; any
    // other stage counts as converted.
    steps.finish = [&](int i, const ConversionJob&, const ConversionResult& result) {
        if (result.stage == ConversionResult::Stage::Refused) {
            overlap.refused[i] = result;
        } else {
            overlap.converted.push_back(i);
        }
    };
    EXPECT_TRUE(engine.run(int(jobs.size()), steps));
    return overlap;
}

// Entries 2 to 7 spell out/a.jpg in six other ways: a doubled slash, "sub/..", a path relative to
// the current folder, a linked folder, a symbolic link in the same folder, and ".." through
// another linked folder. Entry 8 reads out/a.jpg as its input.
TEST(ConversionEngine, EverySpellingOfOneResultAfterTheFirstIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("out/sub")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("x/deep")));
    const QString out = dir.filePath(QStringLiteral("out"));
    ASSERT_TRUE(QFile::link(out, dir.filePath(QStringLiteral("link"))));
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("x/deep")),
                            dir.filePath(QStringLiteral("deeplink"))));
    // An earlier file must exist so that the relative symbolic link alias.jpg resolves to it.
    test::WriteFileBytes(out + QStringLiteral("/a.jpg"), "left by an earlier run");
    ASSERT_TRUE(QFile::link(QStringLiteral("a.jpg"), out + QStringLiteral("/alias.jpg")));
    const QString previousFolder = QDir::currentPath();
    // Entry 4's bare "a.jpg" names out/a.jpg only while out is the current folder; the old folder
    // is restored before anything is checked.
    ASSERT_TRUE(QDir::setCurrent(out));
    // Every output is out/a.jpg, which the first entry replaces; the last entry reads it.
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
    EXPECT_EQ(overlap.converted, std::vector<int>{1});
    ASSERT_EQ(overlap.refused.size(), 7u);
    // Each reason quotes the entry's own spelling of the output, not a normalised one.
    for (int i = 2; i <= 7; ++i) {
        EXPECT_EQ(
            overlap.refused.at(i).describe(),
            "its result " + jobs[i - 1].output + " is already the result of /in/1.bmp in this run")
            << i;
    }
    // Entry 8 is refused because its input is entry 1's result, even though it does not write
    // out/a.jpg.
    EXPECT_EQ(overlap.refused.at(8).describe(),
              QStringLiteral("it is the result of /in/1.bmp, written earlier in this run"));
    // The first result stays; nothing else was written.
    EXPECT_EQ(test::ReadFileBytes(out + QStringLiteral("/a.jpg")), "/in/1.bmp");
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("x/copy.jpg"))));
}

// A result never replaces an input of the same run, whichever entry it belongs to and however
// the path reaches it. With the inputs known at the start, a later entry's input is protected
// too; without them, the inputs of the entries taken so far.
TEST(ConversionEngine, AResultThatWouldReplaceAnInputOfTheRunIsRefused) {
    QTemporaryDir dir;
    const auto path = [&](const char* name) { return dir.filePath(QString::fromUtf8(name)); };
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("d")));
    for (const char* input : {"d/a.bmp", "d/b.bmp", "d/c.bmp", "d/e.jpg"}) {
        test::WriteFileBytes(path(input), input);
    }
    // d/a.jpg is a symbolic link to the input d/b.bmp, so writing it would overwrite b.bmp.
    ASSERT_TRUE(QFile::link(path("d/b.bmp"), path("d/a.jpg")));  // a link to another input
    // A hard link makes d/hard.jpg and d/c.bmp one file under two names, which no comparison of
    // path text can detect.
    ASSERT_EQ(::link(QFile::encodeName(path("d/c.bmp")).constData(),
                     QFile::encodeName(path("d/hard.jpg")).constData()),
              0);  // a second name of another input
    // Spells d/e.jpg through "..", so only a resolved path matches it.
    const QString viaDotDot = path("d/../d/e.jpg");
    // refused maps each entry expected to be refused to its exact reason text; entries not in it
    // must be converted.
    const struct {
        const char* scenario;
        std::vector<ConversionJob> jobs;
        bool inputsKnown;
        std::map<int, QString> refused;  // entry, its reason
    } cases[] = {
        {"symbolicLinkToALaterInput",
         {{path("d/a.bmp"), path("d/a.jpg"), 85}, {path("d/b.bmp"), path("d/b.jpg"), 85}},
         true,
         {{1, "its result " + path("d/a.jpg") + " would replace " + path("d/b.bmp") +
                  ", an input of this run"}}},
        {"hardLinkToALaterInput",
         {{path("d/e.jpg"), path("d/hard.jpg"), 85}, {path("d/c.bmp"), path("d/c.jpg"), 85}},
         true,
         {{1, "its result " + path("d/hard.jpg") + " would replace " + path("d/c.bmp") +
                  ", an input of this run"}}},
        {"dotDotToAnEarlierInputOfAStream",
         {{path("d/e.jpg"), path("out.jpg"), 85}, {path("d/c.bmp"), viaDotDot, 85}},
         false,
         {{2, "its result " + viaDotDot + " would replace " + path("d/e.jpg") +
                  ", an input of this run"}}},
        {"laterInputOfAStreamIsNotKnownYet",
         {{path("d/c.bmp"), path("d/other.jpg"), 85}, {path("d/b.bmp"), path("d/b.jpg"), 85}},
         false,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        QStringList inputs;
        // Without known inputs, RunAndWatchOverlap leaves steps.inputs unset, so the engine only
        // knows the inputs of entries taken so far.
        if (c.inputsKnown) {
            for (const ConversionJob& job : c.jobs) inputs << job.input;
        }
        const Overlap overlap = RunAndWatchOverlap(c.jobs, 0, inputs);
        std::map<int, QString> refused;
        for (const auto& [entry, result] : overlap.refused) refused[entry] = result.describe();
        EXPECT_EQ(refused, c.refused);
        // Every entry is either converted or refused; none is lost.
        EXPECT_EQ(overlap.converted.size() + overlap.refused.size(), c.jobs.size());
    }
    // No input was written over.
    for (const char* input : {"d/a.bmp", "d/b.bmp", "d/c.bmp", "d/e.jpg"}) {
        // Each input still holds its own name, as written when it was set up.
        EXPECT_EQ(test::ReadFileBytes(path(input)), input);
    }
}

// The same folder mounted a second time elsewhere (a bind mount) holds the same files.
TEST(ConversionEngine, AnInputSeenThroughABindMountIsProtectedToo) {
    // An empty answer means the namespace was entered; any other text is the reason the test
    // cannot run here.
    if (const QString why = test::EnterPrivateMountNamespace(); !why.isEmpty()) {
        GTEST_SKIP() << why.toStdString();
    }
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("d")));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("e")));
    // Bind-mounts d at e, so e/a.jpg and d/a.jpg are one file under two unrelated paths.
    const test::Mounted bind(dir.filePath("d"), dir.filePath("e"), nullptr, MS_BIND);
    ASSERT_TRUE(bind.mounted());
    test::WriteFileBytes(dir.filePath("d/a.jpg"), "a picture of its own");
    const std::vector<ConversionJob> jobs = {
        {dir.filePath("e/a.bmp"), dir.filePath("e/a.jpg"), 85},
        {dir.filePath("d/a.jpg"), dir.filePath("copy.jpg"), 85},
    };
    // Entry 1's result e/a.jpg is, through the mount, entry 2's input d/a.jpg, so entry 1 must be
    // refused.
    const Overlap overlap =
        RunAndWatchOverlap(jobs, 0, {dir.filePath("e/a.bmp"), dir.filePath("d/a.jpg")});
    ASSERT_EQ(overlap.refused.size(), 1u);
    EXPECT_EQ(overlap.refused.begin()->second.describe(),
              "its result " + dir.filePath("e/a.jpg") + " would replace " +
                  dir.filePath("d/a.jpg") + ", an input of this run");
    EXPECT_EQ(test::ReadFileBytes(dir.filePath("d/a.jpg")), "a picture of its own");
}

TEST(ConversionEngine, NamesDifferingInCaseAreOneResultWhereTheFolderFoldsCase) {
    // A plain folder compares names exactly: three results, which may be written at once.
    QTemporaryDir exact;
    const auto jobsIn = [](const QString& folder) {
        return std::vector<ConversionJob>{
            {"/in/1.bmp", folder + QStringLiteral("/photo.jpg"), 85},
            {"/in/2.bmp", folder + QStringLiteral("/PHOTO.JPG"), 85},
            {"/in/3.bmp", folder + QStringLiteral("/Photo.jpg"), 85},
        };
    };
    // Each call waits until three are inside, so a count of 3 proves the engine ran the three
    // spellings at once in a folder that compares names exactly.
    const Overlap apart = RunAndWatchOverlap(jobsIn(exact.path()), 3);
    EXPECT_EQ(apart.mostAtOnce, 3);
    EXPECT_TRUE(apart.refused.empty());
    // A folder where the other-case spelling of a name it holds is the same file, as in a folder
    // that folds case (here a second, hard, link shows the folder that answer): one result.
    QTemporaryDir folding;
    test::WriteFileBytes(folding.filePath(QStringLiteral("notes.txt")), "notes");
    // The hard link makes NOTES.TXT the same file as notes.txt, so this folder answers as a
    // case-folding one would, and the three photo names count as one result.
    ASSERT_EQ(::link(QFile::encodeName(folding.filePath(QStringLiteral("notes.txt"))).constData(),
                     QFile::encodeName(folding.filePath(QStringLiteral("NOTES.TXT"))).constData()),
              0);
    // No wait target here, so each call lasts 200 ms, giving the other spellings time to start if
    // the engine allowed them to.
    const Overlap one = RunAndWatchOverlap(jobsIn(folding.path()));
    EXPECT_EQ(one.converted, std::vector<int>{1});
    EXPECT_EQ(one.refused.size(), 2u);
}

TEST(ConversionEngine, KeepsTheOwnersEventLoopRunningWhileAWorkerIsBusy) {
    Signal timerRan;
    QTimer timer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3) timerRan.raise();
    });
    // The 1 ms timer fires only while the owner's thread runs its event loop, so three ticks show
    // that run() kept that loop going while it waited.
    timer.start(1);
    // The only job lasts until the owner's timer has fired a few times.
    Converter converter = [&](const QString&, const QString&, int) {
        ConversionResult result;
        // The wait fails only if the signal never comes; SaveFailed then makes the stage check
        // fail.
        if (!timerRan.wait()) result.stage = ConversionResult::Stage::SaveFailed;
        return result;
    };
    ConversionEngine engine(1, converter);
    ConversionResult seen;
    // Starts from LoadFailed so that a finish that never ran cannot pass as Converted.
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
    // A null job for entry 2: begin still reports it, with a null pointer, but neither the
    // converter nor finish sees it.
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

// std::bad_alloc becomes LoadFailed with PictureError::OutOfMemory, and any other exception
// becomes LoadFailed with what() as the reason. The run itself still succeeds.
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

// stop() from begin for entry 4 makes run return false once the jobs in flight end. Only entries 1
// to 3 finish, and reading ahead stays within its usual bound of workers + 1.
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
    // Without stopping again, a second run completes all five entries, so the stop request does
    // not carry over into later runs.
    steps.begin = nullptr;
    EXPECT_TRUE(engine.run(5, steps));
    EXPECT_EQ(finished, 5);
}

}  // namespace
}  // namespace fw
