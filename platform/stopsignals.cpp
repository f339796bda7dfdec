/*
 * Routes SIGINT, SIGTERM and SIGHUP into the Qt event loop through a non-blocking self-pipe. The
 * handler writes the signal number as one byte, and a QSocketNotifier on the read end calls
 * readPipe, which records the first number and emits received for each byte. The handler touches
 * only file-scope state (pipeWrite, discardWork, stopRequested), which the constructor sets before
 * installing it. The destructor clears that state only after restoring the previous handlers.
 * StopSignalsBlocked lets worker threads mask these signals so that they land on the thread that
 * watches.
 */
#include "platform/stopsignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>

namespace fw {

namespace {

std::atomic<bool> stopRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler uses: plain data, set before the handler is installed.
int pipeWrite = -1;
volatile sig_atomic_t discardWork = 0;
bool installed = false;
struct sigaction previous[std::size(kStopSignals)];

void OnStopSignal(int signal) {
    // write may change errno under whatever code the signal interrupted, so it is saved and put
    // back.
    const int savedErrno = errno;
    if (discardWork) stopRequested.store(true, std::memory_order_relaxed);
    // These signal numbers fit in one byte, so the byte read back is the number itself.
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe holds plenty of signals already; this one may be lost.
    (void)!::write(pipeWrite, &byte, 1);
    errno = savedErrno;
}

}  // namespace

bool StopRequested() { return stopRequested.load(std::memory_order_relaxed); }

void RequestStop() { stopRequested.store(true, std::memory_order_relaxed); }

void ClearStopRequest() { stopRequested.store(false, std::memory_order_relaxed); }

StopSignalsBlocked::StopSignalsBlocked() {
    sigset_t stop;
    sigemptyset(&stop);
    for (int signal : kStopSignals) sigaddset(&stop, signal);
    pthread_sigmask(SIG_BLOCK, &stop, &previous_);
}

StopSignalsBlocked::~StopSignalsBlocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

StopSignals::StopSignals(Work work, QObject* parent) : QObject(parent) {
    if (installed) throw std::logic_error("only one StopSignals may exist at a time");
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "no pipe for signals");
    }
    // Set before sigaction below, because the handler writes to it as soon as it is installed.
    pipeWrite = fds[1];
    discardWork = work == Work::Discard ? 1 : 0;
    notifier_ = std::make_unique<QSocketNotifier>(fds[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &StopSignals::readPipe);

    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // The other stop signals wait while one is handled; interrupted system calls go on.
    for (int signal : kStopSignals) sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &action, &previous[i]);
    }
    installed = true;
}

StopSignals::~StopSignals() {
    for (std::size_t i = 0; i < std::size(kStopSignals); ++i) {
        ::sigaction(kStopSignals[i], &previous[i], nullptr);
    }
    installed = false;
    // pipeWrite is cleared only after the handlers are restored, so no handler writes to a closed
    // or reused descriptor.
    const int writeEnd = pipeWrite;
    pipeWrite = -1;
    ::close(writeEnd);
    const int readEnd = static_cast<int>(notifier_->socket());
    notifier_.reset();
    ::close(readEnd);
}

int StopSignals::firstSignal() {
    readPipe();
    return first_;
}

void StopSignals::readPipe() {
    unsigned char caught[16];
    for (;;) {
        // Loops until the non-blocking pipe is empty (read fails with EAGAIN or returns 0), so
        // bytes from several signals are all drained in one activation.
        const ssize_t count = ::read(static_cast<int>(notifier_->socket()), caught, sizeof caught);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return;
        for (ssize_t i = 0; i < count; ++i) {
            if (first_ == 0) first_ = caught[i];
            emit received(caught[i]);
        }
    }
}

}  // namespace fw
