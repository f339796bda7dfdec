// Times "Add All File(s) In Folder" on a folder tree in a real window (offscreen unless
// QT_QPA_PLATFORM says otherwise), and how long the window's event loop went unanswered.
//
//     folderimport_bench TREE [EXTENSION [--import-only]]
//
// Prints key=value lines: files, import_s (wall clock), import_cpu_s (processor time), max_gap_ms,
// ticks, longest_without_new_entries_ms (the longest stretch in which the list showed no new
// entries), collect_s (the walk and listing without the window, as fennoway-cli uses them),
// open_check_s (what an open() per listed file would add).
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app/desktop.h"
#include "app/mainwindow.h"
#include "filelist/folderwalk.h"
#include "tests/support/windowcontrols.h"

namespace {

// Answers the import's two questions: the extension and the folder.
class BenchDesktop : public fw::Desktop {
  public:
    BenchDesktop(QString extension, QString folder)
        : extension_(std::move(extension)), folder_(std::move(folder)) {}
    void message(const QString& text) override {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    }
    bool question(const QString&) override { return false; }
    void errorReport(const QString& text) override {
        std::fprintf(stderr, "error report: %s\n", qPrintable(text));
    }
    QString inputBox(const QString&, const QString&) override { return extension_; }
    QStringList openFileNames(const QString&, const QString&) override { return {}; }
    QString chooseFolder(const QString&, const QString&) override { return folder_; }
    void openUrl(const QUrl&) override {}

  private:
    QString extension_;
    QString folder_;
};

// Processor time (user and system) used by this process so far, in seconds.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TREE [EXTENSION]\n", argv[0]);
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The settings of the run go to a folder of their own, never the user's.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    QApplication app(argc, argv);
    const QString tree = QString::fromLocal8Bit(argv[1]);
    const QString extension = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QStringLiteral("bmp");

    BenchDesktop desktop(extension, tree);
    fw::MainWindow window(desktop, QCoreApplication::applicationDirPath());
    window.show();
    app.processEvents();

    // A timer every 10 ms records the longest time between two of its ticks.
    QElapsedTimer sinceTick;
    qint64 maxGap = 0;
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    // The same ticks watch the list: how long it went without showing new entries (from the
    // click on; the import promises the files found so far at least every 200 ms).
    QElapsedTimer sinceNewEntries;
    qint64 longestWithoutNewEntries = 0;
    int entriesSeen = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        maxGap = std::max(maxGap, sinceTick.restart());
        ++ticks;
        const int count = fw::test::FileList(window)->Count();
        if (count != entriesSeen) {
            entriesSeen = count;
            sinceNewEntries.restart();
        }
        longestWithoutNewEntries = std::max(longestWithoutNewEntries, sinceNewEntries.elapsed());
    });

    QElapsedTimer clock;
    QTimer::singleShot(0, [&] {
        timer.start();
        sinceTick.start();
        sinceNewEntries.start();
        clock.start();
        const double cpuBefore = CpuSeconds();
        fw::test::AddFolderButton(window)->click();
        // Until the list has shown the result: the last insertion's layout and painting.
        app.processEvents();
        const qint64 importNs = clock.nsecsElapsed();
        const double importCpu = CpuSeconds() - cpuBefore;
        maxGap = std::max(maxGap, sinceTick.elapsed());  // the stretch after the last tick
        timer.stop();
        std::printf(
            "files=%d\nimport_s=%.3f\nimport_cpu_s=%.3f\nmax_gap_ms=%lld\nticks=%d\n"
            "longest_without_new_entries_ms=%lld\n",
            fw::test::FileList(window)->Count(), importNs / 1e9, importCpu,
            static_cast<long long>(maxGap), ticks,
            static_cast<long long>(longestWithoutNewEntries));
        app.quit();
    });
    app.exec();
    if (argc > 3 && QByteArray(argv[3]) == "--import-only") {
        std::fflush(stdout);
        _exit(0);  // without tearing down the window and its entries
    }

    clock.restart();
    const QStringList paths = fw::CollectFolderFiles(tree, QStringLiteral("*.") + extension);
    std::printf("collect_files=%lld\ncollect_s=%.3f\n", static_cast<long long>(paths.size()),
                clock.nsecsElapsed() / 1e9);

    clock.restart();
    int openable = 0;
    for (const QString& path : paths) openable += fw::FileCanBeOpened(path) ? 1 : 0;
    std::printf("open_check_s=%.3f\nopen_check_ok=%d\n", clock.nsecsElapsed() / 1e9, openable);
    return 0;
}
