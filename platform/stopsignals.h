#pragma once

#include <signal.h>

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace fw {

// The process-wide request to stop: once it is made, long work gives up at its next step and
// leaves nothing half-done behind (the JPEG writer drops the file it is writing, the conversion
// engine takes no further entry). Safe to read from any thread and to set from a signal
// handler.
bool StopRequested();
void RequestStop();
// Forgets the request, so that work may run again (a test that made one).
void ClearStopRequest();

// While it lives, the calling thread blocks SIGINT, SIGTERM and SIGHUP, and so does every
// thread it starts meanwhile (a thread inherits the mask): those signals then reach only the
// threads that watch for them, one at a time and in the order they came. For worker threads.
class StopSignalsBlocked {
  public:
    StopSignalsBlocked();
    ~StopSignalsBlocked();
    StopSignalsBlocked(const StopSignalsBlocked&) = delete;
    StopSignalsBlocked& operator=(const StopSignalsBlocked&) = delete;

  private:
    sigset_t previous_;
};

// Catches SIGINT, SIGTERM and SIGHUP while it lives, instead of letting them end the process
// on the spot, and reports each one on the thread that made it, through its event loop (a
// self-pipe watched by a socket notifier: a signal handler may do little more than write a
// byte). A second signal while the first is being handled is reported too, and ends nothing
// either. Only one may exist at a time; the signals' previous handling comes back with its end.
class StopSignals : public QObject {
    Q_OBJECT
  public:
    enum class Work {
        Discard,  // a signal also makes the stop request at once, from the handler itself
        Keep,     // the one who receives the signal decides what becomes of the work
    };
    // Throws std::system_error when the system has no pipe to give (no descriptor left).
    explicit StopSignals(Work work, QObject* parent = nullptr);
    ~StopSignals() override;

    // The first signal caught, or 0 while none has come (signals not reported yet are
    // reported first).
    int firstSignal();

    // The exit status that tells a shell the program ended because of `signal`: 128 + its
    // number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
    static int ExitStatus(int signal) { return 128 + signal; }

  signals:
    void received(int signal);

  private:
    void readPipe();

    std::unique_ptr<QSocketNotifier> notifier_;
    int first_ = 0;
};

}  // namespace fw
