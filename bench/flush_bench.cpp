// Measures what the flush at the end of a run costs: the engine converts a batch as
// fennoway-cli does, and the time from the last result handed back to the return of the run
// (the flush of every file system written to, once each) is compared with the whole run.
//
//   flush_bench OUTPUT_FOLDER [--workers=N] FILE...
//
// Prints one line of key=value pairs.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "convert/engine.h"

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 3) {
        std::fputs("usage: flush_bench OUTPUT_FOLDER [--workers=N] FILE...\n", stderr);
        return 2;
    }
    const QString output = args[1];
    int workers = 0;
    QStringList inputs;
    for (const QString& arg : args.mid(2)) {
        if (arg.startsWith(QStringLiteral("--workers="))) {
            workers = arg.mid(10).toInt();
        } else {
            inputs << arg;
        }
    }

    int failed = 0;
    qint64 lastResultNs = 0;
    QElapsedTimer clock;
    fw::ConversionEngine::Steps steps;
    steps.take = [&](int i) {
        return std::optional(fw::ConversionJob{
            inputs[i - 1], fw::OutputPathInFolder(output, inputs[i - 1]), fw::kDefaultQuality});
    };
    steps.finish = [&](int, const fw::ConversionJob&, const fw::ConversionResult& result) {
        if (result.stage != fw::ConversionResult::Stage::Converted) ++failed;
        lastResultNs = clock.nsecsElapsed();
    };
    steps.flushFailed = [&](const QString&, int) { ++failed; };
    fw::ConversionEngine engine(workers);
    clock.start();
    const bool completed = engine.run(int(inputs.size()), steps);
    const qint64 totalNs = clock.nsecsElapsed();
    const double flushMs = double(totalNs - lastResultNs) / 1e6;
    std::printf("files=%lld failed=%d completed=%d seconds=%.3f flush_ms=%.1f flush_share=%.2f%%\n",
                static_cast<long long>(inputs.size()), failed, completed ? 1 : 0,
                double(totalNs) / 1e9, flushMs, 100.0 * flushMs * 1e6 / double(totalNs));
    return failed == 0 && completed ? 0 : 1;
}
