#pragma once

#include <QObject>
#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <type_traits>
#include <vector>

#include "common/settings.h"
#include "convert/bandhelpers.h"
#include "convert/conversion.h"

class QEventLoop;

namespace fw {

// Output names, shared by the window's run and the command line.
//
// The base name of an input: its file name up to and including the last "." ("a.b.bmp" gives
// "a.b."). A name without any "." keeps its whole text followed by ".", so that "photo" gives
// "photo.jpg" rather than a file named "jpg".
QString OutputBaseName(const QString& inputPath);
// Where the JPEG for `inputPath` goes inside `folder`: folder + separator + base + "jpg",
// with doubled separators collapsed (a folder with or without a trailing separator gives the
// same path).
QString OutputPathInFolder(const QString& folder, const QString& inputPath);
// Where the JPEG for `inputPath` goes beside it, in the input's own folder.
QString OutputPathBesideInput(const QString& inputPath);

// One file to convert.
struct ConversionJob {
    QString input;
    QString output;
    int quality = kDefaultQuality;
};

// Converts one file; runs on a worker thread. ConvertPicture unless a test puts its own. A
// converter that takes a fourth argument is given the engine's idle workers, to encode the bands
// of a big picture on them (ConvertPicture does); one of three arguments converts on its own.
class Converter {
  public:
    using Function = std::function<ConversionResult(const QString& input, const QString& output,
                                                    int quality, BandHelpers* helpers)>;

    Converter() = default;
    template <typename F>
    requires std::is_invocable_r_v<ConversionResult, F&, const QString&, const QString&, int,
                                   BandHelpers*>
    Converter(F function) : function_(std::move(function)) {}
    template <typename F>
    requires(!std::is_invocable_v<F&, const QString&, const QString&, int, BandHelpers*> &&
             std::is_invocable_r_v<ConversionResult, F&, const QString&, const QString&, int>)
        Converter(F function)
        : function_([function = std::move(function)](const QString& input, const QString& output,
                                                     int quality, BandHelpers*) mutable {
              return function(input, output, quality);
          }) {}

    explicit operator bool() const { return static_cast<bool>(function_); }
    ConversionResult operator()(const QString& input, const QString& output, int quality,
                                BandHelpers* helpers = nullptr) const {
        return function_(input, output, quality, helpers);
    }

  private:
    Function function_;
};

// One worker per core.
int DefaultWorkerCount();

// Runs a list of conversions on worker threads while the thread that owns the engine keeps
// the list's order and meaning. The owner takes entry i (reads it and the options for it)
// only when a worker is about to be free, so that changes made during the run apply to the
// entries not yet taken, and only a few jobs are ever in flight. Results are handed back on
// the owner's thread strictly in list order. A worker that finds no file waiting helps encode
// the bands of a big picture that another worker converts (see BandHelpers). The owner's event
// loop keeps running while it waits, so a window stays responsive and a command-line tool
// needs nothing but a QCoreApplication.
//
// A run never destroys its own files, however a path reaches them (a symbolic or hard link,
// "..", a bind mount, a name that differs in case in a folder that folds case): an entry whose
// result would replace the input of another entry (one of the inputs given at the start, or
// of an entry taken before it), or the result of an earlier entry, or whose input is the
// result of an earlier entry, is not converted; it finishes as Refused, with a reason that
// names both files. So no two jobs ever write one file or read a file another one writes. A
// file left by an earlier run is replaced as any other.
class ConversionEngine : public QObject {
    Q_OBJECT
  public:
    // `workers` <= 0 means one per core.
    explicit ConversionEngine(int workers = 0, Converter converter = ConvertPicture,
                              QObject* parent = nullptr);
    ~ConversionEngine() override;

    int workers() const { return workers_; }

    // Runs the workers behind the owner's thread when they compete for a core, so that a
    // window keeps answering within a frame while they take every core. Off by default: the
    // command line has no window to keep answering.
    void setBackgroundWorkers(bool background) { backgroundWorkers_ = background; }

    // What the owner does for each entry, always on its own thread.
    struct Steps {
        // The inputs of every entry, when the whole list is known at the start (asked once,
        // before the first take): no result of the run replaces one of them, whichever entry
        // it belongs to. Without it only the inputs of the entries taken so far are known.
        std::function<QStringList()> inputs;
        // Reads entry i (from 1) and the options for it. Nothing: the entry has nothing to
        // convert; it is still begun and passed over in order.
        std::function<std::optional<ConversionJob>(int index)> take;
        // Entry i is now the one the run waits on: every entry before it is finished. `job`
        // is null for an entry that had nothing to convert.
        std::function<void(int index, const ConversionJob* job)> begin;
        // Entry i is done; called in list order.
        std::function<void(int index, const ConversionJob& job, const ConversionResult& result)>
            finish;
        // For runUntilEnd only: whether there is an entry i, asked once for each entry just
        // before take(i). It may block until it knows (a list still being written); false ends
        // the list and is not asked again.
        std::function<bool(int index)> more;
        // At the end of the run the files written are flushed to the disk, once per file
        // system; a file system that could not be flushed (a folder on it and the operating
        // system's error number) may have lost some of them.
        std::function<void(const QString& folder, int osError)> flushFailed;
        // The system refused some of the worker threads (the operating system's error number):
        // only `started` of `wanted` run, and with none the owner converts each file itself.
        std::function<void(int started, int wanted, int osError)> fewerWorkers;
    };

    // Runs entries 1 to `count` (the bound is fixed here) and returns when every one is
    // finished, or after stop(): false then, once the jobs already in flight have ended
    // (their results are dropped). Either way every file written is on the disk when it
    // returns. Not re-entrant: a second run during a run throws.
    bool run(int count, const Steps& steps);
    // As run, for a list whose length is not known at the start: entries are taken for as
    // long as `steps.more` finds another.
    bool runUntilEnd(const Steps& steps);

    // Takes no further entry; the run returns as soon as the jobs in flight have ended.
    // Called by itself when the application quits. A stop request of the whole process
    // (platform/stopsignals.h) does the same, and also makes the jobs in flight give up.
    void stop();

  private:
    struct Slot;

    bool runEntries(int count, const Steps& steps);  // count < 0: until steps.more says no
    int startWorkers(int count);                     // 0, or the error that stopped it short
    void workerLoop();
    void convert(Slot& slot);  // runs the slot's job and hands its result back
    void wakeWorkers();
    void submit(Slot* slot);
    bool isDone(const Slot& slot) const;
    void waitForCompletion();
    void wake();
    void joinWorkers();  // ends the workers once the jobs they have begun are done
    void shutDown();     // ... and drops every slot

    const int workers_;
    const Converter converter_;
    bool backgroundWorkers_ = false;

    // Shared with the workers.
    mutable std::mutex mutex_;
    std::condition_variable workAvailable_;
    std::deque<Slot*> queue_;
    BandHelpers bandHelpers_;  // the workers, lent to big pictures when no file waits
    bool closing_ = false;
    unsigned long completions_ = 0;

    // The owner's side.
    std::vector<std::thread> threads_;
    std::deque<std::unique_ptr<Slot>> slots_;
    unsigned long seenCompletions_ = 0;
    QEventLoop* waiting_ = nullptr;
    bool running_ = false;
    bool stopRequested_ = false;
};

}  // namespace fw
