// "Load Sample/Example Files": adds the recorded sample files that still exist and are not yet
// listed, then offers to show their folder.
#include <QUrl>

#include "app/desktop.h"
#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "common/pathhelpers.h"
#include "filelist/samples.h"
#include "platform/filenames.h"

namespace fw {

namespace {

// The error report's line of "Load Sample/Example Files".
constexpr int kLineLoadSamples = 100;

}  // namespace

void MainWindow::loadSamples() {
    GuardedHandler guard(desktop_, location::kLoadSamples);
    guard.step(kLineLoadSamples, [&] {
        for (const QString& path : RecordedSampleFiles([this] { yieldUnlessClosed(); })) {
            if (FileExists(path) && !ListContains(*fileList_, path)) fileList_->Append(path);
        }
        if (desktop_.question(QLatin1String(kOpenSamplesQuestion))) {
            desktop_.openUrl(FileUrlFromPath(SamplesFolder(programFolder_) + kSep));
        }
    });
}

}  // namespace fw
