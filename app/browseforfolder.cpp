/*
 * Shows the folder dialog and drops trailing separators from the answer; a lone root separator
 * stays, and a cancelled "" passes through.
 */
#include "app/browseforfolder.h"

#include "app/desktop.h"
#include "common/pathhelpers.h"

namespace fw {

QString BrowseForFolder(Desktop& desktop, const QString& prompt, const QString& initialFolder) {
    QString chosen = desktop.chooseFolder(prompt, initialFolder);
    while (chosen.size() > 1 && chosen.endsWith(kSep)) chosen.chop(1);
    return chosen;
}

}  // namespace fw
