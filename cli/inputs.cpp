#include "cli/inputs.h"

#include <QDir>
#include <QFile>

#include "common/pathhelpers.h"
#include "filelist/folderwalk.h"
#include "platform/filenames.h"

namespace fw::cli {

Inputs::Inputs(QStringList arguments, QString pattern)
    : arguments_(std::move(arguments)), pattern_(std::move(pattern)) {}

void Inputs::add(const QString& given) {
    // Absolute, so that an output beside its original lands in the right folder.
    const QString path = AbsolutePath(given);
    if (IsFolder(path)) {
        addFolder(QDir::cleanPath(path));
    } else {
        pending_.push_back({path, {}});
    }
}

void Inputs::addFolder(const QString& folder) {
    // A folder that cannot be listed (the argument or one below it) is an entry of its own that
    // fails with its reason: its files are missing from the run. One that vanished meanwhile
    // had nothing left to convert.
    const auto unlisted = [this](const AppError& error, const QString& path) {
        pending_.push_back({path, "cannot be listed (" + error.description() + ")"});
    };
    FolderWalkCallbacks callbacks;
    callbacks.onDenied = unlisted;
    callbacks.onError = [&](int, const AppError& error, const QString& path) {
        unlisted(error, path.isEmpty() ? folder : path);
    };
    CollectSteps steps;
    steps.take = [this](QString path) { pending_.push_back({std::move(path), {}}); };
    steps.onListFailure = [&](const AppError& error, const QString& path) {
        if (!error.is(ErrorCode::PathNotFound)) unlisted(error, path);
    };
    CollectFolderFiles(folder, pattern_, callbacks, steps);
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
            add(DecodeFileName(entry.path));
        } else {
            pending_.push_back({DecodeFileName(entry.path), entry.problem});
        }
    }
    input = std::move(pending_.front());
    pending_.pop_front();
    return true;
}

}  // namespace fw::cli
