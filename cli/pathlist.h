#pragma once

#include <QByteArray>
#include <QString>

namespace fw::cli {

// Reads a list of paths (fennoway-cli --files-from) one entry at a time, as it comes: a read
// returns what a pipe holds so far, so the first entries are used while the list is still
// being written. Entries end with a line end or, in NUL mode, with a NUL character (as
// `find -print0` writes them); the last entry may lack its end. In line mode a line that ends
// in CR LF loses its CR, so that a list written on Windows works; a name that ends in CR or
// holds a line end needs NUL mode. Empty entries are skipped. Memory stays bounded: an entry
// longer than kLongestEntry bytes is passed over as a whole and reported as too long.
class PathListReader {
  public:
    enum class Separator { Line, Nul };
    static constexpr qsizetype kLongestEntry = 64 * 1024;

    struct Entry {
        QByteArray path;  // as the list gives it (for an entry that is too long, its start)
        QString problem;  // non-empty when the entry cannot be taken as a path, with why
    };

    PathListReader() = default;
    PathListReader(const PathListReader&) = delete;
    PathListReader& operator=(const PathListReader&) = delete;
    ~PathListReader();

    // Opens the list: a file, or "-" for standard input. False with `error` set when it
    // cannot be read.
    bool open(const QString& name, Separator separator, QString& error);

    // The next entry. False at the end of the list, or when a read fails: error() then says
    // why, and nothing more is read.
    bool next(Entry& entry);

    const QString& error() const { return error_; }

  private:
    bool fill();  // reads more into buffer_; false at the end or on failure

    int fd_ = -1;
    bool ownsFd_ = false;
    char separator_ = '\n';
    QByteArray buffer_;      // unread bytes from buffer_[start_]
    qsizetype start_ = 0;    // where the next entry begins
    qsizetype scanned_ = 0;  // bytes after start_ known to hold no separator
    bool ended_ = false;
    QString error_;
};

}  // namespace fw::cli
