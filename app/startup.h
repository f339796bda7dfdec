#pragma once

#include <QString>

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
// About one start in a hundred, opens the maker's home page. The draw is seeded from the
// seconds since midnight.
void MaybeOpenMakerSite(Desktop& desktop, unsigned secondsSinceMidnight);
void MaybeOpenMakerSite(Desktop& desktop);

// The address of the maker's home page and of the help page.
QString MakerHomePage();
QString MakerHelpPage();

}  // namespace fw
