#include "convert/engine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHash>
#include <QThread>
#include <algorithm>
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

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

namespace {

// The files a run has read and written so far, so that no entry's result replaces a file of
// another entry. An input is known by its file's identity, a result by its place's key (it
// may not exist yet); each is remembered as a 64-bit fingerprint with the number of the entry
// that claimed it, and the entries' paths are kept in one block of bytes, for the messages: a
// list of a million entries costs some hundred bytes an entry, not copies of every key.
class RunFiles {
  public:
    // Whether `job` may run: nothing when it may, else why not. Either way the entry's files
    // are claimed (its result only when it may run).
    std::optional<ConversionResult> admit(FilePlaces& places, const ConversionJob& job) {
        const FilePlace input = places.placeOf(job.input);
        const FilePlace output = places.placeOf(job.output);
        const auto refused = [](const QString& reason, QStringList files) {
            ConversionResult result;
            result.stage = ConversionResult::Stage::Refused;
            result.reason = reason;
            result.files = std::move(files);
            return result;
        };
        std::optional<ConversionResult> refusal;
        std::optional<std::uint32_t> other;
        // A result that would replace its own input is the writer's to refuse.
        if (!output.sameFileAs(input) && (other = inputAt(output))) {
            refusal =
                refused(QStringLiteral("its result %1 would replace %2, an input of this run"),
                        {job.output, path(*other)});
        } else if ((other = resultAt(output))) {
            refusal =
                refused(QStringLiteral("its result %1 is already the result of %2 in this run"),
                        {job.output, path(*other)});
        } else if ((other = resultAt(input))) {
            refusal = refused(QStringLiteral("it is the result of %1, written earlier in this run"),
                              {path(*other)});
        }
        const std::uint32_t entry = remember(job.input);
        claimInput(input, entry);
        if (!refusal) results_.emplace(Fingerprint(output.key), entry);
        return refusal;
    }

    // An input known before its entry is taken.
    void claimInput(const QString& input, FilePlaces& places) {
        claimInput(places.placeOf(input), remember(input));
    }

  private:
    using Claims = std::unordered_map<std::uint64_t, std::uint32_t>;

    static std::uint64_t Fingerprint(const QString& key) { return qHash(key, 1); }
    static std::uint64_t Fingerprint(const FileIdentity& file) {
        return qHashMulti(2, quint64(file.device), quint64(file.inode));
    }

    void claimInput(const FilePlace& place, std::uint32_t entry) {
        if (place.identity.known) inputs_.emplace(Fingerprint(place.identity), entry);
    }
    static std::optional<std::uint32_t> Find(const Claims& claims, std::uint64_t fingerprint) {
        const auto found = claims.find(fingerprint);
        return found == claims.end() ? std::nullopt : std::optional(found->second);
    }
    // The entry whose input is the file at `place`.
    std::optional<std::uint32_t> inputAt(const FilePlace& place) const {
        if (!place.identity.known) return std::nullopt;
        return Find(inputs_, Fingerprint(place.identity));
    }
    // The entry whose result is at `place`.
    std::optional<std::uint32_t> resultAt(const FilePlace& place) const {
        return Find(results_, Fingerprint(place.key));
    }

    std::uint32_t remember(const QString& input) {
        starts_.push_back(paths_.size());
        paths_ += EncodeFileName(input);
        return std::uint32_t(starts_.size() - 1);
    }
    QString path(std::uint32_t entry) const {
        const qsizetype start = starts_[entry];
        const qsizetype end = entry + 1 < starts_.size() ? starts_[entry + 1] : paths_.size();
        return DecodeFileName(QByteArrayView(paths_).sliced(start, end - start));
    }

    Claims inputs_;
    Claims results_;
    QByteArray paths_;               // every entry's input path, one after the other
    std::vector<qsizetype> starts_;  // where each begins in paths_
};

}  // namespace

// One taken entry, from its take until its result is handed back.
struct ConversionEngine::Slot {
    int index = 0;
    std::optional<ConversionJob> job;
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

void ConversionEngine::submit(Slot* slot) {
    {
        std::lock_guard lock(mutex_);
        if (!threads_.empty()) queue_.push_back(slot);
    }
    if (threads_.empty()) {
        convert(*slot);  // no worker could be started: the owner converts
    } else {
        workAvailable_.notify_one();
    }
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
        convert(*slot);
        // Wakes the owner through its event loop; dropped if the engine is gone by then.
        QMetaObject::invokeMethod(this, &ConversionEngine::wake, Qt::QueuedConnection);
    }
}

void ConversionEngine::convert(Slot& slot) {
    ConversionResult result;
    try {
        const ConversionJob& job = *slot.job;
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
    std::lock_guard lock(mutex_);
    slot.result = std::move(result);
    slot.done = true;
    ++completions_;
}

int ConversionEngine::startWorkers(int count) {
    // A stop signal is handled by the thread that watches for them, never by a worker: two
    // signals sent one after the other are then seen in their order.
    const StopSignalsBlocked blocked;
    for (int t = 0; t < count; ++t) {
        try {
            threads_.emplace_back([this] { workerLoop(); });
        } catch (const std::system_error& e) {
            return e.code().value();
        } catch (const std::bad_alloc&) {
            return ENOMEM;
        }
    }
    return 0;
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

void ConversionEngine::joinWorkers() {
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
        queue_.clear();  // jobs not started yet are dropped
    }
    workAvailable_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void ConversionEngine::shutDown() {
    joinWorkers();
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
    // The system may refuse threads (a memory or process limit): the run goes on with those
    // that started, or on this thread alone.
    if (const int refused = startWorkers(threadCount); refused != 0 && steps.fewerWorkers) {
        steps.fewerWorkers(int(threads_.size()), threadCount, refused);
    }

    FilePlaces places;
    RunFiles files;
    if (steps.inputs) {
        for (const QString& input : steps.inputs()) files.claimInput(input, places);
    }
    FileSystemFlush flush;
    const auto noteWritten = [&](const Slot& slot) {
        if (slot.job && slot.result.written) {
            flush.note(slot.result.written, GetFolderPart(slot.job->output));
        }
    };
    int next = 1;
    int begun = 0;
    bool listEnded = false;
    while (!stopRequested_) {
        // The process asked to stop (a signal): as stop(), and no result comes back after it.
        if (StopRequested()) stopRequested_ = true;
        if (stopRequested_) break;
        while (!listEnded && slots_.size() < window && !stopRequested_) {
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
            std::optional<ConversionResult> refusal = files.admit(places, *job);
            taken->job = std::move(job);
            if (refusal) {
                std::lock_guard lock(mutex_);
                taken->result = std::move(*refusal);
                taken->done = true;
                continue;
            }
            submit(taken);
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
            noteWritten(*finished);
            if (finished->job && steps.finish) {
                steps.finish(finished->index, *finished->job, finished->result);
            }
            continue;
        }
        waitForCompletion();
    }
    // Every job has ended, so every file written is in place: one flush per file system.
    // After a stop the jobs that were in flight may have written theirs too.
    joinWorkers();
    for (const auto& slot : slots_) noteWritten(*slot);
    shutDown();
    for (const FileSystemFlush::Failure& failure : flush.flush()) {
        if (steps.flushFailed) steps.flushFailed(failure.folder, failure.osError);
    }
    return !stopRequested_;
}

}  // namespace fw
