#pragma once

#include <QString>

namespace fw {

class Desktop;

// Shows the folder dialog with `prompt`, pre-selecting `initialFolder`. Returns the chosen
// folder without a trailing separator (the root folder stays "/"), or "" on cancel.
QString BrowseForFolder(Desktop& desktop, const QString& prompt, const QString& initialFolder);

}  // namespace fw
