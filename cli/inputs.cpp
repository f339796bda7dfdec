#include "cli/inputs.h"

#include <QDir>
#include <QFile>

#include "common/pathhelpers.h"
#include "filelist/folderwalk.h"

namespace fw::cli {

Inputs::Inputs(QStringList arguments, QString pattern)
    : arguments_(std::move(arguments)), pattern_(std::move(pattern)) {}

void Inputs::add(const QString& given) {
    // Absolute, so that an output beside its original lands in the right folder.
    const QString path = QDir::current().absoluteFilePath(given);
    if (IsFolder(path)) {
        for (QString& file : CollectFolderFiles(QDir::cleanPath(path), pattern_)) {
            pending_.push_back({std::move(file), {}});
        }
    } else {
        pending_.push_back({path, {}});
    }
}

bool Inputs::next(Input& input) {
    while (pending_.empty()) {
        if (nextArgument_ < arguments_.size()) {
            add(arguments_[nextArgument_++]);
            continue;
        }
        PathListReader::Entry entry;
        if (!list_ || !list_->next(entry)) return false;
        if (entry.problem.isEmpty()) {
            add(QFile::decodeName(entry.path));
        } else {
            pending_.push_back({QString::fromLocal8Bit(entry.path), entry.problem});
        }
    }
    input = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

}  // namespace fw::cli
