#include "app/mainwindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QSlider>

#include "app/designlayout.h"
#include "app/desktop.h"
#include "app/errorreport.h"
#include "app/pointerfile.h"
#include "app/programicon.h"
#include "app/progressbar.h"
#include "app/startup.h"
#include "common/pathhelpers.h"
#include "common/settings.h"
#include "filelist/samples.h"
#include "platform/apperror.h"

namespace fw {

namespace {

constexpr int kClientWidthTwips = 8040;
constexpr int kClientHeightTwips = 8130;
// The file list's height on a screen too small for the design: a few entries under the header.
constexpr int kListMinimumHeightTwips = 900;
// The width of the list's column at start-up.
constexpr int kColumnWidthTwips = 7000;
// Room left on the screen for the title bar a window manager puts above the window (half an
// inch: the tallest in common use).
constexpr int kTitleBarTwips = 720;

// The lines of the start-up's steps in the error report.
constexpr int kLineSkin = 100;
constexpr int kLineHandPointer = 106;
constexpr int kLineMakerSiteAndSamples = 108;
constexpr int kLineQuality = 128;
constexpr int kLineOutputFolder = 136;
constexpr int kLineSaveToFolder = 138;
constexpr int kLineSaveBesideOriginal = 140;
// The line of "Help" in the error report.
constexpr int kLineOpenHelp = 100;
// The pointer a control asks for while the mouse moves over it.
constexpr const char* kHoverRole = "fennowayHoverPointer";

// The stored form of the window's size: "WIDTHxHEIGHT", then " maximized" when it was.
const QString kMaximized = QStringLiteral(" maximized");

QString WindowSizeText(QSize size, bool maximized) {
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()) +
           (maximized ? kMaximized : QString());
}

QFont ArialBold(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

}  // namespace

MainWindow::MainWindow(Desktop& desktop, const QString& programFolder, MainWindowConfig config,
                       QWidget* parent)
    : QWidget(parent),
      desktop_(desktop),
      programFolder_(programFolder),
      config_(std::move(config)) {
    createControls();
    connectHandlers();
    try {
        startUp();
    } catch (const Abandoned&) {
        // Closed during the start-up: nothing more to set up.
    }
    restoreWindowSize();
    // Keys typed before the first click go to the list, never into the output-folder box.
    fileList_->setFocus();
}

MainWindow::~MainWindow() = default;

QString MainWindow::qualityCaption(int quality) {
    return QStringLiteral("Output JPG image quality: %1%").arg(quality);
}

void MainWindow::createControls() {
    setFont(ArialBold(9));
    setMouseTracking(true);

    // The design's layout, in twips, is the window's natural size. The file list takes any
    // other height (and is the first to give way on a small screen); the controls that span
    // the window or a frame take any other width.
    auto* layout = new DesignLayout(*this, {kClientWidthTwips, kClientHeightTwips});
    windowLayout_ = layout;
    auto button = [](const char* name, const char* caption, QWidget* parent) {
        auto* b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setObjectName(QLatin1String(name));
        b->setFont(ArialBold(11.25));
        // Return presses a button that has the focus, as Space does.
        b->setAutoDefault(true);
        return b;
    };

    // Controls in creation order; a control inside a frame is placed in the frame's coordinates.
    saveOptionFrame_ = new QGroupBox(QStringLiteral("Save Option"), this);
    saveOptionFrame_->setObjectName(QStringLiteral("Frame5"));
    layout->place(saveOptionFrame_, {120, 5160, 7800, 1815}, Across::Stretch);
    auto* saveOptionLayout = new DesignLayout(*saveOptionFrame_, {7800, 1815});
    outputFolderFrame_ = new QGroupBox(saveOptionFrame_);
    outputFolderFrame_->setObjectName(QStringLiteral("Frame2"));
    outputFolderFrame_->setAccessibleName(QStringLiteral("Output folder"));
    // Three pixels lower than it was drawn once, so that the option above no longer covers
    // its top edge.
    saveOptionLayout->place(outputFolderFrame_, {480, 555, 6840, 795}, Across::Stretch);
    auto* outputFolderLayout = new DesignLayout(*outputFolderFrame_, {6840, 795});
    outputFolderEdit_ = new QLineEdit(outputFolderFrame_);
    outputFolderEdit_->setObjectName(QStringLiteral("Text1"));
    outputFolderEdit_->setAccessibleName(QStringLiteral("Output folder"));
    outputFolderLayout->place(outputFolderEdit_, {240, 270, 5670, 345}, Across::Stretch);
    browseOutputButton_ = button("PushButton7", "...", outputFolderFrame_);
    browseOutputButton_->setAccessibleName(QStringLiteral("Choose the output folder"));
    browseOutputButton_->setToolTip(QStringLiteral("Choose the output folder (Alt+B)"));
    outputFolderLayout->place(browseOutputButton_, {6000, 300, 600, 345}, Across::FollowRight);
    saveToFolderOption_ =
        new QRadioButton(QStringLiteral("Save results to this folder:"), saveOptionFrame_);
    saveToFolderOption_->setObjectName(QStringLiteral("Option1"));
    saveOptionLayout->place(saveToFolderOption_, {240, 300, 3615, 255}, Across::Fixed);
    saveToFolderOption_->setChecked(true);
    saveBesideOriginalOption_ = new QRadioButton(
        QStringLiteral("Save results in folder of original file"), saveOptionFrame_);
    saveBesideOriginalOption_->setObjectName(QStringLiteral("Option2"));
    saveOptionLayout->place(saveBesideOriginalOption_, {240, 1410, 3615, 255}, Across::Fixed);
    helpButton_ = button("PushButton4", "&Help", this);
    layout->place(helpButton_, {120, 120, 7800, 405}, Across::Stretch);
    pictureHolder_ = new QLabel(this);
    pictureHolder_->setObjectName(QStringLiteral("Creator"));
    layout->place(pictureHolder_, {2400, 0, 495, 435}, Across::Fixed);
    pictureHolder_->hide();
    fileList_ = new FileListView(this);
    fileList_->setObjectName(QStringLiteral("ListView1"));
    fileList_->setAccessibleName(QStringLiteral("File list"));
    layout->placeGrowing(fileList_, {120, 630, 7800, 2535}, Across::Stretch,
                         kListMinimumHeightTwips);
    fileList_->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
        "of window to reveal full names."));
    fileList_->setEvents(this);
    qualityFrame_ = new QGroupBox(QStringLiteral("JPG Image Quality"), this);
    qualityFrame_->setObjectName(QStringLiteral("Frame1"));
    layout->place(qualityFrame_, {120, 4210, 7800, 885}, Across::Stretch);
    auto* qualityLayout = new DesignLayout(*qualityFrame_, {7800, 885});
    qualitySlider_ = new QSlider(Qt::Horizontal, qualityFrame_);
    qualitySlider_->setObjectName(QStringLiteral("Slider1"));
    qualityLayout->place(qualitySlider_, {120, 240, 7560, 540}, Across::Stretch);
    qualitySlider_->setRange(setting::kQuality.minimum, setting::kQuality.maximum);
    qualitySlider_->setSingleStep(1);
    qualitySlider_->setPageStep(5);
    qualitySlider_->setValue(kDefaultQuality);
    progressBar_ = new ProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar_->setCaption(QStringLiteral("Progress Bar"));
    layout->place(progressBar_, {120, 7610, 7800, 405}, Across::Stretch);
    addFilesButton_ = button("PushButton1", "&Add BMP File(s)", this);
    layout->place(addFilesButton_, {120, 3250, 3840, 405}, Across::LeftHalf);
    addFolderButton_ = button("PushButton3", "Add All File(s) In &Folder", this);
    layout->place(addFolderButton_, {4080, 3250, 3840, 405}, Across::RightHalf);
    startConvertingButton_ = button("PushButton2", "&Start Converting", this);
    layout->place(startConvertingButton_, {120, 7090, 7800, 405}, Across::Stretch);
    clearListButton_ = button("PushButton5", "&Clear List", this);
    layout->place(clearListButton_, {120, 3760, 3840, 405}, Across::LeftHalf);
    loadSamplesButton_ = button("PushButton6", "&Load Sample/Example Files", this);
    layout->place(loadSamplesButton_, {4080, 3760, 3840, 405}, Across::RightHalf);

    setMinimumSize(layout->minimumSize());
    resize(layout->naturalSize());
    layout->apply();

    // Frames and option buttons have a white background.
    for (QWidget* w :
         {static_cast<QWidget*>(saveOptionFrame_), static_cast<QWidget*>(outputFolderFrame_),
          static_cast<QWidget*>(qualityFrame_), static_cast<QWidget*>(saveToFolderOption_),
          static_cast<QWidget*>(saveBesideOriginalOption_)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, Qt::white);
        w->setPalette(p);
        w->setAutoFillBackground(true);
    }

    // The keyboard goes through the controls as the eye does, from the top down.
    const QList<QWidget*> tabOrder = {helpButton_,
                                      fileList_,
                                      addFilesButton_,
                                      addFolderButton_,
                                      clearListButton_,
                                      loadSamplesButton_,
                                      qualitySlider_,
                                      saveToFolderOption_,
                                      outputFolderEdit_,
                                      browseOutputButton_,
                                      saveBesideOriginalOption_,
                                      startConvertingButton_};
    for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Hover feedback: the hand over push buttons, the default pointer over the frames, option
    // buttons and the output-folder box.
    for (QWidget* w : std::initializer_list<QWidget*>{
             addFilesButton_, startConvertingButton_, addFolderButton_, helpButton_,
             clearListButton_, loadSamplesButton_, browseOutputButton_}) {
        w->setProperty(kHoverRole, int(kCustom));
    }
    for (QWidget* w : std::initializer_list<QWidget*>{
             qualityFrame_, outputFolderFrame_, saveOptionFrame_, saveToFolderOption_,
             saveBesideOriginalOption_, outputFolderEdit_}) {
        w->setProperty(kHoverRole, int(kDefault));
    }
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->property(kHoverRole).isValid()) {
            w->setMouseTracking(true);
            w->installEventFilter(this);
        }
    }
}

template <class Handler>
void MainWindow::dispatch(Handler handler) {
    try {
        (this->*handler)();
    } catch (const Abandoned&) {
        // The window was closed while the handler waited in a long loop.
    } catch (...) {
        if (startingUp_) {
            triggeredFailure_ = std::current_exception();
        } else {
            desktop_.message(CurrentError().description());
        }
    }
}

void MainWindow::raiseTriggeredFailure() {
    if (!triggeredFailure_) return;
    std::exception_ptr failure;
    std::swap(failure, triggeredFailure_);
    std::rethrow_exception(failure);
}

void MainWindow::tellSettingsNotSaved(const SettingsNotSaved& notSaved) {
    if (toldSettingsNotSaved_) return;
    toldSettingsNotSaved_ = true;
    desktop_.message(QStringLiteral("The settings cannot be saved in ") + notSaved.filePath() +
                     QStringLiteral(": ") + notSaved.reason() + QStringLiteral(".\r\r") +
                     QStringLiteral("Fennoway goes on working, but what you choose now will be "
                                    "forgotten when it ends."));
}

void MainWindow::connectHandlers() {
    auto onClick = [this](QPushButton* b, void (MainWindow::*handler)()) {
        connect(b, &QPushButton::clicked, this, [this, handler] { dispatch(handler); });
    };
    onClick(addFilesButton_, &MainWindow::addFiles);
    onClick(startConvertingButton_, &MainWindow::startConverting);
    onClick(addFolderButton_, &MainWindow::addFolder);
    onClick(helpButton_, &MainWindow::openHelp);
    onClick(clearListButton_, &MainWindow::clearList);
    onClick(loadSamplesButton_, &MainWindow::loadSamples);
    onClick(browseOutputButton_, &MainWindow::browseOutputFolder);
    // Keys of their own besides the buttons' Alt+letter: F1 for Help, Ctrl+O to add files,
    // Ctrl+Q to close the window, and Alt+B for "..." (whose caption has no letter to mark).
    auto onKeys = [this](const QKeySequence& keys, auto action) {
        connect(new QShortcut(keys, this), &QShortcut::activated, this, action);
    };
    onKeys(QKeySequence(Qt::Key_F1), [this] { helpButton_->click(); });
    onKeys(QKeySequence(Qt::CTRL | Qt::Key_O), [this] { addFilesButton_->click(); });
    onKeys(QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { close(); });
    browseOutputButton_->setShortcut(QKeySequence(Qt::ALT | Qt::Key_B));
    connect(saveToFolderOption_, &QRadioButton::clicked, this,
            [this] { dispatch(&MainWindow::storeOutputOption); });
    connect(saveBesideOriginalOption_, &QRadioButton::clicked, this,
            [this] { dispatch(&MainWindow::storeOutputOption); });
    connect(outputFolderEdit_, &QLineEdit::textChanged, this,
            [this] { dispatch(&MainWindow::outputFolderChanged); });
    connect(qualitySlider_, &QSlider::valueChanged, this,
            [this] { dispatch(&MainWindow::qualityChanged); });
    connect(qualitySlider_, &QSlider::sliderReleased, this,
            [this] { dispatch(&MainWindow::qualityReleased); });
    dragScroll_.setSingleShot(true);
    connect(&dragScroll_, &QTimer::timeout, this, &MainWindow::scrollWhileHeld);
}

void MainWindow::startUp() {
    startingUp_ = true;
    struct EndOfStartUp {
        MainWindow* window;
        ~EndOfStartUp() {
            window->startingUp_ = false;
            window->triggeredFailure_ = nullptr;
        }
    } endOfStartUp{this};
    GuardedHandler guard(desktop_, location::kStartUp);
    guard.step(kLineSkin, [&] { ApplySkin(*this, programFolder_); });
    setWindowTitle(QStringLiteral("Fennoway"));
    setWindowIcon(ProgramIcon());
    SetApplicationTitle();
    const QString handPath = programFolder_ + QStringLiteral("/HAND-M.CUR");
    if (FileExists(handPath)) {
        guard.step(kLineHandPointer, [&] { customPointer_ = LoadCursorFile(handPath); });
    }
    guard.step(kLineMakerSiteAndSamples, [&] {
        MaybeOpenMakerSite(desktop_, config_.makerHost);
        if (Read(setting::kSampleRecord).isEmpty()) {
            try {
                SaveSampleList(programFolder_, [this] { yieldUnlessClosed(); });
            } catch (const SettingsNotSaved& notSaved) {
                tellSettingsNotSaved(notSaved);
            }
        }
    });
    guard.step(kLineQuality, [&] {
        qualitySlider_->setValue(ReadWholeNumber(setting::kQuality));
        raiseTriggeredFailure();
    });
    qualityFrame_->setTitle(qualityCaption(qualitySlider_->value()));
    fileList_->setHeaderLabels({QStringLiteral("BMP File(s)")});
    fileList_->setColumnWidth(0, TwipsToPixels(*this, kColumnWidthTwips));
    guard.step(kLineOutputFolder, [&] {
        outputFolderEdit_->setText(Read(setting::kOutputFolder));
        raiseTriggeredFailure();
    });
    guard.step(kLineSaveToFolder, [&] {
        setOptionValue(saveToFolderOption_, ReadTruthValue(setting::kSaveToFolder));
    });
    guard.step(kLineSaveBesideOriginal, [&] {
        setOptionValue(saveBesideOriginalOption_, ReadTruthValue(setting::kSaveBesideOriginal));
    });
    outputFolderFrame_->setEnabled(saveToFolderOption_->isChecked());
}

void MainWindow::setOptionValue(QRadioButton* option, bool selected) {
    if (selected) {
        option->setChecked(true);
        storeOutputOption();
    } else if (option->isChecked()) {
        // An exclusive group refuses to clear its selected button; a stored "False" must.
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
}

void MainWindow::yieldUnlessClosed() {
    QCoreApplication::processEvents();
    if (closed_) throw Abandoned();
}

void MainWindow::restoreWindowSize() {
    static const QRegularExpression stored(
        QStringLiteral("^(\\d{1,5})x(\\d{1,5})(%1)?$").arg(kMaximized));
    const QRegularExpressionMatch match = stored.match(Read(setting::kWindowSize));
    // A text that is not a size (written by hand, say) counts as none.
    QSize size = match.hasMatch() ? QSize(match.captured(1).toInt(), match.captured(2).toInt())
                                  : windowLayout_->naturalSize();
    // Never larger than the free part of the screen, less the title bar that the window
    // manager adds; never smaller than the layout can go.
    if (const QScreen* place = screen()) {
        size = size.boundedTo(place->availableGeometry().size() -
                              QSize(0, TwipsToPixels(*this, kTitleBarTwips)));
    }
    resize(size.expandedTo(minimumSize()));
    windowLayout_->apply();
    if (match.hasMatch() && match.hasCaptured(3)) setWindowState(Qt::WindowMaximized);
}

void MainWindow::storeWindowSize() {
    const bool maximized = isMaximized();
    const QSize size =
        maximized && normalGeometry().isValid() ? normalGeometry().size() : this->size();
    const QString text = WindowSizeText(size, maximized);
    if (text == Read(setting::kWindowSize)) return;
    try {
        Write(setting::kWindowSize, text);
    } catch (const SettingsNotSaved&) {
        // The window is going: there is no one to tell, and nothing else to lose.
    }
}

void MainWindow::closeEvent(QCloseEvent* event) {
    closed_ = true;
    // A window that was never shown has no size of the user's to keep.
    if (isVisible()) storeWindowSize();
    QWidget::closeEvent(event);
}

void MainWindow::setMousePointer(int pointer) {
    mousePointer_ = pointer;
    switch (pointer) {
        case kArrow:
            setCursor(Qt::ArrowCursor);
            break;
        case kBusy:
            setCursor(Qt::WaitCursor);
            break;
        case kCustom:
            setCursor(customPointer_);
            break;
        default:
            unsetCursor();
            break;
    }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        pointerFollowsMouse(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::mouseMoveEvent(QMouseEvent* event) {
    pointerFollowsMouse(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void MainWindow::pointerFollowsMouse(QPoint globalPos) {
    if (mousePointer_ == kBusy) return;
    // A move reaches the filter once for the control under the mouse and again for each
    // parent it propagates to; the rule always looks at the control actually under the mouse.
    QWidget* under = childAt(mapFromGlobal(globalPos));
    if (!under) {
        setMousePointer(kDefault);
    } else if (under->property(kHoverRole).isValid()) {
        // A control that cannot be used (the browse button while the results go beside the
        // originals) offers no hand.
        setMousePointer(under->isEnabled() ? under->property(kHoverRole).toInt() : int(kDefault));
    }
}

void MainWindow::openHelp() {
    GuardedHandler guard(desktop_, location::kHelp);
    guard.step(kLineOpenHelp,
               [&] { desktop_.openUrl(HelpPage(config_.makerHost, programFolder_)); });
}

}  // namespace fw
