#include "filelist/folderwalk.h"

namespace fw {

QStringList ListFolderFiles(const QString& /*folder*/, const QString& /*pattern*/) { return {}; }

QStringList CollectFolderFiles(const QString& /*folder*/, const QString& /*pattern*/) {
    return {};
}

}  // namespace fw
