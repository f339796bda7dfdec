#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "app/browseforfolder.h"
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "common/pathhelpers.h"
#include "common/settings.h"

namespace fw {

void MainWindow::storeOutputOption() {
    store(setting::kSaveToFolder, saveToFolderOption_->isChecked());
    store(setting::kSaveBesideOriginal, saveBesideOriginalOption_->isChecked());
    outputFolderFrame_->setEnabled(saveToFolderOption_->isChecked());
}

void MainWindow::outputFolderChanged() { store(setting::kOutputFolder, outputFolderEdit_->text()); }

void MainWindow::qualityChanged() {
    qualityFrame_->setTitle(qualityCaption(qualitySlider_->value()));
    // While the thumb is dragged the caption follows it; the value is stored once, when the
    // thumb is let go (qualityReleased). A key, a page step or a value set by the program is
    // stored at once.
    if (!qualitySlider_->isSliderDown()) store(setting::kQuality, qualitySlider_->value());
}

void MainWindow::qualityReleased() { store(setting::kQuality, qualitySlider_->value()); }

void MainWindow::browseOutputFolder() {
    GuardedHandler guard(desktop_, location::kBrowseOutput);
    guard.step(100, [&] { lastOutputFolder_ = Read(setting::kLastOutputFolder); });
    QString chosen;
    guard.step(100, [&] {
        chosen =
            BrowseForFolder(desktop_, QStringLiteral("Please select folder:"), lastOutputFolder_);
    });
    if (chosen.isEmpty()) return;  // 102: cancelled, nothing changes
    guard.step(104, [&] {
        lastOutputFolder_ = chosen;
        store(setting::kLastOutputFolder, chosen);
    });
    bool endsWithSeparator = false;
    guard.step(104, [&] { endsWithSeparator = chosen.endsWith(kSep); });
    if (!endsWithSeparator) {
        guard.step(106, [&] { outputFolderEdit_->setText(chosen + kSep); });
    } else {
        guard.step(108, [&] { outputFolderEdit_->setText(chosen); });
    }
}

}  // namespace fw
