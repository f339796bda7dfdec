/*
 * Keeps the form's output options in the settings as each one changes, and lets the user browse
 * for the output folder; the conversion reads these controls again as it takes each entry.
 */
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "app/errorreport.h"
#include "app/form1.h"
#include "app/settings.h"
#include "common/browseforfolder.h"
#include "common/pathhelpers.h"

namespace fw {

// Both buttons are saved whichever was clicked, since one click changes both, and Frame2 is usable
// only while Option1 is checked.
void Form1::Option1_Click() {
    WriteSetting(QStringLiteral("Option1"), TruthText(Option1->isChecked()));
    WriteSetting(QStringLiteral("Option2"), TruthText(Option2->isChecked()));
    Frame2->setEnabled(Option1->isChecked());
}

void Form1::Option2_Click() { Option1_Click(); }

void Form1::Text1_Change() { WriteSetting(QStringLiteral("Output Folder"), Text1->text()); }

void Form1::Slider1_Change() {
    Frame1->setTitle(QualityCaption(Slider1->value()));
    WriteSetting(QStringLiteral("Slider1"), QString::number(Slider1->value()));
}

void Form1::PushButton7_Click() {
    GuardedHandler guard(desktop(), location::kBrowseOutput);
    guard.step(100,
               [&] { LastFolderDot = ReadSetting(QStringLiteral("LastFolderDot"), QString()); });
    QString chosen;
    guard.step(100, [&] {
        chosen = BrowseForFolder(desktop(), QStringLiteral("Please select folder:"), LastFolderDot);
    });
    if (chosen.isEmpty()) return;  // 102: cancelled, nothing changes
    guard.step(104, [&] {
        LastFolderDot = chosen;
        WriteSetting(QStringLiteral("LastFolderDot"), chosen);
    });
    bool endsWithSeparator = false;
    guard.step(104, [&] { endsWithSeparator = chosen.endsWith(kSep); });
    // The text always ends with a separator, e.g. "out" becomes "out" + kSep, while a chosen
    // folder that already has one is kept as it is.
    if (!endsWithSeparator) {
        guard.step(106, [&] { Text1->setText(chosen + kSep); });
    } else {
        guard.step(108, [&] { Text1->setText(chosen); });
    }
}

}  // namespace fw
