#include "cli/pathlist.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/filenames.h"
#include "platform/stopsignals.h"

namespace fw::cli {

namespace {

constexpr qsizetype kReadSize = 64 * 1024;
constexpr qsizetype kShownOfLongEntry = 80;
constexpr int kStopCheckMilliseconds = 100;

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

PathListReader::~PathListReader() {
    if (ownsFd_) ::close(fd_);
}

bool PathListReader::open(const QString& name, Separator separator, QString& error) {
    separator_ = separator == Separator::Nul ? '\0' : '\n';
    if (name == QStringLiteral("-")) {
        fd_ = STDIN_FILENO;
        return true;
    }
    const int fd = ::open(fw::NativePath(name).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = SystemError(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        error = QStringLiteral("it is a folder");
        return false;
    }
    fd_ = fd;
    ownsFd_ = true;
    return true;
}

bool PathListReader::fill() {
    if (ended_) return false;
    // Keep the unread part only; the buffer holds at most one entry and one read.
    if (start_ > 0) {
        buffer_.remove(0, start_);
        start_ = 0;
    }
    const qsizetype had = buffer_.size();
    buffer_.resize(had + kReadSize);
    ssize_t got;
    for (;;) {
        // Wait for the writer in poll(), not in read(): a signal handler installed with
        // SA_RESTART would not interrupt a read, and a stop request (SIGINT while the list is
        // still being written) ends the list. The wait wakes now and then, so a request made
        // just before it began is seen too.
        if (StopRequested()) {
            buffer_.resize(had);
            ended_ = true;
            return false;
        }
        pollfd ready{fd_, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kStopCheckMilliseconds);
        if (polled == 0 || (polled < 0 && errno == EINTR)) continue;
        got = ::read(fd_, buffer_.data() + had, kReadSize);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) break;
    }
    buffer_.resize(had + (got > 0 ? got : 0));
    if (got > 0) return true;
    ended_ = true;
    if (got < 0) error_ = SystemError(errno);
    return false;
}

bool PathListReader::next(Entry& entry) {
    bool tooLong = false;
    QByteArray longStart;
    for (;;) {
        const qsizetype end = buffer_.indexOf(separator_, start_ + scanned_);
        if (end < 0) {
            scanned_ = buffer_.size() - start_;
            if (scanned_ > kLongestEntry) {
                // Far too long for a path: keep its start for the message, drop the rest as
                // it comes.
                if (!tooLong) longStart = buffer_.mid(start_, kShownOfLongEntry);
                tooLong = true;
                start_ = buffer_.size();
                scanned_ = 0;
            }
            if (fill()) continue;
            if (!error_.isEmpty()) return false;
            if (start_ == buffer_.size() && !tooLong) return false;  // the end of the list
        }
        // An entry: up to the separator, or the rest of a list that ends without one.
        const qsizetype stop = end < 0 ? buffer_.size() : end;
        if (!tooLong && stop - start_ > kLongestEntry) {
            longStart = buffer_.mid(start_, kShownOfLongEntry);
            tooLong = true;
        }
        QByteArray path = tooLong ? QByteArray() : buffer_.mid(start_, stop - start_);
        start_ = end < 0 ? buffer_.size() : end + 1;
        scanned_ = 0;
        if (tooLong) {
            entry.path = longStart + "...";
            entry.problem = QStringLiteral("the entry is longer than %1 bytes").arg(kLongestEntry);
            return true;
        }
        if (separator_ == '\n' && path.endsWith('\r')) path.chop(1);
        if (path.isEmpty()) continue;
        entry.problem.clear();
        if (path.contains('\0')) {
            entry.problem = QStringLiteral(
                "the entry holds a NUL character (a list of entries that end with NUL "
                "characters needs --null)");
        }
        entry.path = std::move(path);
        return true;
    }
}

}  // namespace fw::cli
