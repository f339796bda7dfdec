#include "convert/engine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <algorithm>
#include <new>
#include <stdexcept>

#include "common/pathhelpers.h"
#include "platform/filenames.h"
#include "platform/fileplace.h"
#include "platform/filesystemflush.h"
#include "platform/stopsignals.h"
#include "platform/threadpriority.h"

namespace fw {

QString OutputBaseName(const QString& inputPath) {
    const QString name = GetFileNamePart(inputPath);
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? name + u'.' : name.left(dot + 1);
}

QString OutputPathInFolder(const QString& folder, const QString& inputPath) {
    return NormalizeBackslashes(folder + kSep + OutputBaseName(inputPath) + QStringLiteral("jpg"));
}

QString OutputPathBesideInput(const QString& inputPath) {
    return OutputPathInFolder(GetFolderPart(inputPath), inputPath);
}

int DefaultWorkerCount() { return std::max(1, QThread::idealThreadCount()); }

// One taken entry, from its take until its result is handed back.
struct ConversionEngine::Slot {
    int index = 0;
    std::optional<ConversionJob> job;
    QString inputKey;
    QString outputKey;
    bool submitted = false;
    // Written by a worker under the mutex.
    bool done = false;
    ConversionResult result;
};

ConversionEngine::ConversionEngine(int workers, Converter converter, QObject* parent)
    : QObject(parent),
      workers_(workers > 0 ? workers : DefaultWorkerCount()),
      converter_(converter ? std::move(converter) : Converter(ConvertPicture)),
      bandHelpers_(workers_, [this] { wakeWorkers(); }) {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, &ConversionEngine::stop);
    }
}

ConversionEngine::~ConversionEngine() { shutDown(); }

void ConversionEngine::setFolderNaming(std::function<FolderNaming(const QString&)> examiner) {
    folderNaming_ = examiner ? std::move(examiner) : ExamineFolderNaming;
}

void ConversionEngine::stop() {
    stopRequested_ = true;
    wake();
}

void ConversionEngine::wake() {
    if (waiting_) waiting_->quit();
}

bool ConversionEngine::isDone(const Slot& slot) const {
    std::lock_guard lock(mutex_);
    return slot.done;
}

bool ConversionEngine::conflictsWithRunning(const Slot& slot) const {
    std::lock_guard lock(mutex_);
    for (const auto& other : slots_) {
        if (other.get() == &slot || !other->submitted || other->done) continue;
        if (other->outputKey == slot.outputKey || other->inputKey == slot.outputKey ||
            other->outputKey == slot.inputKey) {
            return true;
        }
    }
    return false;
}

void ConversionEngine::submit(Slot* slot) {
    {
        std::lock_guard lock(mutex_);
        slot->submitted = true;
        queue_.push_back(slot);
    }
    workAvailable_.notify_one();
}

void ConversionEngine::wakeWorkers() {
    // Taking the lock orders this wake-up after any worker's look at the work (see BandHelpers).
    { std::lock_guard lock(mutex_); }
    workAvailable_.notify_all();
}

void ConversionEngine::workerLoop() {
    if (backgroundWorkers_) LowerCurrentThreadPriority();
    for (;;) {
        Slot* slot = nullptr;
        {
            std::unique_lock lock(mutex_);
            // Files first: a band waits for a worker, a file would wait for a whole picture.
            workAvailable_.wait(
                lock, [&] { return closing_ || !queue_.empty() || bandHelpers_.hasWork(); });
            if (!queue_.empty()) {
                slot = queue_.front();
                queue_.pop_front();
            } else if (closing_ && !bandHelpers_.hasWork()) {
                return;
            }
        }
        if (!slot) {
            bandHelpers_.helpOnce();
            continue;
        }
        ConversionResult result;
        try {
            const ConversionJob& job = *slot->job;
            result = converter_(job.input, job.output, job.quality, &bandHelpers_);
        } catch (const std::bad_alloc&) {
            result.stage = ConversionResult::Stage::LoadFailed;
            result.pictureError = PictureError::OutOfMemory;
            result.reason = Describe(PictureError::OutOfMemory);
        } catch (const std::exception& e) {
            result.stage = ConversionResult::Stage::LoadFailed;
            result.reason = QString::fromLocal8Bit(e.what());
        } catch (...) {
            result.stage = ConversionResult::Stage::LoadFailed;
            result.reason = QStringLiteral("unexpected failure");
        }
        {
            std::lock_guard lock(mutex_);
            slot->result = std::move(result);
            slot->done = true;
            ++completions_;
        }
        // Wakes the owner through its event loop; dropped if the engine is gone by then.
        QMetaObject::invokeMethod(this, &ConversionEngine::wake, Qt::QueuedConnection);
    }
}

void ConversionEngine::waitForCompletion() {
    {
        std::lock_guard lock(mutex_);
        if (completions_ != seenCompletions_) {
            seenCompletions_ = completions_;
            return;
        }
    }
    // A completion after the check above posts its wake-up into this thread's queue, which
    // only this loop (or one nested in it) delivers: the wake-up cannot be missed.
    QEventLoop loop;
    waiting_ = &loop;
    const int code = loop.exec();
    waiting_ = nullptr;
    // -1: the application is quitting and no event loop runs any more.
    if (code == -1) stopRequested_ = true;
    std::lock_guard lock(mutex_);
    seenCompletions_ = completions_;
}

void ConversionEngine::shutDown() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        queue_.clear();  // jobs not started yet are dropped
    }
    workAvailable_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    slots_.clear();
}

bool ConversionEngine::run(int count, const Steps& steps) {
    return runEntries(std::max(count, 0), steps);
}

bool ConversionEngine::runUntilEnd(const Steps& steps) { return runEntries(-1, steps); }

bool ConversionEngine::runEntries(int count, const Steps& steps) {
    if (running_) throw std::logic_error("ConversionEngine::run is not re-entrant");
    running_ = true;
    stopRequested_ = false;
    closing_ = false;
    completions_ = seenCompletions_ = 0;

    struct EndOfRun {
        ConversionEngine* engine;
        ~EndOfRun() {
            engine->shutDown();
            engine->running_ = false;
        }
    } endOfRun{this};

    // A job ahead for each worker, and one more so that a worker that finishes finds the
    // next one waiting. The entries beyond stay untaken until there is room.
    const std::size_t window = static_cast<std::size_t>(workers_) + 1;
    // Every worker, even for fewer entries: one big picture keeps them all busy with its bands.
    const bool openEnded = count < 0;
    const int threadCount = openEnded || count > 0 ? workers_ : 0;
    for (int t = 0; t < threadCount; ++t) threads_.emplace_back([this] { workerLoop(); });

    FilePlaces places(folderNaming_);
    FileSystemFlush flush;
    bool wrote = false;  // some job handed back a converted file
    int next = 1;
    int begun = 0;
    bool listEnded = false;
    Slot* held = nullptr;  // taken, waiting for a job on the same file to end
    while (!stopRequested_) {
        // The process asked to stop (a signal): as stop(), and no result comes back after it.
        if (StopRequested()) stopRequested_ = true;
        if (stopRequested_) break;
        if (held && !conflictsWithRunning(*held)) {
            submit(held);
            held = nullptr;
        }
        while (!held && !listEnded && slots_.size() < window && !stopRequested_) {
            if (openEnded ? !steps.more(next) : next > count) {
                listEnded = true;
                break;
            }
            if (stopRequested_) break;
            auto slot = std::make_unique<Slot>();
            slot->index = next++;
            Slot* taken = slot.get();
            {
                std::lock_guard lock(mutex_);
                slots_.push_back(std::move(slot));
            }
            std::optional<ConversionJob> job = steps.take(taken->index);
            if (!job) {
                std::lock_guard lock(mutex_);
                taken->done = true;
                continue;
            }
            // Two jobs on one file are told apart by the file, not by the path's text.
            taken->inputKey = places.keyOf(job->input);
            taken->outputKey = places.keyOf(job->output);
            taken->job = std::move(job);
            flush.note(taken->job->output);
            if (conflictsWithRunning(*taken)) {
                held = taken;
            } else {
                submit(taken);
            }
        }
        if (stopRequested_) break;
        if (slots_.empty()) break;  // every entry is finished

        Slot& head = *slots_.front();
        if (begun < head.index) {
            begun = head.index;
            if (steps.begin) steps.begin(head.index, head.job ? &*head.job : nullptr);
            continue;
        }
        if (isDone(head)) {
            if (StopRequested()) continue;
            std::unique_ptr<Slot> finished;
            {
                std::lock_guard lock(mutex_);
                finished = std::move(slots_.front());
                slots_.pop_front();
            }
            if (finished->job && finished->result.stage == ConversionResult::Stage::Converted) {
                wrote = true;
            }
            if (finished->job && steps.finish) {
                steps.finish(finished->index, *finished->job, finished->result);
            }
            continue;
        }
        waitForCompletion();
    }
    // Every job has ended, so every file written is in place: one flush per file system.
    // After a stop the jobs that were in flight may have written theirs too.
    shutDown();
    if (wrote || stopRequested_) {
        for (const FileSystemFlush::Failure& failure : flush.flush()) {
            if (steps.flushFailed) steps.flushFailed(failure.folder, failure.osError);
        }
    }
    return !stopRequested_;
}

}  // namespace fw
