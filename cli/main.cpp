// fennoway-cli: converts pictures to JPEG files from the command line, on the same engine and
// with the same output names as the window.
//
//   fennoway-cli [-q|--quality N] [-o|--output-dir DIR] [-e|--ext EXT] [-j|--jobs N] PATH...
//   fennoway-cli [OPTION]... -T|--files-from FILE [-0|--null] [PATH]...
//
// Exit status: 0 every file converted, 1 some failed (each named on standard error with its
// reason; a folder that cannot be listed counts), 2 a usage error or a missing output folder; 130,
// 143 or 129 when SIGINT, SIGTERM or SIGHUP stopped it (the files being written then are dropped,
// and it says how many were converted). The options are listed in cli/options.h.
#include <sys/ioctl.h>
#include <unistd.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <system_error>

#include "cli/inputs.h"
#include "cli/options.h"
#include "common/pathhelpers.h"
#include "common/quotednames.h"
#include "common/settings.h"
#include "convert/engine.h"
#include "platform/filenames.h"
#include "platform/fileplace.h"
#include "platform/processstart.h"
#include "platform/stopsignals.h"

namespace {

constexpr int kAllConverted = 0;
constexpr int kSomeFailed = 1;
constexpr int kUsageError = 2;

// The bytes of a message. Every name in it is quoted (common/quotednames.h): whatever bytes a
// name holds, nothing but printable text reaches the terminal.
QByteArray ForTerminal(const QString& text) { return fw::EncodeFileName(text); }

// Standard error as the messages see it. Once a write to it fails (its reader went away, as
// `| head -1` does), nothing more is written to it: the conversions go on, and the exit status
// stays the one they earn.
bool messagesLost = false;

void WriteMessage(const QByteArray& bytes) {
    if (messagesLost) return;
    if (std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stderr) !=
            std::size_t(bytes.size()) ||
        std::fflush(stderr) != 0) {
        messagesLost = true;
    }
}

void PrintError(const QString& text) { WriteMessage(ForTerminal("fennoway-cli: " + text + "\n")); }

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

// A one-line progress bar on standard error, drawn only when that is a terminal. Without a
// known count (a list still being read) it shows how many files are done.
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
        QString line = count < 0
                           ? QStringLiteral("%1 done ").arg(done)
                           : QStringLiteral("[%1%2] %3/%4 ")
                                 .arg(QString(filled, u'#'), QString(kBarWidth - filled, u'.'))
                                 .arg(done)
                                 .arg(count);
        const qsizetype room = columns - 1 - line.size();
        line += room > 0 ? name.right(room) : QString();
        WriteMessage(ForTerminal("\r\033[K" + line));
        visible_ = true;
    }

    void clear() {
        if (!visible_) return;
        WriteMessage("\r\033[K");
        visible_ = false;
    }

  private:
    bool enabled_;
    bool visible_ = false;
};

struct Settings {
    int quality = fw::kDefaultQuality;
    int jobs = 0;
    QString outputDir;  // empty: beside each original
    std::unique_ptr<fw::cli::Inputs> inputs;
};

// Reads the command line into `settings`; an exit status when the program should end now.
std::optional<int> ParseCommandLine(const QStringList& arguments, Settings& settings) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    for (const fw::cli::Option& option : fw::cli::kOptions) {
        parser.addOption(
            QCommandLineOption({QLatin1String(option.shortName), QLatin1String(option.longName)},
                               QLatin1String(option.help),
                               option.valueName ? QLatin1String(option.valueName) : QString()));
    }
    if (!parser.parse(arguments)) return UsageError(parser.errorText());
    const QString help = QStringLiteral("help");
    const QString version = QStringLiteral("version");
    const QString quality = QStringLiteral("quality");
    const QString jobs = QStringLiteral("jobs");
    const QString outputDir = QStringLiteral("output-dir");
    const QString ext = QStringLiteral("ext");
    const QString filesFrom = QStringLiteral("files-from");
    const QString null = QStringLiteral("null");

    if (parser.isSet(help)) {
        std::fputs(fw::cli::HelpText().toLocal8Bit().constData(), stdout);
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
            PrintError("the output folder does not exist: " + fw::QuotedName(dir));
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
    if (parser.values(filesFrom).size() > 1) {
        return UsageError("--files-from may be given once");
    }
    if (parser.isSet(null) && !parser.isSet(filesFrom)) {
        return UsageError("--null is for the list of --files-from");
    }
    if (parser.positionalArguments().isEmpty() && !parser.isSet(filesFrom)) {
        return UsageError("no files or folders given");
    }

    settings.inputs = std::make_unique<fw::cli::Inputs>(parser.positionalArguments(), pattern);
    if (parser.isSet(filesFrom)) {
        const QString name = parser.value(filesFrom);
        auto list = std::make_unique<fw::cli::PathListReader>();
        QString error;
        const auto separator = parser.isSet(null) ? fw::cli::PathListReader::Separator::Nul
                                                  : fw::cli::PathListReader::Separator::Line;
        if (name.isEmpty()) return UsageError("the name of the list is empty");
        if (!list->open(name, separator, error)) {
            PrintError("cannot read the list " + fw::QuotedName(name) + ": " + error);
            return kUsageError;
        }
        settings.inputs->setList(std::move(list));
    }
    return std::nullopt;
}

QString SignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return QStringLiteral("SIGINT");
        case SIGTERM:
            return QStringLiteral("SIGTERM");
        case SIGHUP:
            return QStringLiteral("SIGHUP");
    }
    return QStringLiteral("signal %1").arg(signal);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Before anything opens a file, so that no file takes the number of a standard stream.
    if (!fw::MakeStandardDescriptorsValid()) return kUsageError;
    // A reader of the messages that goes away (`2>&1 | head -1`) and a file over the size
    // limit are failures of one write each, not the end of the batch.
    std::signal(SIGPIPE, SIG_IGN);
    fw::IgnoreFileSizeLimitSignal();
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
    fw::cli::Inputs& inputs = *settings.inputs;

    // Without a list every input is known before the run, and the progress line shows the
    // share done. A list is read as the run goes, so that it may still be being written; only
    // the entry about to be taken is held.
    using Input = fw::cli::Inputs::Input;
    std::vector<Input> known;
    Input comingNext;
    if (!inputs.hasList()) {
        for (Input input; inputs.next(input);) known.push_back(std::move(input));
    }
    const int knownCount = inputs.hasList() ? -1 : int(known.size());

    ProgressLine progress;
    int taken = 0;
    int failed = 0;
    std::map<int, QString> problems;  // entries that cannot be converted, said when begun
    fw::ConversionEngine::Steps steps;
    steps.more = [&](int) { return inputs.next(comingNext); };
    fw::FilePlaces places;
    const auto outputOf = [&](const QString& input) {
        return settings.outputDir.isEmpty() ? fw::OutputPathBesideInput(input)
                                            : fw::OutputPathInFolder(settings.outputDir, input);
    };
    // A result of an earlier run (x.jpg) would be converted into itself: it is passed over,
    // whether the two names are one spelling, a symbolic link or a hard link.
    const auto intoItself = [&](const QString& input) {
        return places.placeOf(input).sameFileAs(places.placeOf(outputOf(input)));
    };
    // Without a list every input is known, and none is replaced by the result of another entry
    // however late in the run it comes (the results of an earlier run, passed over, are no
    // inputs). A list is read as it goes: an entry's result never replaces the input of an
    // earlier entry, and an entry whose input is the result of an earlier one is not converted.
    if (!inputs.hasList()) {
        steps.inputs = [&] {
            QStringList paths;
            for (const Input& input : known) {
                if (input.problem.isEmpty() && !intoItself(input.path)) paths << input.path;
            }
            return paths;
        };
    }
    std::map<int, QString> passedOver;  // entries whose note is still to be given, in order
    steps.take = [&](int i) -> std::optional<fw::ConversionJob> {
        ++taken;
        Input input = inputs.hasList() ? std::move(comingNext) : std::move(known[i - 1]);
        if (!input.problem.isEmpty()) {
            problems[i] = fw::QuotedName(input.path) + ": " + input.problem;
            return std::nullopt;
        }
        if (intoItself(input.path)) {
            passedOver[i] = input.path;
            return std::nullopt;
        }
        fw::ConversionJob job;
        job.input = std::move(input.path);
        job.output = outputOf(job.input);
        job.quality = settings.quality;
        return job;
    };
    steps.begin = [&](int i, const fw::ConversionJob* job) {
        if (const auto problem = problems.find(i); problem != problems.end()) {
            ++failed;
            progress.clear();
            PrintError(problem->second);
            problems.erase(problem);
        }
        if (const auto note = passedOver.find(i); note != passedOver.end()) {
            progress.clear();
            PrintError(fw::QuotedName(note->second) +
                       ": passed over: it would be converted into itself");
            passedOver.erase(note);
        }
        progress.show(i - 1, knownCount,
                      job ? fw::QuotedName(fw::GetFileNamePart(job->input)) : QString());
    };
    steps.finish = [&](int, const fw::ConversionJob& job, const fw::ConversionResult& result) {
        if (result.stage == fw::ConversionResult::Stage::Converted) return;
        ++failed;
        progress.clear();
        PrintError(fw::QuotedName(job.input) + ": " + result.describe(fw::QuotedName));
    };
    steps.fewerWorkers = [&](int started, int wanted, int osError) {
        const QString why = QString::fromLocal8Bit(std::strerror(osError));
        progress.clear();
        PrintError(started == 0 ? QStringLiteral("no worker thread could be started (%1): "
                                                 "converting on one thread")
                                      .arg(why)
                                : QStringLiteral("only %1 of %2 worker threads could be started "
                                                 "(%3): converting with %1")
                                      .arg(started)
                                      .arg(wanted)
                                      .arg(why));
    };
    int unflushed = 0;
    steps.flushFailed = [&](const QString& folder, int osError) {
        ++unflushed;
        progress.clear();
        PrintError(fw::QuotedName(folder) + ": the results written there may not be on the disk (" +
                   QString::fromLocal8Bit(std::strerror(osError)) + ")");
    };

    // Counted as they are written, so that a run cut short can say how many made it.
    std::atomic<int> converted{0};
    const fw::Converter convert = [&converted](const QString& input, const QString& output,
                                               int quality, fw::BandHelpers* helpers) {
        fw::ConversionResult result = fw::ConvertPicture(input, output, quality, helpers);
        if (result.stage == fw::ConversionResult::Stage::Converted) ++converted;
        return result;
    };
    fw::ConversionEngine engine(settings.jobs, convert);
    // SIGINT, SIGTERM, SIGHUP: no further file is begun and the files being written are
    // dropped, so that nothing partial is left behind. A list being waited for ends too.
    std::optional<fw::StopSignals> stopSignals;
    try {
        stopSignals.emplace(fw::StopSignals::Work::Discard);
    } catch (const std::system_error& e) {
        // Nothing started yet: better to convert nothing than to leave a half file to a signal.
        PrintError(QStringLiteral("cannot start: ") + QString::fromLocal8Bit(e.what()));
        return kUsageError;
    }
    QObject::connect(&*stopSignals, &fw::StopSignals::received, &engine,
                     &fw::ConversionEngine::stop);
    if (inputs.hasList()) {
        engine.runUntilEnd(steps);
    } else if (knownCount > 0) {
        engine.run(knownCount, steps);
    }
    progress.clear();

    if (const int signal = stopSignals->firstSignal()) {
        PrintError(QStringLiteral("stopped by %1: %2 of %3 files converted")
                       .arg(SignalName(signal))
                       .arg(converted.load())
                       .arg(knownCount >= 0 ? knownCount : taken));
        return fw::StopSignals::ExitStatus(signal);
    }

    const QString listError = inputs.listError();
    if (!listError.isEmpty()) PrintError("the list could not be read to its end: " + listError);
    if (taken == 0 && listError.isEmpty()) {
        PrintError(QStringLiteral("no files to convert"));
        return kAllConverted;
    }
    if (failed > 0) {
        PrintError(QStringLiteral("%1 of %2 files could not be converted").arg(failed).arg(taken));
    }
    return failed > 0 || unflushed > 0 || !listError.isEmpty() ? kSomeFailed : kAllConverted;
}
