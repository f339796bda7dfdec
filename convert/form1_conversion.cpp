#include <QCoreApplication>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>

#include "app/errorreport.h"
#include "app/form1.h"
#include "app/progressbar.h"
#include "common/apperror.h"
#include "common/pathhelpers.h"
#include "convert/engine.h"
#include "platform/desktop.h"

namespace fw {

namespace {

const QString kNewLine = QStringLiteral("\r\n");

// The error a failed save raises, with the writer's status in its description.
AppError SaveError(int status) {
    return AppError(5,
                    QStringLiteral("Cannot save the image. GDI+ Error:") + QString::number(status));
}

}  // namespace

// Start Converting. The files are loaded and encoded on worker threads; this thread takes
// the entries one by one (reading each entry and the output options as it takes it), keeps
// its event loop running meanwhile, and applies the results in list order: the progress bar
// names the entry the run is waiting on, failed loads go to the failure list, a failed save
// shows the error report.
void Form1::PushButton2_Click() {
    GuardedHandler guard(desktop_, location::kStartConverting);

    bool alreadyConverting = false;
    guard.step(100, [&] { alreadyConverting = Converting; });
    if (alreadyConverting) return;
    guard.step(102, [&] { Converting = true; });

    bool noFiles = false;
    guard.step(104, [&] { noFiles = ListView1->Count() == 0; });
    if (noFiles) {
        guard.step(168, [&] { desktop_.message(QStringLiteral("No files added.")); });
        guard.step(170, [&] { Converting = false; });
        return;
    }

    bool folderMissing = false;
    guard.step(106, [&] { folderMissing = !IsFolder(Text1->text()) && !Option2->isChecked(); });
    if (folderMissing) {
        guard.step(166, [&] {
            desktop_.message(
                QStringLiteral("Folder does not exist. Please select another folder."));
        });
        guard.step(170, [&] { Converting = false; });
        return;
    }

    QString failureList;
    bool completed = true;
    guard.step(108, [&] {
        const int count = ListView1->Count();

        ConversionEngine::Steps steps;
        steps.take = [&](int i) -> std::optional<ConversionJob> {
            guard.step(110, [&] { setMousePointer(kBusy); });
            ConversionJob job;
            const bool read = guard.step(112, [&] {
                // An entry removed meanwhile has nothing left to convert.
                if (i > ListView1->Count())
                    throw AppError(35600, QStringLiteral("Index out of bounds"));
                job.input = ListView1->Text(i);
            });
            if (!read) return std::nullopt;
            // The options as they are now: a change made during the run applies to the
            // entries not taken yet. Without either option selected the results go into the
            // folder checked above.
            const bool named = guard.step(140, [&] {
                job.output = Option2->isChecked() && !Option1->isChecked()
                                 ? OutputPathBesideInput(job.input)
                                 : OutputPathInFolder(Text1->text(), job.input);
            });
            if (!named) return std::nullopt;
            const bool quality = guard.step(150, [&] { job.quality = Slider1->value(); });
            if (!quality) return std::nullopt;
            return job;
        };
        steps.begin = [&](int i, const ConversionJob* job) {
            guard.step(110, [&] { setMousePointer(kBusy); });
            guard.step(114, [&] { ProgressBar1->setProgress(double(i) / double(count) * 100.0); });
            guard.step(116, [&] {
                ProgressBar1->setCaption(QStringLiteral("Processing: ") +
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
                    guard.step(150, [&] { throw SaveError(result.saveStatus); });
                    break;
            }
        };

        ConversionEngine engine(ConversionWorkers, ConvertFile);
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
    guard.step(158, [&] { setMousePointer(kDefault); });
    guard.step(160, [&] { ProgressBar1->setProgress(0); });
    guard.step(162, [&] { ProgressBar1->setCaption(QStringLiteral("Progress Bar")); });
    // A run cut short by the program's end has no one left to tell.
    if (completed) {
        guard.step(164, [&] { desktop_.message(QStringLiteral("Done.") + failureList); });
    }
    guard.step(170, [&] { Converting = false; });
}

}  // namespace fw
