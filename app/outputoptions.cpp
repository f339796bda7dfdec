#include <QDir>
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

namespace {

// The error report's lines of "...".
constexpr int kLineChooseFolder = 100;
constexpr int kLineStoreChosenFolder = 104;

}  // namespace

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

QString MainWindow::outputFolder() const {
    const QString text = outputFolderEdit_->text();
    if (text == u'~' || text.startsWith(QStringLiteral("~/")))
        return QDir::homePath() + text.mid(1);
    return text;
}

void MainWindow::browseOutputFolder() {
    GuardedHandler guard(desktop_, location::kBrowseOutput);
    lastOutputFolder_ = Read(setting::kLastOutputFolder);
    QString chosen;
    guard.step(kLineChooseFolder, [&] {
        chosen =
            BrowseForFolder(desktop_, QStringLiteral("Please select folder:"), lastOutputFolder_);
    });
    if (chosen.isEmpty()) return;  // cancelled: nothing changes
    lastOutputFolder_ = chosen;
    guard.step(kLineStoreChosenFolder, [&] { store(setting::kLastOutputFolder, chosen); });
    // A chosen folder always ends in the separator in the box; the root folder has it already.
    outputFolderEdit_->setText(chosen.endsWith(kSep) ? chosen : chosen + kSep);
}

}  // namespace fw
