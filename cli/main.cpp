// fennoway-cli: converts pictures to JPEG files from the command line, on the same engine and
// with the same output names as the window.
//
//   fennoway-cli [-q|--quality N] [-o|--output-dir DIR] [-e|--ext EXT] [-j|--jobs N] PATH...
//
// Exit status: 0 every file converted, 1 some failed (each named on standard error with its
// reason), 2 a usage error or a missing output folder.
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <cstdio>
#include <optional>

#include "common/pathhelpers.h"
#include "common/settings.h"
#include "convert/engine.h"
#include "filelist/folderwalk.h"
#include "platform/filenames.h"

namespace {

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

// A text for the terminal. A path in it shows the bytes of its names, as `ls` does, not
// replacement characters.
QByteArray ForTerminal(const QString& text) { return fw::EncodeFileName(text); }

void PrintError(const QString& text) {
    std::fputs(ForTerminal("fennoway-cli: " + text + "\n").constData(), stderr);
}

int UsageError(const QString& text) {
    PrintError(text);
    PrintError(QStringLiteral("try 'fennoway-cli --help' for more information"));
    return kUsageError;
}

// A whole number in [low, high], or nothing.
std::optional<int> WholeNumber(const QString& text, int low, int high) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < low || value > high) return std::nullopt;
    return value;
}

// A one-line progress bar on standard error, drawn only when that is a terminal.
class ProgressLine {
  public:
    ProgressLine() : enabled_(isatty(STDERR_FILENO) == 1) {}

    void show(int done, int count, const QString& name) {
        if (!enabled_) return;
        int columns = 80;
        winsize size{};
        if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 20) columns = size.ws_col;
        constexpr int kBarWidth = 30;
        const int filled = count > 0 ? int(qint64(done) * kBarWidth / count) : kBarWidth;
        QString line = QStringLiteral("[%1%2] %3/%4 ")
                           .arg(QString(filled, u'#'), QString(kBarWidth - filled, u'.'))
                           .arg(done)
                           .arg(count);
        const qsizetype room = columns - 1 - line.size();
        line += room > 0 ? name.right(room) : QString();
        std::fputs(ForTerminal("\r\033[K" + line).constData(), stderr);
        std::fflush(stderr);
        visible_ = true;
    }

    void clear() {
        if (!visible_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        visible_ = false;
    }

  private:
    bool enabled_;
    bool visible_ = false;
};

QString HelpText() {
    return QStringLiteral(
        "Usage: fennoway-cli [-q|--quality N] [-o|--output-dir DIR] [-e|--ext EXT] [-j|--jobs N] "
        "PATH...\n"
        "Converts pictures (BMP and the formats Qt reads) to JPEG files.\n"
        "\n"
        "Each result is named like its original with the text after the last \".\" replaced\n"
        "by \"jpg\", and is written beside the original unless -o is given. A folder is\n"
        "converted with all its subfolders: every file in it, or with -e only the files of\n"
        "that extension.\n"
        "\n"
        "Options:\n"
        "  -q, --quality N      JPEG quality from 0 to 100 (default 85)\n"
        "  -o, --output-dir DIR write every result into DIR, which must exist\n"
        "  -e, --ext EXT        take only files named *.EXT from folder arguments\n"
        "  -j, --jobs N         number of worker threads (default: one per core)\n"
        "  -h, --help           show this help and exit\n"
        "  -v, --version        show the version and exit\n"
        "\n"
        "Exit status: 0 when every file converted, 1 when some failed (each is named on\n"
        "standard error with its reason), 2 for a usage error or a missing output folder.\n");
}

struct Settings {
    int quality = fw::kDefaultQuality;
    int jobs = 0;
    QString outputDir;  // empty: beside each original
    QStringList inputs;
};

// Reads the command line into `settings`; an exit status when the program should end now.
std::optional<int> ParseCommandLine(const QStringList& arguments, Settings& settings) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption quality({"q", "quality"}, "quality", "N");
    const QCommandLineOption outputDir({"o", "output-dir"}, "output folder", "DIR");
    const QCommandLineOption ext({"e", "ext"}, "extension", "EXT");
    const QCommandLineOption jobs({"j", "jobs"}, "worker threads", "N");
    const QCommandLineOption help({"h", "help"}, "help");
    const QCommandLineOption version({"v", "version"}, "version");
    parser.addOptions({quality, outputDir, ext, jobs, help, version});
    if (!parser.parse(arguments)) return UsageError(parser.errorText());

    if (parser.isSet(help)) {
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return kAllConverted;
    }
    if (parser.isSet(version)) {
        std::fputs("fennoway-cli " FENNOWAY_VERSION "\n", stdout);
        return kAllConverted;
    }
    if (parser.isSet(quality)) {
        const auto value = WholeNumber(parser.value(quality), 0, 100);
        if (!value) return UsageError("the quality must be a whole number from 0 to 100");
        settings.quality = *value;
    }
    if (parser.isSet(jobs)) {
        const auto value = WholeNumber(parser.value(jobs), 1, 1024);
        if (!value) return UsageError("the number of jobs must be a whole number from 1 to 1024");
        settings.jobs = *value;
    }
    if (parser.isSet(outputDir)) {
        const QString dir = parser.value(outputDir);
        if (dir.isEmpty() || !fw::IsFolder(dir)) {
            PrintError("the output folder does not exist: " + dir);
            return kUsageError;
        }
        settings.outputDir = fw::AbsolutePath(dir);
    }
    QString pattern = QStringLiteral("*.*");
    if (parser.isSet(ext)) {
        QString extension = parser.value(ext);
        if (extension.startsWith(u'.')) extension.remove(0, 1);
        if (extension.isEmpty() || extension.contains(u'/')) {
            return UsageError("the extension must be a name such as bmp");
        }
        pattern = "*." + extension;
    }
    if (parser.positionalArguments().isEmpty()) return UsageError("no files or folders given");

    // Paths are made absolute so that an output beside its original lands in the right folder.
    for (const QString& argument : parser.positionalArguments()) {
        const QString path = fw::AbsolutePath(argument);
        if (fw::IsFolder(path)) {
            settings.inputs += fw::CollectFolderFiles(QDir::cleanPath(path), pattern);
        } else {
            settings.inputs += path;
        }
    }
    return std::nullopt;
}

QString FailureReason(const fw::ConversionResult& result) {
    if (!result.reason.isEmpty()) return result.reason;
    if (result.stage == fw::ConversionResult::Stage::SaveFailed) {
        return "cannot save the JPEG file (status " + QString::number(result.saveStatus) + ")";
    }
    return QStringLiteral("cannot be read as a picture");
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fennoway-cli"));

    // The arguments as bytes: a path whose name is not UTF-8 must still lead to its file, which
    // QCoreApplication::arguments() (replacement characters for stray bytes) would not.
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << fw::DecodeFileName(argv[i]);

    Settings settings;
    if (const auto status = ParseCommandLine(arguments, settings)) {
        return *status;
    }
    const int count = int(settings.inputs.size());
    if (count == 0) {
        PrintError(QStringLiteral("no files to convert"));
        return kAllConverted;
    }

    ProgressLine progress;
    int failed = 0;
    fw::ConversionEngine::Steps steps;
    steps.take = [&](int i) -> std::optional<fw::ConversionJob> {
        fw::ConversionJob job;
        job.input = settings.inputs[i - 1];
        job.output = settings.outputDir.isEmpty()
                         ? fw::OutputPathBesideInput(job.input)
                         : fw::OutputPathInFolder(settings.outputDir, job.input);
        job.quality = settings.quality;
        return job;
    };
    steps.begin = [&](int i, const fw::ConversionJob* job) {
        progress.show(i - 1, count, job ? fw::GetFileNamePart(job->input) : QString());
    };
    steps.finish = [&](int, const fw::ConversionJob& job, const fw::ConversionResult& result) {
        if (result.stage == fw::ConversionResult::Stage::Converted) return;
        ++failed;
        progress.clear();
        PrintError(job.input + ": " + FailureReason(result));
    };

    fw::ConversionEngine engine(settings.jobs);
    engine.run(count, steps);
    progress.clear();

    if (failed > 0) {
        PrintError(QStringLiteral("%1 of %2 files could not be converted").arg(failed).arg(count));
        return kSomeFailed;
    }
    return kAllConverted;
}
