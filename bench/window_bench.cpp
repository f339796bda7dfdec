// Drives the window's Start Converting over a batch and measures how long the run takes and
// how long its event loop ever went unanswered (a 1 ms timer probes it throughout the run).
//
//   window_bench OUTPUT_FOLDER [--workers=N] [--no-probe] PATH...
//
// Folders are expanded to their BMP files. Prints one line of key=value pairs. Run it with a
// settings folder of its own (XDG_CONFIG_HOME): the window stores its options there.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/desktop.h"
#include "app/mainwindow.h"
#include "common/pathhelpers.h"
#include "filelist/folderwalk.h"
#include "tests/support/windowcontrols.h"

namespace {

// Answers every dialog at once and remembers the messages.
class BenchDesktop : public fw::Desktop {
  public:
    void message(const QString& text) override { messages << text; }
    bool question(const QString&) override { return false; }
    void errorReport(const QString& text) override { errorReports << text; }
    QString inputBox(const QString&, const QString&) override { return {}; }
    QStringList openFileNames(const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return {}; }
    void openUrl(const QUrl&) override {}

    QStringList messages;
    QStringList errorReports;
};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3 || !fw::IsFolder(args[1])) {
        std::fputs("usage: window_bench OUTPUT_FOLDER PATH...\n", stderr);
        return 2;
    }
    QStringList inputs;
    int workers = 0;
    bool probing = true;  // without the probe the run's time is not disturbed by it
    for (const QString& path : args.mid(2)) {
        if (path == QStringLiteral("--no-probe")) {
            probing = false;
            continue;
        }
        if (path.startsWith(QStringLiteral("--workers="))) {
            workers = path.mid(10).toInt();
            continue;
        }
        if (fw::IsFolder(path)) {
            inputs += fw::CollectFolderFiles(path, QStringLiteral("*.bmp"));
        } else {
            inputs << path;
        }
    }

    BenchDesktop desktop;
    QTemporaryDir programFolder;
    fw::MainWindowConfig config;
    config.conversionWorkers = workers;
    fw::MainWindow window(desktop, programFolder.path(), std::move(config));
    window.show();
    for (const QString& input : inputs) fw::test::FileList(window)->Append(input);
    fw::test::SaveToFolderOption(window)->setChecked(true);
    fw::test::OutputFolderEdit(window)->setText(args[1]);
    fw::test::QualitySlider(window)->setValue(85);

    QElapsedTimer clock;
    qint64 lastProbe = 0;
    qint64 longestGap = 0;
    long probes = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(1);
    // FENNOWAY_BENCH_TRACE=MS names every gap longer than MS milliseconds (20 when not a
    // number) on standard error.
    const bool tracing = qEnvironmentVariableIsSet("FENNOWAY_BENCH_TRACE");
    bool traceIsNumber = false;
    const int traceMs = qEnvironmentVariableIntValue("FENNOWAY_BENCH_TRACE", &traceIsNumber);
    const qint64 traceNs = qint64(traceIsNumber && traceMs > 0 ? traceMs : 20) * 1000000;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        if (tracing && now - lastProbe > traceNs) {
            std::fprintf(stderr, "gap of %.1f ms at %.3f s\n", (now - lastProbe) / 1e6, now / 1e9);
        }
        longestGap = std::max(longestGap, now - lastProbe);
        lastProbe = now;
        ++probes;
    });
    double seconds = 0;
    QTimer::singleShot(300, [&] {
        clock.start();
        if (probing) probe.start();
        fw::test::StartConvertingButton(window)->click();
        seconds = clock.nsecsElapsed() / 1e9;
        probe.stop();
        QCoreApplication::quit();
    });
    app.exec();

    const bool done = desktop.messages.size() == 1 && desktop.messages[0].startsWith("Done.");
    std::printf(
        "files=%lld seconds=%.3f longest_gap_ms=%.1f probes=%ld done=%d error_reports=%lld\n",
        static_cast<long long>(inputs.size()), seconds, longestGap / 1e6, probes, done ? 1 : 0,
        static_cast<long long>(desktop.errorReports.size()));
    return done && desktop.errorReports.isEmpty() ? 0 : 1;
}
