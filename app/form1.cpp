/*
 * Builds the main window from fixed twip positions, wires each control's signal to its handler
 * through dispatch, and restores the stored settings in Form_Load. The constructor's order
 * matters: handlers are connected before Form_Load runs, so the slider value and output folder
 * that Form_Load restores emit valueChanged and textChanged and reach Slider1_Change and
 * Text1_Change. The window's pointer lives in mousePointer_ and customPointer_; an event filter on
 * the marked controls and the window's own mouseMoveEvent both feed pointerFollowsMouse, which
 * picks the pointer from the control under the mouse.
 */
#include "app/form1.h"

#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <cmath>

#include "app/errorreport.h"
#include "app/programicon.h"
#include "app/progressbar.h"
#include "app/settings.h"
#include "common/apperror.h"
#include "common/pathhelpers.h"
#include "common/startup.h"
#include "filelist/samples.h"
#include "platform/desktop.h"

namespace fw {

namespace {

// The window's client size in twips; at 96 dpi, px turns 8040 into 536 and 8130 into 542 pixels.
constexpr int kClientWidthTwips = 8040;
constexpr int kClientHeightTwips = 8130;
// The pointer a control asks for while the mouse moves over it.
constexpr const char* kHoverRole = "fennowayHoverPointer";

// The window uses 9 points and the push buttons use 11.25 points, both bold.
QFont ArialBold(double points) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(true);
    return font;
}

}  // namespace

Form1::Form1(Desktop& desktop, const QString& programFolder, QWidget* parent)
    : QWidget(parent), desktop_(desktop), programFolder_(programFolder) {
    createControls();
    connectHandlers();
    Form_Load();
}

Form1::~Form1() = default;

// There are 1440 twips to an inch, so at 96 dpi 7800 twips gives 7800 * 96 / 1440 = 520 pixels;
// lround rounds a half away from zero.
int Form1::px(int twips) const {
    return static_cast<int>(std::lround(twips * logicalDpiY() / 1440.0));
}

// For example, 85 gives "Output JPG image quality: 85%".
QString Form1::QualityCaption(int quality) {
    return QStringLiteral("Output JPG image quality: %1%").arg(quality);
}

void Form1::createControls() {
    setFont(ArialBold(9));
    // Mouse tracking lets mouseMoveEvent run with no button held, so the pointer can follow the
    // mouse over the window's bare surface.
    setFixedSize(px(kClientWidthTwips), px(kClientHeightTwips));
    setMouseTracking(true);

    auto place = [this](QWidget* w, int left, int top, int width, int height) {
        w->setGeometry(px(left), px(top), px(width), px(height));
    };
    // The parent decides the coordinate system: PushButton7 is made in Frame2, so its 6000 and 300
    // twips are measured from Frame2's corner.
    auto button = [&](QWidget* parent, const char* name, const char* caption, int left, int top,
                      int width, int height) {
        auto* b = new QPushButton(QString::fromLatin1(caption), parent);
        b->setObjectName(QLatin1String(name));
        b->setFont(ArialBold(11.25));
        place(b, left, top, width, height);
        return b;
    };

    // Controls in creation order; a control inside a frame is placed in the frame's coordinates.
    Frame5 = new QGroupBox(QStringLiteral("Save Option"), this);
    Frame5->setObjectName(QStringLiteral("Frame5"));
    place(Frame5, 120, 5160, 7800, 1815);
    Frame2 = new QGroupBox(Frame5);
    Frame2->setObjectName(QStringLiteral("Frame2"));
    place(Frame2, 480, 510, 6840, 795);
    Text1 = new QLineEdit(Frame2);
    Text1->setObjectName(QStringLiteral("Text1"));
    place(Text1, 240, 270, 5670, 345);
    PushButton7 = button(Frame2, "PushButton7", "...", 6000, 300, 600, 345);
    Option1 = new QRadioButton(QStringLiteral("Save results to this folder:"), Frame5);
    Option1->setObjectName(QStringLiteral("Option1"));
    place(Option1, 240, 300, 3615, 255);
    // Option1 and Option2 share the parent Frame5, so they are auto-exclusive; Option1 starts
    // selected until Form_Load applies the stored values.
    Option1->setChecked(true);
    Option2 = new QRadioButton(QStringLiteral("Save results in folder of original file"), Frame5);
    Option2->setObjectName(QStringLiteral("Option2"));
    place(Option2, 240, 1410, 3615, 255);
    PushButton4 = button(this, "PushButton4", "Help", 120, 120, 7800, 405);
    Creator = new QLabel(this);
    Creator->setObjectName(QStringLiteral("Creator"));
    place(Creator, 2400, 0, 495, 435);
    Creator->hide();
    ListView1 = new FileListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    place(ListView1, 120, 630, 7800, 2535);
    ListView1->setToolTip(QStringLiteral(
        "Drag and drop files here. Double-click item to remove it. Move | line to right and out "
        "of window to reveal full names."));
    // The window is the list's ListViewEvents receiver.
    ListView1->setEvents(this);
    Frame1 = new QGroupBox(QStringLiteral("JPG Image Quality"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    place(Frame1, 120, 4210, 7800, 885);
    Slider1 = new QSlider(Qt::Horizontal, Frame1);
    Slider1->setObjectName(QStringLiteral("Slider1"));
    place(Slider1, 120, 240, 7560, 540);
    Slider1->setRange(0, 100);
    Slider1->setSingleStep(1);
    Slider1->setPageStep(5);
    // 85 is kept when the stored quality is rejected in Form_Load.
    Slider1->setValue(85);
    ProgressBar1 = new ProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setCaption(QStringLiteral("Progress Bar"));
    place(ProgressBar1, 120, 7610, 7800, 405);
    PushButton1 = button(this, "PushButton1", "Add BMP File(s)", 120, 3250, 3840, 405);
    PushButton3 = button(this, "PushButton3", "Add All File(s) In Folder", 4080, 3250, 3840, 405);
    PushButton2 = button(this, "PushButton2", "Start Converting", 120, 7090, 7800, 405);
    PushButton5 = button(this, "PushButton5", "Clear List", 120, 3760, 3840, 405);
    PushButton6 = button(this, "PushButton6", "Load Sample/Example Files", 4080, 3760, 3840, 405);

    // Frames and option buttons have a white background.
    for (QWidget* w : {static_cast<QWidget*>(Frame5), static_cast<QWidget*>(Frame2),
                       static_cast<QWidget*>(Frame1), static_cast<QWidget*>(Option1),
                       static_cast<QWidget*>(Option2)}) {
        QPalette p = w->palette();
        p.setColor(QPalette::Window, Qt::white);
        w->setPalette(p);
        // Without autoFillBackground, the palette's Window colour is not painted behind the
        // widget.
        w->setAutoFillBackground(true);
    }

    // Keyboard order follows the controls' tab indexes.
    const QList<QWidget*> tabOrder = {ListView1,   Slider1,     PushButton1, PushButton3,
                                      PushButton2, PushButton4, PushButton5, PushButton6,
                                      Option2,     Option1,     Text1,       PushButton7};
    // This chains neighbouring pairs: 12 widgets give 11 setTabOrder calls.
    for (qsizetype i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Hover feedback: the hand over push buttons, the default pointer over the frames, option
    // buttons and the output-folder box.
    for (QWidget* w :
         std::initializer_list<QWidget*>{PushButton1, PushButton2, PushButton3, PushButton4,
                                         PushButton5, PushButton6, PushButton7}) {
        // kCustom shows customPointer_, which is the pointing hand unless Form_Load loaded
        // HAND-M.CUR.
        w->setProperty(kHoverRole, int(kCustom));
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{Frame1, Frame2, Frame5, Option1, Option2, Text1}) {
        w->setProperty(kHoverRole, int(kDefault));
    }
    // findChildren searches recursively, so controls inside frames are found too; only controls
    // carrying the hover property get tracking and this window as their event filter.
    for (QWidget* w : findChildren<QWidget*>()) {
        if (w->property(kHoverRole).isValid()) {
            w->setMouseTracking(true);
            w->installEventFilter(this);
        }
    }
}

// Only AppError and std::exception are caught, and AppError is tried first. An AppError shows its
// description; any other std::exception shows what() decoded as local 8-bit text.
template <class Handler>
void Form1::dispatch(Handler handler) {
    try {
        (this->*handler)();
    } catch (const AppError& e) {
        desktop_.message(e.description());
    } catch (const std::exception& e) {
        desktop_.message(QString::fromLocal8Bit(e.what()));
    }
}

void Form1::connectHandlers() {
    auto onClick = [this](QPushButton* b, void (Form1::*handler)()) {
        // With this as the context, the connection ends when the window is destroyed; the member
        // pointer is captured by value.
        connect(b, &QPushButton::clicked, this, [this, handler] { dispatch(handler); });
    };
    onClick(PushButton1, &Form1::PushButton1_Click);
    onClick(PushButton2, &Form1::PushButton2_Click);
    onClick(PushButton3, &Form1::PushButton3_Click);
    onClick(PushButton4, &Form1::PushButton4_Click);
    onClick(PushButton5, &Form1::PushButton5_Click);
    onClick(PushButton6, &Form1::PushButton6_Click);
    onClick(PushButton7, &Form1::PushButton7_Click);
    connect(Option1, &QRadioButton::clicked, this, [this] { dispatch(&Form1::Option1_Click); });
    connect(Option2, &QRadioButton::clicked, this, [this] { dispatch(&Form1::Option2_Click); });
    // textChanged is also emitted by setText, so Form_Load's restore of the output folder runs
    // Text1_Change.
    connect(Text1, &QLineEdit::textChanged, this, [this] { dispatch(&Form1::Text1_Change); });
    connect(Slider1, &QSlider::valueChanged, this, [this] { dispatch(&Form1::Slider1_Change); });
}

void Form1::Form_Load() {
    GuardedHandler guard(desktop_, location::kFormLoad);
    // Each step's number is the line it reports under in the error report.
    guard.step(100, [&] { ApplySkin(*this, programFolder_); });
    guard.step(102, [&] {
        setWindowTitle(QStringLiteral("Fennoway"));
        setWindowIcon(ProgramIcon());
        SetApplicationTitle();
    });
    const QString handPath = programFolder_ + QStringLiteral("/HAND-M.CUR");
    bool handPresent = false;
    guard.step(104, [&] { handPresent = FileExists(handPath); });
    // The custom pointer changes only when the file exists and loads as a picture; on a null
    // pixmap, customPointer_ stays the pointing hand.
    if (handPresent) {
        guard.step(106, [&] {
            const QPixmap hand(handPath);
            if (hand.isNull()) throw AppError::invalidPicture();
            customPointer_ = QCursor(hand);
        });
    }
    guard.step(108, [&] {
        MaybeOpenMakerSite(desktop_);
        // The sample list is written only while the Snapshot setting is empty.
        if (ReadSetting(QStringLiteral("Snapshot"), QString()).isEmpty()) {
            SaveSampleList(programFolder_);
        }
    });
    guard.step(128, [&] {
        const int quality =
            ToWholeNumber(ReadSetting(QStringLiteral("Slider1"), QStringLiteral("85")));
        // A stored value outside 0..100, for example "150", throws before setValue, so the slider
        // keeps 85 and the caption below shows 85.
        if (quality < Slider1->minimum() || quality > Slider1->maximum()) {
            throw AppError::invalidPropertyValue();
        }
        Slider1->setValue(quality);
    });
    guard.step(130, [&] { Frame1->setTitle(QualityCaption(Slider1->value())); });
    guard.step(132, [&] { ListView1->setHeaderLabels({QStringLiteral("BMP File(s)")}); });
    guard.step(134, [&] { ListView1->setColumnWidth(0, px(7000)); });
    guard.step(136, [&] {
        Text1->setText(ReadSetting(QStringLiteral("Output Folder"), GetDesktopFolder()));
    });
    // The stored values are applied Option1 first. If both are true, Option2 is selected last and
    // exclusivity clears Option1. If both are false, Option1 is cleared and neither option is
    // selected, so Frame2 is disabled by step 146.
    guard.step(138, [&] {
        setOptionValue(Option1,
                       ToTruthValue(ReadSetting(QStringLiteral("Option1"), QStringLiteral("1"))));
    });
    guard.step(140, [&] {
        setOptionValue(Option2,
                       ToTruthValue(ReadSetting(QStringLiteral("Option2"), QStringLiteral("0"))));
    });
    bool option1 = false;
    guard.step(142, [&] { option1 = Option1->isChecked(); });
    if (option1) {
        guard.step(144, [&] { Frame2->setEnabled(true); });
    } else {
        guard.step(146, [&] { Frame2->setEnabled(false); });
    }
}

// setChecked does not emit clicked, so the click handler is called directly here.
void Form1::setOptionValue(QRadioButton* option, bool selected) {
    if (selected) {
        option->setChecked(true);
        if (option == Option1) {
            Option1_Click();
        } else {
            Option2_Click();
        }
    } else if (option->isChecked()) {
        // An exclusive group refuses to clear its selected button; a stored "False" must.
        option->setAutoExclusive(false);
        option->setChecked(false);
        option->setAutoExclusive(true);
    }
}

void Form1::setMousePointer(int pointer) {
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
        // kDefault and any unlisted value unset the cursor, so the window inherits its parent's
        // pointer.
        default:
            unsetCursor();
            break;
    }
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseMove) {
        pointerFollowsMouse(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
    }
    // The filter only observes: it returns the base result and never takes the event from the
    // control.
    return QWidget::eventFilter(watched, event);
}

void Form1::mouseMoveEvent(QMouseEvent* event) {
    pointerFollowsMouse(event->globalPosition().toPoint());
    QWidget::mouseMoveEvent(event);
}

void Form1::pointerFollowsMouse(QPoint globalPos) {
    // While busy, mouse moves leave the wait pointer alone until setMousePointer changes it.
    if (mousePointer_ == kBusy) return;
    // A move reaches the filter once for the control under the mouse and again for each
    // parent it propagates to; the rule always looks at the control actually under the mouse.
    QWidget* under = childAt(mapFromGlobal(globalPos));
    // childAt returns the deepest child, or null over the window's bare surface, which gets the
    // default pointer. A control without the hover property, such as the list or the slider,
    // leaves the pointer unchanged.
    if (!under) {
        setMousePointer(kDefault);
    } else if (under->property(kHoverRole).isValid()) {
        setMousePointer(under->property(kHoverRole).toInt());
    }
}

void Form1::PushButton4_Click() {
    GuardedHandler guard(desktop_, location::kHelp);
    // The help page opens through the desktop, under step 100 of the help location.
    guard.step(100, [&] { desktop_.openUrl(QUrl(MakerHelpPage())); });
}

}  // namespace fw
