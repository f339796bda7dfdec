#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <cstring>

#include "app/desktop.h"
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "app/progressbar.h"
#include "app/savestatus.h"
#include "common/pathhelpers.h"
#include "convert/engine.h"
#include "platform/apperror.h"

namespace fw {

namespace {

const QString kNewLine = QStringLiteral("\r\n");

}  // namespace

// Start Converting. The files are loaded and encoded on worker threads; this thread takes
// the entries one by one (reading each entry and the output options as it takes it), keeps
// its event loop running meanwhile, and applies the results in list order: the progress bar
// names the entry the run is waiting on, failed loads go to the failure list, a failed save
// shows the error report. "Done." then names, each under a sentence of its own, the files that
// could not be read as pictures, those not converted because their result would replace a
// file of this run (engine.h), and those that could not be saved, with the reason.
void MainWindow::startConverting() {
    GuardedHandler guard(desktop_, location::kStartConverting);

    bool alreadyConverting = false;
    guard.step(100, [&] { alreadyConverting = converting_; });
    if (alreadyConverting) return;
    guard.step(102, [&] { converting_ = true; });

    bool noFiles = false;
    guard.step(104, [&] { noFiles = fileList_->Count() == 0; });
    if (noFiles) {
        guard.step(168, [&] { desktop_.message(QStringLiteral("No files added.")); });
        guard.step(170, [&] { converting_ = false; });
        return;
    }

    bool folderMissing = false;
    guard.step(106, [&] {
        folderMissing = !IsFolder(outputFolder()) && !saveBesideOriginalOption_->isChecked();
    });
    if (folderMissing) {
        guard.step(166, [&] {
            desktop_.message(
                QStringLiteral("Folder does not exist. Please select another folder."));
        });
        guard.step(170, [&] { converting_ = false; });
        return;
    }

    QString failureList;
    QString refusedList;  // "input: reason" lines
    QString unsavedList;
    bool completed = true;
    guard.step(108, [&] {
        // The entries present now, each taken once in the list's order at the moment it is
        // taken: an entry moved during the run is converted once, wherever it went.
        RunEntries entries(*fileList_);
        const int count = entries.count();

        ConversionEngine::Steps steps;
        // Every entry of the run is its input: no result replaces one of them.
        steps.inputs = [&] { return fileList_->Texts(); };
        steps.take = [&](int) -> std::optional<ConversionJob> {
            guard.step(110, [&] { setMousePointer(kBusy); });
            ConversionJob job;
            const bool read = guard.step(112, [&] {
                // An entry removed meanwhile has nothing left to convert.
                std::optional<QString> input = entries.take();
                if (!input) throw AppError::indexOutOfBounds();
                job.input = std::move(*input);
            });
            if (!read) return std::nullopt;
            // The options as they are now: a change made during the run applies to the
            // entries not taken yet. Without either option selected the results go into the
            // folder checked above.
            const bool named = guard.step(140, [&] {
                job.output =
                    saveBesideOriginalOption_->isChecked() && !saveToFolderOption_->isChecked()
                        ? OutputPathBesideInput(job.input)
                        : OutputPathInFolder(outputFolder(), job.input);
            });
            if (!named) return std::nullopt;
            const bool quality = guard.step(150, [&] { job.quality = qualitySlider_->value(); });
            if (!quality) return std::nullopt;
            return job;
        };
        steps.begin = [&](int i, const ConversionJob* job) {
            guard.step(110, [&] { setMousePointer(kBusy); });
            guard.step(114, [&] { progressBar_->setProgress(double(i) / double(count) * 100.0); });
            guard.step(116, [&] {
                progressBar_->setCaption(QStringLiteral("Processing: ") +
                                         GetFileNamePart(job ? job->input : QString()));
            });
            guard.step(118, [&] { QCoreApplication::processEvents(); });
        };
        steps.finish = [&](int, const ConversionJob& job, const ConversionResult& result) {
            switch (result.stage) {
                case ConversionResult::Stage::Converted:
                    break;
                case ConversionResult::Stage::LoadFailed:
                    guard.step(138, [&] { failureList += kNewLine + job.input; });
                    break;
                case ConversionResult::Stage::SaveFailed:
                    unsavedList += kNewLine + job.input + QStringLiteral(": ") + result.describe();
                    guard.step(150, [&] { throw SaveError(result.saveFailure); });
                    break;
                case ConversionResult::Stage::Refused:
                    refusedList += kNewLine + job.input + QStringLiteral(": ") + result.describe();
                    break;
            }
        };

        // The files are flushed to the disk at the end of the run: a failure there is a
        // failed save.
        steps.flushFailed = [&](const QString& folder, int osError) {
            unsavedList += kNewLine + folder +
                           QStringLiteral(": the results written there may not be on the disk (") +
                           QString::fromLocal8Bit(std::strerror(osError)) + u')';
            guard.step(150, [&] { throw SaveError(SaveFailure::WriteFailed); });
        };
        ConversionEngine engine(config_.conversionWorkers, config_.converter);
        engine.setBackgroundWorkers(true);
        completed = engine.run(count, steps);
    });

    bool anyFailed = false;
    guard.step(154, [&] { anyFailed = !failureList.isEmpty(); });
    if (anyFailed) {
        guard.step(156, [&] {
            failureList = kNewLine + kNewLine + QStringLiteral("These files:") + kNewLine +
                          failureList + kNewLine + kNewLine +
                          QStringLiteral(
                              "could not be converted. Please open them and make sure "
                              "they are really BMP files.");
        });
    }
    if (!refusedList.isEmpty()) {
        failureList += kNewLine + kNewLine +
                       QStringLiteral(
                           "These files were not converted, so as not to replace a "
                           "file of this run:") +
                       refusedList;
    }
    if (!unsavedList.isEmpty()) {
        failureList +=
            kNewLine + kNewLine + QStringLiteral("These files could not be saved:") + unsavedList;
    }
    guard.step(158, [&] { setMousePointer(kDefault); });
    guard.step(160, [&] { progressBar_->setProgress(0); });
    guard.step(162, [&] { progressBar_->setCaption(QStringLiteral("Progress Bar")); });
    // A run cut short by the program's end has no one left to tell.
    if (completed) {
        guard.step(164, [&] { desktop_.message(QStringLiteral("Done.") + failureList); });
    }
    guard.step(170, [&] { converting_ = false; });
}

}  // namespace fw
