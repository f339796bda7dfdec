#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>

#include "cli/pathlist.h"

namespace fw::cli {

// The files fennoway-cli converts, handed out one at a time in order: the path arguments
// first, then the entries of the list (--files-from) as they are read. Paths are made
// absolute against the current folder; a folder gives its files and those of all its
// subfolders that match the pattern, as a folder argument does, and a failing entry for each
// of them that cannot be listed.
class Inputs {
  public:
    struct Input {
        QString path;
        QString problem;  // non-empty: the entry cannot be converted, and why
    };

    Inputs(QStringList arguments, QString pattern);
    void setList(std::unique_ptr<PathListReader> list) { list_ = std::move(list); }
    bool hasList() const { return list_ != nullptr; }

    // The next input; false when every argument and the whole list have been handed out.
    bool next(Input& input);

    // Why the list could not be read to its end; empty when it could.
    QString listError() const { return list_ ? list_->error() : QString(); }

  private:
    void add(const QString& path);
    void addFolder(const QString& folder);

    QStringList arguments_;
    qsizetype nextArgument_ = 0;
    QString pattern_;
    std::unique_ptr<PathListReader> list_;
    std::deque<Input> pending_;
};

}  // namespace fw::cli
