/*
 * Starts the fennoway-cli binary named by the FENNOWAY_CLI build definition, feeds it standard
 * input, and collects its exit code and output as a CliOutcome. It also writes one-colour test
 * pictures and checks JPEG results. Both public runners build their own QProcess, adjust it
 * (working folder or child-side hook) and hand it to RunCli, which owns starting, input, deadlines
 * and reading.
 */
#include "clifixtures.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QProcess>
#include <cstdlib>

namespace fw::clitest {

namespace {

CliOutcome RunCli(QProcess& process, const QStringList& arguments, const QByteArray& input) {
    process.start(QStringLiteral(FENNOWAY_CLI), arguments);
    CliOutcome outcome;
    // When the program fails to start or end, the test is marked failed and the outcome keeps
    // status -1, so the caller's status checks fail as well.
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "fennoway-cli did not start";
        return outcome;
    }
    process.write(input);
    // Closing the write channel gives the program end-of-file, so a list it reads from standard
    // input ends and it can exit.
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit) {
        ADD_FAILURE() << "fennoway-cli did not end normally";
        process.kill();
        process.waitForFinished();
        return outcome;
    }
    outcome.status = process.exitCode();
    outcome.out = QString::fromUtf8(process.readAllStandardOutput());
    outcome.err = QString::fromUtf8(process.readAllStandardError());
    return outcome;
}

}  // namespace

CliOutcome RunCliWithInput(const QStringList& arguments, const QByteArray& input,
                           const QString& workingFolder) {
    QProcess process;
    if (!workingFolder.isEmpty()) process.setWorkingDirectory(workingFolder);
    return RunCli(process, arguments, input);
}

CliOutcome RunCliPrepared(const QStringList& arguments, const std::function<void()>& inChild) {
    QProcess process;
    process.setChildProcessModifier(inChild);
    return RunCli(process, arguments, {});
}

bool SavePicture(const QString& path, int width, int height, const QColor& colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image.save(path);
}

bool IsJpegOf(const QString& path, int width, int height, const QColor& colour) {
    const QImage image(path, "JPEG");
    if (image.isNull() || image.width() != width || image.height() != height) return false;
    // Only the centre pixel is compared, within 8 per channel, because JPEG compression shifts
    // colours slightly.
    const QColor centre = image.pixelColor(width / 2, height / 2);
    return std::abs(centre.red() - colour.red()) <= 8 &&
           std::abs(centre.green() - colour.green()) <= 8 &&
           std::abs(centre.blue() - colour.blue()) <= 8;
}

}  // namespace fw::clitest
