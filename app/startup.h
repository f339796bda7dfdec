#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace fw {

class Desktop;

// When the skin file "x/o.cjs" is beside the program, gives the window and its frames,
// option buttons, check boxes and labels the button-face colour and applies the skin file
// as the window's style sheet. Without the file nothing changes.
void ApplySkin(QWidget& window, const QString& programFolder);

// Lists the running program under the short application title.
void SetApplicationTitle();

// A draw from 1 to 100, seeded as given.
int DrawOneToHundred(unsigned seed);
// With a maker's web site (`makerHost` not empty), about one start in a hundred opens its
// home page; without one, never. The draw is seeded from the seconds since midnight.
void MaybeOpenMakerSite(Desktop& desktop, const QString& makerHost, unsigned secondsSinceMidnight);
void MaybeOpenMakerSite(Desktop& desktop, const QString& makerHost);

// The address of the maker's home page and of its help page.
QString MakerHomePage(const QString& makerHost);
QString MakerHelpPage(const QString& makerHost);

// The help page installed with the program, in the program folder.
QString LocalHelpPage(const QString& programFolder);

// What "Help" opens: the maker's help page when there is a maker's web site, else the help
// page beside the program as a file: URL (the file-not-found error when it is missing).
QUrl HelpPage(const QString& makerHost, const QString& programFolder);

}  // namespace fw
