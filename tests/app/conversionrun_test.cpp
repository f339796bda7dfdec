/*
 * Tests the window's conversion run end to end by pressing its buttons, editing its list and
 * options, and then checking the converter calls, the messages and error reports the fake desktop
 * collected, the progress bar and the files on disk. The fixture builds each window with a
 * Converter that records every call under mutex_, so calls made on worker threads can be read from
 * the test thread once the run is over. A hook in whileConverting_ lets a test run actions on the
 * window's thread while a worker is held inside a conversion: the worker queues the action to the
 * window and waits on a Signal that the action raises. makeWindow replaces the window, so
 * duringConversionOf and duringEveryConversion must be called after it, because their hooks
 * capture the current window pointer. Some tests swap in ConvertPicture so that real images are
 * read and written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <random>

#include "app/errorreport.h"
#include "app/mainwindow.h"
#include "app/progressbar.h"
#include "common/settings.h"
#include "support/convertfixtures.h"
#include "support/deadlinesignal.h"
#include "support/fakedesktop.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

using namespace std::chrono_literals;

// One recorded converter call: the input and output paths and the quality the run passed, in the
// order the converter was entered.
struct Call {
    QString input;
    QString output;
    int quality;
};

class ConversionRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // Each test starts from the default options.
        QFile::remove(SettingsFilePath());
        // Each test starts with a window that uses the recording converter and one worker per
        // core; tests that need the real writer or a set number of workers call makeWindow again.
        makeWindow(0, fakeConverter());
    }

    // A window of its own, converting with `converter` on `workers` workers (0: one per core).
    void makeWindow(int workers, Converter converter) {
        // The previous window is destroyed before the new one is built, so only one window exists
        // at a time.
        form_.reset();
        MainWindowConfig config;
        config.converter = std::move(converter);
        config.conversionWorkers = workers;
        form_ = std::make_unique<MainWindow>(desktop_, dir_.path(), std::move(config));
        // Clears whatever building the window reported, so each test's checks see only what its
        // own actions produced.
        desktop_.messages.clear();
        desktop_.errorReports.clear();
    }

    // Records each call; "bad..." files fail to load, "unsaveable..." files fail to save.
    Converter fakeConverter() {
        return [this](const QString& input, const QString& output, int quality) {
            // The hook is copied under the lock and called after it is released, so a hook that
            // blocks until the window's thread has run never holds mutex_ while other workers or
            // the test thread need it.
            std::function<void(const QString&)> hook;
            {
                std::lock_guard lock(mutex_);
                calls_.push_back({input, output, quality});
                hook = whileConverting_;
            }
            if (hook) hook(input);
            ConversionResult result;
            // Only the last path segment decides the outcome: ".../bad2.txt" gives LoadFailed and
            // ".../unsaveable.bmp" gives SaveFailed, while a folder named "bad" changes nothing.
            // Any other name returns a default result, which the tests expect to end in a plain
            // "Done.".
            const QString name = input.section(u'/', -1);
            if (name.startsWith(QStringLiteral("bad"))) {
                result.stage = ConversionResult::Stage::LoadFailed;
            } else if (name.startsWith(QStringLiteral("unsaveable"))) {
                result.stage = ConversionResult::Stage::SaveFailed;
                result.saveFailure = SaveFailure::DiskFull;  // status 7
            }
            return result;
        };
    }

    QString path(const QString& relative) const { return dir_.path() + u'/' + relative; }

    void add(const QStringList& relatives) {
        for (const QString& r : relatives) test::FileList(*form_)->Append(path(r));
    }

    // Inputs in the order the converter was entered; with more than one worker this order can
    // differ from run to run.
    QStringList inputs() {
        std::lock_guard lock(mutex_);
        QStringList list;
        for (const Call& c : calls_) list << c.input;
        return list;
    }

    // The files converted, whatever the order in which the workers happened to start them.
    QStringList convertedFiles() {
        // Sorting makes the comparison independent of worker timing, e.g. a run that started c.bmp
        // before b.bmp still gives a, b, c.
        QStringList list = inputs();
        list.sort();
        return list;
    }

    // Returns a copy taken under the lock, so the caller never reads calls_ while a worker appends
    // to it.
    std::vector<Call> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // Runs `action` on the window's thread while a worker converts `input`, and holds that
    // conversion until it has run.
    void duringConversionOf(const QString& input, std::function<void()> action) {
        // The gate is shared between the queued action and the waiting worker, so it lives until
        // both are done with it.
        auto gate = std::make_shared<test::Signal>();
        MainWindow* form = form_.get();
        std::lock_guard lock(mutex_);
        // Replaces any earlier hook. Only the conversion whose input equals `input` as a full path
        // is held; every other conversion passes straight through.
        whileConverting_ = [=](const QString& converting) {
            if (converting != input) return;
            // Queued to the window's object, so `action` runs on the window's thread the next time
            // its message loop runs, not on the worker thread.
            QMetaObject::invokeMethod(
                form,
                [=] {
                    action();
                    gate->raise();
                },
                Qt::QueuedConnection);
            // The worker stays inside its conversion until `action` has raised the gate. If wait
            // returns false the test fails, but the worker still goes on.
            EXPECT_TRUE(gate->wait());
        };
    }

    // Runs `action` on the window's thread each time a worker starts a conversion, and holds
    // that conversion until it has run.
    void duringEveryConversion(std::function<void(const QString& input)> action) {
        MainWindow* form = form_.get();
        std::lock_guard lock(mutex_);
        whileConverting_ = [=](const QString& converting) {
            // A new gate for each conversion, because with several workers more than one
            // conversion can be held at once.
            auto gate = std::make_shared<test::Signal>();
            QMetaObject::invokeMethod(
                form,
                [=] {
                    action(converting);
                    gate->raise();
                },
                Qt::QueuedConnection);
            EXPECT_TRUE(gate->wait());
        };
    }

    // Drags entry `from` over the entries between it and `to` with the mouse, as a user
    // moves an entry. The window must be shown.
    void dragEntry(int from, int to) {
        QTreeWidget* list = test::FileList(*form_);
        // Positions are 1-based, as in the tests, hence the -1. Each position maps to the centre
        // of its row's rectangle.
        const auto over = [&](int position) {
            return list->visualItemRect(list->topLevelItem(position - 1)).center();
        };
        test::ListEvents(*form_).listMousePressed(Qt::LeftButton, {}, over(from));
        // Makes the pressed row current, as a real click would, before the click is reported to
        // the window.
        list->setCurrentItem(list->topLevelItem(from - 1));
        test::ListEvents(*form_).listItemClicked(list->topLevelItem(from - 1));
        // Moves one row at a time, so every row between `from` and `to` is passed over. For
        // example, dragEntry(7, 2) moves over rows 6, 5, 4, 3 and 2. When from equals to, there
        // are only a press and a release.
        const int step = to > from ? 1 : -1;
        for (int position = from; position != to;) {
            position += step;
            test::ListEvents(*form_).listMouseMoved(Qt::LeftButton, {}, over(position));
        }
        test::ListEvents(*form_).listMouseReleased(Qt::LeftButton, {}, over(to));
    }

    void showWindow() {
        form_->show();
        // Row rectangles, and with them dragEntry's mouse positions, are only meaningful once the
        // window is laid out and exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form_.get()));
    }

    void expectIdle() {
        // After a run the window must be back at rest: pointer 0, progress 0 with the "Progress
        // Bar" caption, and no run under way.
        EXPECT_EQ(form_->mousePointer(), 0);
        EXPECT_EQ(test::ProgressBarOf(*form_)->progress(), 0.0);
        EXPECT_EQ(test::ProgressBarOf(*form_)->caption(), QStringLiteral("Progress Bar"));
        EXPECT_FALSE(form_->isConverting());
    }

    // Unchecking the checked button of an auto-exclusive group is ignored, so exclusivity is
    // switched off around each change and then restored. This leaves neither option checked.
    static void clearBothOptions(MainWindow& form) {
        for (QRadioButton* option :
             {test::SaveToFolderOption(form), test::SaveBesideOriginalOption(form)}) {
            option->setAutoExclusive(false);
            option->setChecked(false);
            option->setAutoExclusive(true);
        }
    }

    QTemporaryDir dir_;
    test::FakeDesktop desktop_;
    std::unique_ptr<MainWindow> form_;
    std::mutex mutex_;
    std::vector<Call> calls_;
    // Set by the test and read by the converter, both under mutex_.
    std::function<void(const QString&)> whileConverting_;
};

const QString kDone = QStringLiteral("Done.");

TEST_F(ConversionRun, RefusesAnEmptyListOrAMissingFolder) {
    // With an empty list, the press only shows the message. With a missing output folder, the
    // converter is never called either.
    test::StartConvertingButton(*form_)->click();
    EXPECT_EQ(desktop_.messages, QStringList{QStringLiteral("No files added.")});
    expectIdle();

    desktop_.messages.clear();
    add({"a.bmp"});
    test::SaveToFolderOption(*form_)->setChecked(true);
    test::OutputFolderEdit(*form_)->setText(path("missing"));
    test::StartConvertingButton(*form_)->click();
    EXPECT_EQ(desktop_.messages,
              QStringList{QStringLiteral("Folder does not exist. Please select another folder.")});
    EXPECT_TRUE(calls().empty());
    expectIdle();
}

TEST_F(ConversionRun, NamesEachOutputFromTheOptionsAndTheInput) {
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("Out")));
    // The two tilde cases write into the real home folder, so its Pictures folder must exist for
    // the folder check to pass.
    ASSERT_TRUE(QDir::home().mkpath(QStringLiteral("Pictures")));
    const QString home = QDir::homePath();
    struct Case {
        const char* scenario;
        int option;  // 1, 2, or 0 for neither selected
        QString text1;
        const char* input;
        QString expected;
    };
    // Only the last suffix is replaced: "x.y.bmp" becomes "x.y.jpg", and "photo" with no dot
    // becomes "photo.jpg". With the beside option, the folder text is ignored even when it names a
    // missing folder.
    const Case cases[] = {
        {"besideInput_folderInText1Ignored", 2, path("missing"), "In/photo.bmp",
         path("In/photo.jpg")},
        {"intoFolder_trailingSeparator", 1, path("Out/"), "In/x.y.bmp", path("Out/x.y.jpg")},
        {"intoFolder_noTrailingSeparator", 1, path("Out"), "In/x.y.bmp", path("Out/x.y.jpg")},
        {"besideInput_nameWithoutDot", 2, QString(), "In/photo", path("In/photo.jpg")},
        {"neitherOption_intoCheckedFolder", 0, path("Out"), "In/a.bmp", path("Out/a.jpg")},
        {"intoFolder_tildeSlashIsTheHomeFolder", 1, "~/Pictures", "In/a.bmp",
         home + "/Pictures/a.jpg"},
        {"intoFolder_tildeAloneIsTheHomeFolder", 1, "~", "In/a.bmp", home + "/a.jpg"},
    };
    // All cases share one window, so the recorded calls, the list and the messages are cleared
    // before each case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        {
            std::lock_guard lock(mutex_);
            calls_.clear();
        }
        test::FileList(*form_)->clear();
        desktop_.messages.clear();
        test::OutputFolderEdit(*form_)->setText(c.text1);
        if (c.option == 1) test::SaveToFolderOption(*form_)->setChecked(true);
        if (c.option == 2) test::SaveBesideOriginalOption(*form_)->setChecked(true);
        if (c.option == 0) clearBothOptions(*form_);
        add({QString::fromUtf8(c.input)});
        test::StartConvertingButton(*form_)->click();
        const auto made = calls();
        ASSERT_EQ(made.size(), 1u);
        EXPECT_EQ(made[0].input, path(QString::fromUtf8(c.input)));
        EXPECT_EQ(made[0].output, c.expected);
        // 85 is the quality the window starts with, since SetUp removed the settings file.
        EXPECT_EQ(made[0].quality, 85);
        EXPECT_EQ(desktop_.messages, QStringList{kDone});
    }
}

TEST_F(ConversionRun, ProgressShowsTheShareOfEntriesBegunThenResets) {
    add({"a.bmp", "b.bmp", "c.bmp"});
    test::SaveBesideOriginalOption(*form_)->setChecked(true);
    std::vector<double> values;
    QStringList captionsBefore;
    // Runs on each value change and records the progress and caption at that moment.
    QObject::connect(test::ProgressBarOf(*form_), &QProgressBar::valueChanged, [&] {
        values.push_back(test::ProgressBarOf(*form_)->progress());
        captionsBefore << test::ProgressBarOf(*form_)->caption();
    });
    test::StartConvertingButton(*form_)->click();
    // Four changes: one as each of the three entries is begun, and the reset at the end. For
    // example, 1 of 3 begun gives 100/3, about 33.3.
    ASSERT_EQ(values.size(), 4u);
    EXPECT_DOUBLE_EQ(values[0], 100.0 / 3);
    EXPECT_DOUBLE_EQ(values[1], 200.0 / 3);
    EXPECT_DOUBLE_EQ(values[2], 100.0);
    EXPECT_DOUBLE_EQ(values[3], 0.0);
    // Each value is set before its caption: the caption seen is the previous entry's.
    EXPECT_EQ(captionsBefore, (QStringList{"Progress Bar", "Processing: a.bmp", "Processing: b.bmp",
                                           "Processing: c.bmp"}));
    EXPECT_EQ(convertedFiles(), (QStringList{path("a.bmp"), path("b.bmp"), path("c.bmp")}));
    expectIdle();
}

TEST_F(ConversionRun, DoneNamesEveryFileThatDidNotLoad) {
    struct Case {
        const char* scenario;
        QStringList files;
        QStringList failed;
    };
    // Failing files are named in list order, and any name beginning with "bad" fails whatever its
    // suffix, as "bad2.txt" and "bad3" show.
    const Case cases[] = {
        {"noneFailing", {"a.bmp", "b.bmp"}, {}},
        {"allFailing", {"bad1.bmp", "bad2.txt", "bad3"}, {"bad1.bmp", "bad2.txt", "bad3"}},
        {"someFailing", {"bad1.bmp", "a.bmp", "bad2.bmp", "b.bmp"}, {"bad1.bmp", "bad2.bmp"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        test::FileList(*form_)->clear();
        desktop_.messages.clear();
        test::SaveBesideOriginalOption(*form_)->setChecked(true);
        add(c.files);
        test::StartConvertingButton(*form_)->click();
        QString expected = kDone;
        if (!c.failed.isEmpty()) {
            // The message uses CR LF line breaks, with a blank line before and after the "These
            // files:" heading.
            expected += "\r\n\r\nThese files:\r\n";
            for (const QString& f : c.failed) expected += "\r\n" + path(f);
            expected +=
                "\r\n\r\ncould not be converted. Please open them and make sure they are really "
                "BMP files.";
        }
        EXPECT_EQ(desktop_.messages, QStringList{expected});
        EXPECT_TRUE(desktop_.errorReports.isEmpty());
        expectIdle();
    }
}

TEST_F(ConversionRun, AFailedSaveIsReportedAtLine150AndTheRunGoesOn) {
    add({"a.bmp", "unsaveable.bmp", "bad.bmp", "c.bmp"});
    test::SaveBesideOriginalOption(*form_)->setChecked(true);
    test::StartConvertingButton(*form_)->click();
    // Only the failed save produces an error report; the load failure of bad.bmp appears only in
    // the "Done." message. c.bmp, listed after both failures, is still converted.
    EXPECT_EQ(desktop_.errorReports,
              QStringList{ErrorReportText(QLatin1String(location::kStartConverting), 150,
                                          QStringLiteral("Cannot save the image. GDI+ Error:7"))});
    // Sorted by name, so unsaveable.bmp comes last even though it was listed second.
    EXPECT_EQ(convertedFiles(),
              (QStringList{path("a.bmp"), path("bad.bmp"), path("c.bmp"), path("unsaveable.bmp")}));
    // The file that did not load is listed as such, the one that could not be saved under a
    // sentence of its own, with its reason.
    ASSERT_EQ(desktop_.messages.size(), 1);
    EXPECT_TRUE(desktop_.messages[0].startsWith(kDone + "\r\n\r\nThese files:\r\n\r\n" +
                                                path("bad.bmp") + "\r\n\r\ncould not"));
    EXPECT_TRUE(desktop_.messages[0].endsWith("\r\n\r\nThese files could not be saved:\r\n" +
                                              path("unsaveable.bmp") + ": the disk is full"))
        << desktop_.messages[0].toStdString();
    expectIdle();
}

// A result never replaces a file of its own run: an input listed beside it, or the result of an
// entry before it. Such an entry is named in "Done." under a sentence of its own, with the
// files it would have replaced.
TEST_F(ConversionRun, AResultThatWouldReplaceAFileOfTheRunIsNamedInDone) {
    // Real pictures, so that the real writer runs. a.bmp's result would be a.jpg, which is itself
    // an input, and x.png's result would be x.jpg, which x.bmp produces earlier in the same run.
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("pair")));
    ASSERT_TRUE(test::GradientImage(8, 8).save(path("pair/a.bmp"), "BMP"));
    ASSERT_TRUE(test::GradientImage(8, 8).save(path("pair/a.jpg"), "JPEG"));
    ASSERT_TRUE(test::GradientImage(8, 8).save(path("pair/x.bmp"), "BMP"));
    ASSERT_TRUE(test::GradientImage(8, 8).save(path("pair/x.png"), "PNG"));
    const QByteArray original = test::ReadFileBytes(path("pair/a.jpg"));
    // The real writer replaces the recording converter, so no calls are recorded in this test.
    makeWindow(0, ConvertPicture);
    add({"pair/a.bmp", "pair/a.jpg", "pair/x.bmp", "pair/x.png"});
    test::SaveBesideOriginalOption(*form_)->setChecked(true);
    test::StartConvertingButton(*form_)->click();
    // a.jpg is itself the result of a.jpg: the writer refuses that, as it always has.
    EXPECT_EQ(desktop_.errorReports.size(), 1);
    // a.jpg is byte for byte what it was before the run.
    EXPECT_EQ(test::ReadFileBytes(path("pair/a.jpg")), original);
    // x.jpg was written from x.bmp, the earlier entry, and x.png was skipped.
    EXPECT_EQ(QImage(path("pair/x.jpg"), "JPEG").size(), QSize(8, 8));
    ASSERT_EQ(desktop_.messages.size(), 1);
    const QString sentence = QStringLiteral(
        "\r\n\r\nThese files were not converted, so as not to replace a file of this run:");
    // The refused entries are named in list order, a.bmp before x.png, each with the file it would
    // have replaced.
    EXPECT_TRUE(desktop_.messages[0].startsWith(
        kDone + sentence + "\r\n" + path("pair/a.bmp") + ": its result " + path("pair/a.jpg") +
        " would replace " + path("pair/a.jpg") + ", an input of this run\r\n" + path("pair/x.png") +
        ": its result " + path("pair/x.jpg") + " is already the result of " + path("pair/x.bmp") +
        " in this run"))
        << desktop_.messages[0].toStdString();
    expectIdle();
}

TEST_F(ConversionRun, DuringARunASecondPressDeleteAndClearListDoNothing) {
    add({"a.bmp", "b.bmp", "c.bmp"});
    test::SaveBesideOriginalOption(*form_)->setChecked(true);
    // Each value starts at -1, so a -1 after the run shows the action never ran.
    int pointerDuringRun = -1;
    qsizetype messagesDuringRun = -1;
    int entriesLeft = -1;
    // While a.bmp is held, a second press, a Delete on the third entry, a double click and Clear
    // List are all tried. The list must still hold 3 entries, and no message may appear.
    duringConversionOf(path("a.bmp"), [&] {
        pointerDuringRun = form_->mousePointer();
        test::StartConvertingButton(*form_)->click();
        messagesDuringRun = desktop_.messages.size();
        test::FileList(*form_)->setCurrentItem(test::FileList(*form_)->topLevelItem(2));
        test::ListEvents(*form_).listKeyPressed(Qt::Key_Delete, Qt::NoModifier);
        test::ListEvents(*form_).listDoubleClicked();
        test::ClearListButton(*form_)->click();
        entriesLeft = test::FileList(*form_)->Count();
    });
    test::StartConvertingButton(*form_)->click();
    // The window's pointer is 11 during the run; expectIdle checks that it is back to 0
    // afterwards.
    EXPECT_EQ(pointerDuringRun, 11);
    EXPECT_EQ(messagesDuringRun, 0);
    EXPECT_EQ(entriesLeft, 3);
    EXPECT_EQ(convertedFiles(), (QStringList{path("a.bmp"), path("b.bmp"), path("c.bmp")}));
    EXPECT_EQ(desktop_.messages, QStringList{kDone});
    EXPECT_TRUE(desktop_.errorReports.isEmpty());
    expectIdle();
}

TEST_F(ConversionRun, EntriesAndOptionsAreReadWhenTheRunTakesThem) {
    // One worker: entries 1 and 2 are taken when the run starts, the rest one by one.
    makeWindow(1, fakeConverter());
    add({"1.bmp", "2.bmp", "3.bmp", "4.bmp", "5.bmp", "6.bmp"});
    test::SaveBesideOriginalOption(*form_)->setChecked(true);
    // 1.bmp and 2.bmp were taken before the action, so they keep quality 85. The dragged 6.bmp and
    // the entries after it are taken later and get 50, while 7.bmp is beyond the run's bound of
    // six.
    duringConversionOf(path("1.bmp"), [&] {
        // Entry 6 dragged to position 3, the quality changed, a file added.
        QTreeWidget* list = test::FileList(*form_);
        // Moves the sixth entry (index 5) to the third place (index 2), giving 1, 2, 6, 3, 4, 5.
        list->insertTopLevelItem(2, list->takeTopLevelItem(5));
        test::QualitySlider(*form_)->setValue(50);
        test::FileList(*form_)->Append(path("7.bmp"));
    });
    test::StartConvertingButton(*form_)->click();
    const auto made = calls();
    QStringList order;
    std::vector<int> qualities;
    for (const Call& c : made) {
        order << c.input.section(u'/', -1);
        qualities.push_back(c.quality);
    }
    // The entry added during the run is beyond the run's bound.
    EXPECT_EQ(order, (QStringList{"1.bmp", "2.bmp", "6.bmp", "3.bmp", "4.bmp", "5.bmp"}));
    EXPECT_EQ(qualities, (std::vector<int>{85, 85, 50, 50, 50, 50}));
    EXPECT_EQ(desktop_.messages, QStringList{kDone});
    expectIdle();
}

TEST_F(ConversionRun, AnEntryDraggedIntoTheEntriesReadAheadIsConvertedOnce) {
    // One worker reads one entry ahead: while the first picture converts, the second is taken
    // already. Dragging the seventh entry to the second place must neither convert the second
    // twice nor leave the seventh out.
    Converter convert = [this](const QString& input, const QString& output, int quality) {
        // Records the call through a new recording lambda, which shares the fixture's state, and
        // then converts for real, so every output can be checked on disk.
        fakeConverter()(input, output, quality);
        return ConvertPicture(input, output, quality);
    };
    makeWindow(1, convert);
    // dragEntry needs the row rectangles of a shown window.
    showWindow();
    const QImage picture = test::GradientImage(32, 24);
    QStringList names;
    for (int i = 1; i <= 7; ++i) {
        names << QStringLiteral("%1.bmp").arg(i);
        ASSERT_TRUE(picture.save(path(names.last()), "BMP"));
    }
    add(names);
    test::SaveBesideOriginalOption(*form_)->setChecked(true);
    QStringList listDuringRun;
    duringConversionOf(path("1.bmp"), [&] {
        // Moving entry 7 to the second place gives 1, 7, 2, ... on screen. 2.bmp was already
        // taken, so the run goes on with 7.bmp and then 3.bmp, and each entry is converted once.
        dragEntry(7, 2);
        listDuringRun = test::FileList(*form_)->Texts();
    });
    test::StartConvertingButton(*form_)->click();

    EXPECT_EQ(listDuringRun,
              (QStringList{path("1.bmp"), path("7.bmp"), path("2.bmp"), path("3.bmp"),
                           path("4.bmp"), path("5.bmp"), path("6.bmp")}));
    // Taken in the list's order at the moment each was taken.
    EXPECT_EQ(inputs(), (QStringList{path("1.bmp"), path("2.bmp"), path("7.bmp"), path("3.bmp"),
                                     path("4.bmp"), path("5.bmp"), path("6.bmp")}));
    // A JPEG of the picture's size for each of the seven inputs shows that each entry was
    // converted.
    for (int i = 1; i <= 7; ++i) {
        const QString jpeg = path(QStringLiteral("%1.jpg").arg(i));
        EXPECT_EQ(QImage(jpeg, "JPEG").size(), picture.size()) << jpeg.toStdString();
    }
    EXPECT_EQ(desktop_.messages, QStringList{kDone});
    expectIdle();
}

TEST_F(ConversionRun, RandomDragsDuringARunConvertEveryEntryExactlyOnce) {
    // Repeats the test with 1, 2 and 3 workers, each with a new window and an empty record of
    // calls.
    for (int workers : {1, 2, 3}) {
        SCOPED_TRACE(workers);
        {
            std::lock_guard lock(mutex_);
            calls_.clear();
        }
        makeWindow(workers, fakeConverter());
        showWindow();
        QStringList names;
        for (int i = 1; i <= 30; ++i) names << QStringLiteral("%1.bmp").arg(i);
        add(names);
        test::SaveBesideOriginalOption(*form_)->setChecked(true);
        // A fixed seed for each worker count makes a failing sequence of drags repeat exactly.
        std::mt19937 random(20240611u + unsigned(workers));
        int added = 0;
        // At each conversion, up to three drags between random rows are made while that conversion
        // is held, so the drags land while entries are being taken.
        duringEveryConversion([&](const QString&) {
            const int count = test::FileList(*form_)->Count();
            std::uniform_int_distribution<int> position(1, count);
            for (int drags = std::uniform_int_distribution<int>(0, 3)(random); drags > 0; --drags) {
                dragEntry(position(random), position(random));
            }
            // An entry added during the run is beyond its bound.
            if (random() % 4 == 0) add({QStringLiteral("added%1.bmp").arg(++added)});
        });
        test::StartConvertingButton(*form_)->click();

        std::map<std::string, int> times;
        // Counts conversions by file name. The expected map has each of the 30 names exactly once,
        // so a duplicate, a missing name or an added file makes the maps differ.
        for (const QString& input : inputs()) ++times[input.section(u'/', -1).toStdString()];
        std::map<std::string, int> expected;
        for (const QString& name : names) expected[name.toStdString()] = 1;
        EXPECT_EQ(times, expected);
        // Makes sure at least one file was added during the run, so the run's bound was actually
        // tested.
        EXPECT_GT(added, 0);
        EXPECT_EQ(desktop_.messages, QStringList{kDone});
        expectIdle();
    }
}

// With the real writer, each save that fails shows the error report with the GDI+ status of its
// failure, the previous files stay as they were, and the other files convert.
TEST_F(ConversionRun, WithTheRealWriterEachFailedSaveReportsItsStatus) {
    // The real writer: each failure here comes from saving onto the disk, not from the file name.
    makeWindow(0, ConvertPicture);
    QDir root(dir_.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("In")));
    const QImage picture = test::GradientImage(64, 48);
    for (const char* name : {"In/a.bmp", "In/b.bmp", "In/c.png", "In/d.bmp"}) {
        ASSERT_TRUE(picture.save(path(QString::fromUtf8(name))));
    }
    // A folder where a.jpg should go: no one, root included, can save there.
    ASSERT_TRUE(root.mkpath(QStringLiteral("In/a.jpg/taken")));
    // A read-only b.jpg, which is not replaced.
    test::WriteFileBytes(path("In/b.jpg"), "previous");
    // Owner read-only, so the writer may not replace b.jpg.
    ASSERT_TRUE(QFile::setPermissions(path("In/b.jpg"), QFile::ReadOwner));
    // c.jpg is a link to the input itself, which is never written over.
    ASSERT_TRUE(QFile::link(path("In/c.png"), path("In/c.jpg")));
    add({"In/a.bmp", "In/b.bmp", "In/c.png", "In/d.bmp"});
    test::SaveBesideOriginalOption(*form_)->setChecked(true);
    test::StartConvertingButton(*form_)->click();

    // The expected report for a save that failed with `status`; all three come from the same
    // place.
    const auto report = [](int status) {
        return ErrorReportText(
            QLatin1String(location::kStartConverting), 150,
            QStringLiteral("Cannot save the image. GDI+ Error:") + QString::number(status));
    };
    // One report each for a.bmp, b.bmp and c.png, in list order, with statuses 2, 12 and 12. d.bmp
    // converts without a report.
    EXPECT_EQ(desktop_.errorReports, (QStringList{report(2), report(12), report(12)}));
    // "Done." names each file and why it could not be saved.
    EXPECT_EQ(
        desktop_.messages,
        QStringList{kDone + "\r\n\r\nThese files could not be saved:\r\n" + path("In/a.bmp") +
                    ": the output " + path("In/a.jpg") + " is a folder\r\n" + path("In/b.bmp") +
                    ": the output " + path("In/b.jpg") +
                    " is a file that may not be written: not replaced\r\n" + path("In/c.png") +
                    ": the output " + path("In/c.jpg") + " is the input itself"});
    // Nothing was written in place of the folder, b.jpg still holds its old bytes, c.png still
    // loads as a picture, and d.jpg was written.
    EXPECT_TRUE(QFileInfo(path("In/a.jpg")).isDir());
    EXPECT_EQ(test::ReadFileBytes(path("In/b.jpg")), "previous");
    EXPECT_EQ(QImage(path("In/c.png")).size(), picture.size());
    EXPECT_EQ(QImage(path("In/d.jpg"), "JPEG").size(), picture.size());
    expectIdle();
}

}  // namespace
}  // namespace fw
