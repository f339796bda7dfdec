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
#include <QSlider>
#include <cmath>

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
// The pointer a control asks for while the mouse moves over it.
constexpr const char* kHoverRole = "fennowayHoverPointer";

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
    // Keys typed before the first click go to the list, never into the output-folder box.
    fileList_->setFocus();
}

MainWindow::~MainWindow() = default;

int MainWindow::px(int twips) const {
    return static_cast<int>(std::lround(twips * logicalDpiY() / 1440.0));
}

QString MainWindow::qualityCaption(int quality) {
    return QStringLiteral("Output JPG image quality: %1%").arg(quality);
}

void MainWindow::createControls() {
    setFont(ArialBold(9));
    setFixedSize(px(kClientWidthTwips), px(kClientHeightTwips));
    setMouseTracking(true);

    auto place = [this](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    auto button = [&](QWidget* parent, const char* name, const char* caption, int left, int top,
                      int width, int height) {
        auto* b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setObjectName(QLatin1String(name));
        b->setFont(ArialBold(11.25));
        place(b, left, top, width, height);
        return b;
    };

    // Controls in creation order; a control inside a frame is placed in the frame's coordinates.
    saveOptionFrame_ = new QGroupBox(QStringLiteral("Save Option"), this);
    saveOptionFrame_->setObjectName(QStringLiteral("Frame5"));
    place(saveOptionFrame_, 120, 5160, 7800, 1815);
    outputFolderFrame_ = new QGroupBox(saveOptionFrame_);
    outputFolderFrame_->setObjectName(QStringLiteral("Frame2"));
    place(outputFolderFrame_, 480, 510, 6840, 795);
    outputFolderEdit_ = new QLineEdit(outputFolderFrame_);
    outputFolderEdit_->setObjectName(QStringLiteral("Text1"));
    place(outputFolderEdit_, 240, 270, 5670, 345);
    browseOutputButton_ = button(outputFolderFrame_, "PushButton7", "...", 6000, 300, 600, 345);
    saveToFolderOption_ =
        new QRadioButton(QStringLiteral("Save results to this folder:"), saveOptionFrame_);
    saveToFolderOption_->setObjectName(QStringLiteral("Option1"));
    place(saveToFolderOption_, 240, 300, 3615, 255);
    saveToFolderOption_->setChecked(true);
    saveBesideOriginalOption_ = new QRadioButton(
        QStringLiteral("Save results in folder of original file"), saveOptionFrame_);
    saveBesideOriginalOption_->setObjectName(QStringLiteral("Option2"));
    place(saveBesideOriginalOption_, 240, 1410, 3615, 255);
    helpButton_ = button(this, "PushButton4", "Help", 120, 120, 7800, 405);
    pictureHolder_ = new QLabel(this);
    pictureHolder_->setObjectName(QStringLiteral("Creator"));
    place(pictureHolder_, 2400, 0, 495, 435);
    pictureHolder_->hide();
    fileList_ = new FileListView(this);
    fileList_->setObjectName(QStringLiteral("ListView1"));
    place(fileList_, 120, 630, 7800, 2535);
    fileList_->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
        "of window to reveal full names."));
    fileList_->setEvents(this);
    qualityFrame_ = new QGroupBox(QStringLiteral("JPG Image Quality"), this);
    qualityFrame_->setObjectName(QStringLiteral("Frame1"));
    place(qualityFrame_, 120, 4210, 7800, 885);
    qualitySlider_ = new QSlider(Qt::Horizontal, qualityFrame_);
    qualitySlider_->setObjectName(QStringLiteral("Slider1"));
    place(qualitySlider_, 120, 240, 7560, 540);
    qualitySlider_->setRange(setting::kQuality.minimum, setting::kQuality.maximum);
    qualitySlider_->setSingleStep(1);
    qualitySlider_->setPageStep(5);
    qualitySlider_->setValue(kDefaultQuality);
    progressBar_ = new ProgressBar(this);
    progressBar_->setObjectName(QStringLiteral("ProgressBar1"));
    progressBar_->setCaption(QStringLiteral("Progress Bar"));
    place(progressBar_, 120, 7610, 7800, 405);
    addFilesButton_ = button(this, "PushButton1", "Add BMP File(s)", 120, 3250, 3840, 405);
    addFolderButton_ =
        button(this, "PushButton3", "Add All File(s) In Folder", 4080, 3250, 3840, 405);
    startConvertingButton_ = button(this, "PushButton2", "Start Converting", 120, 7090, 7800, 405);
    clearListButton_ = button(this, "PushButton5", "Clear List", 120, 3760, 3840, 405);
    loadSamplesButton_ =
        button(this, "PushButton6", "Load Sample/Example Files", 4080, 3760, 3840, 405);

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

    // Keyboard order follows the controls' tab indexes.
    const QList<QWidget*> tabOrder = {
        fileList_,           qualitySlider_,         addFilesButton_,
        addFolderButton_,    startConvertingButton_, helpButton_,
        clearListButton_,    loadSamplesButton_,     saveBesideOriginalOption_,
        saveToFolderOption_, outputFolderEdit_,      browseOutputButton_};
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
    guard.step(100, [&] { ApplySkin(*this, programFolder_); });
    guard.step(102, [&] {
        setWindowTitle(QStringLiteral("Fennoway"));
        setWindowIcon(ProgramIcon());
        SetApplicationTitle();
    });
    const QString handPath = programFolder_ + QStringLiteral("/HAND-M.CUR");
    bool handPresent = false;
    guard.step(104, [&] { handPresent = FileExists(handPath); });
    if (handPresent) {
        guard.step(106, [&] { customPointer_ = LoadCursorFile(handPath); });
    }
    guard.step(108, [&] {
        MaybeOpenMakerSite(desktop_, config_.makerHost);
        if (Read(setting::kSampleRecord).isEmpty()) {
            try {
                SaveSampleList(programFolder_, [this] { yieldUnlessClosed(); });
            } catch (const SettingsNotSaved& notSaved) {
                tellSettingsNotSaved(notSaved);
            }
        }
    });
    guard.step(128, [&] {
        qualitySlider_->setValue(ReadWholeNumber(setting::kQuality));
        raiseTriggeredFailure();
    });
    guard.step(130, [&] { qualityFrame_->setTitle(qualityCaption(qualitySlider_->value())); });
    guard.step(132, [&] { fileList_->setHeaderLabels({QStringLiteral("BMP File(s)")}); });
    guard.step(134, [&] { fileList_->setColumnWidth(0, px(7000)); });
    guard.step(136, [&] {
        outputFolderEdit_->setText(Read(setting::kOutputFolder));
        raiseTriggeredFailure();
    });
    guard.step(
        138, [&] { setOptionValue(saveToFolderOption_, ReadTruthValue(setting::kSaveToFolder)); });
    guard.step(140, [&] {
        setOptionValue(saveBesideOriginalOption_, ReadTruthValue(setting::kSaveBesideOriginal));
    });
    bool option1 = false;
    guard.step(142, [&] { option1 = saveToFolderOption_->isChecked(); });
    if (option1) {
        guard.step(144, [&] { outputFolderFrame_->setEnabled(true); });
    } else {
        guard.step(146, [&] { outputFolderFrame_->setEnabled(false); });
    }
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

void MainWindow::closeEvent(QCloseEvent* event) {
    closed_ = true;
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
    guard.step(100, [&] { desktop_.openUrl(HelpPage(config_.makerHost, programFolder_)); });
}

}  // namespace fw
