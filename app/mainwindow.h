#pragma once

#include <QCursor>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <optional>

#include "app/filelistview.h"
#include "common/apptitle.h"
#include "common/settings.h"
#include "convert/engine.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace fw {

class DesignLayout;
class Desktop;
class ProgressBar;

// What the window takes from the one who builds it, besides the desktop: how the run
// converts each file and on how many workers. The program keeps the defaults; tests put
// their own in place.
struct MainWindowConfig {
    // Converts one file on a worker thread.
    Converter converter = ConvertPicture;
    // Worker threads of the conversion run; 0: one per core.
    int conversionWorkers = 0;
    // The maker's web site; empty: "Help" opens the help page beside the program and the
    // start-up never visits the web.
    QString makerHost = QString::fromUtf8(kMakerHost);
};

// The controls of the window. The object names are the form's old names: a skin's style
// sheet selects on them, and tests find the controls by them. Settings keys are those the
// control's state is stored under (common/settings.h).
//
// clang-format off
// | member                     | caption                                   | object name  | setting         |
// |----------------------------|-------------------------------------------|--------------|-----------------|
// | helpButton_                | "Help"                                    | PushButton4  |                 |
// | fileList_                  | column "BMP File(s)"                      | ListView1    |                 |
// | addFilesButton_            | "Add BMP File(s)"                         | PushButton1  |                 |
// | addFolderButton_           | "Add All File(s) In Folder"               | PushButton3  | Extension, LastFolder |
// | clearListButton_           | "Clear List"                              | PushButton5  |                 |
// | loadSamplesButton_         | "Load Sample/Example Files"               | PushButton6  | Snapshot        |
// | qualityFrame_              | "Output JPG image quality: N%"            | Frame1       |                 |
// | qualitySlider_             | (the JPEG quality, 0-100)                 | Slider1      | Slider1         |
// | saveOptionFrame_           | "Save Option"                             | Frame5       |                 |
// | saveToFolderOption_        | "Save results to this folder:"            | Option1      | Option1         |
// | outputFolderFrame_         | (holds the folder box and its button)     | Frame2       |                 |
// | outputFolderEdit_          | (the output folder)                       | Text1        | Output Folder   |
// | browseOutputButton_        | "..."                                     | PushButton7  | LastFolderDot   |
// | saveBesideOriginalOption_  | "Save results in folder of original file" | Option2      | Option2         |
// | startConvertingButton_     | "Start Converting"                        | PushButton2  |                 |
// | progressBar_               | "Progress Bar" / "Processing: <name>"     | ProgressBar1 |                 |
// | pictureHolder_             | (hidden)                                  | Creator      |                 |
// clang-format on
class MainWindow : public QWidget, private ListViewEvents {
    Q_OBJECT
  public:
    // Builds the window and runs its start-up. `programFolder` is where the optional files
    // (skin, pointers, Samples) are looked for.
    MainWindow(Desktop& desktop, const QString& programFolder, MainWindowConfig config = {},
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // Pointer values of the window: 0 default, 1 arrow, 11 busy, 99 the hand. While it is
    // busy, the list's removing handlers and the hover feedback do nothing.
    enum Pointer { kDefault = 0, kArrow = 1, kBusy = 11, kCustom = 99 };
    int mousePointer() const { return mousePointer_; }
    void setMousePointer(int pointer);

    // True while a conversion run is under way.
    bool isConverting() const { return converting_; }

    // The quality caption for a slider value.
    static QString qualityCaption(int quality);

    // Puts files and folders into the list as a drop does: a file as it is, a folder with the
    // files of every folder below it. Those that do not exist are named in a message. The
    // program's command line comes this way.
    void openPaths(const QStringList& paths);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void createControls();
    void connectHandlers();
    // The pointer rule for a mouse move at `globalPos`.
    void pointerFollowsMouse(QPoint globalPos);
    // Selects or clears an option button the way a stored value does: selecting runs its
    // click handler (even when it was already selected), clearing leaves none selected.
    void setOptionValue(QRadioButton* option, bool selected);
    // Runs an event handler from the event loop: a failure is shown, never thrown into Qt.
    template <class Handler>
    void dispatch(Handler handler);
    // Stores a setting. When the settings file cannot be written, says so once per session
    // and goes on: a choice that cannot be kept is no reason to stop the user.
    template <class Value>
    void store(const Setting& setting, const Value& value) {
        try {
            Write(setting, value);
        } catch (const SettingsNotSaved& notSaved) {
            tellSettingsNotSaved(notSaved);
        }
    }
    void tellSettingsNotSaved(const SettingsNotSaved& notSaved);
    // A handler that a start-up step triggers (by setting a control) fails into that step:
    // dispatch() keeps the failure, and the step raises it again, so that the report names
    // the step's line.
    void raiseTriggeredFailure();
    // Lets the message loop run once in a long loop (a folder walk, the sample record's
    // scrambling). When the window has been closed meanwhile, throws Abandoned: closing the
    // window ends the program at once, and the loop must not go on without it.
    void yieldUnlessClosed();

    // Start-up: skin, caption, pointers, the sample record, and the stored output options.
    void startUp();
    // The window's size as the user left it, within the screen; the design's size at first.
    void restoreWindowSize();
    void storeWindowSize();

    // Handlers of the controls.
    void addFiles();            // "Add BMP File(s)"
    void startConverting();     // "Start Converting"
    void addFolder();           // "Add All File(s) In Folder"
    void openHelp();            // "Help"
    void clearList();           // "Clear List"
    void loadSamples();         // "Load Sample/Example Files"
    void browseOutputFolder();  // "..." beside the output folder
    void storeOutputOption();   // either option button clicked
    void outputFolderChanged();
    void qualityChanged();
    void qualityReleased();

    // The file list's events.
    void listMousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                          QPoint pos) override;
    void listItemClicked(QTreeWidgetItem* item) override;
    void listMouseMoved(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers,
                        QPoint pos) override;
    void listMouseReleased(Qt::MouseButton button, Qt::KeyboardModifiers modifiers,
                           QPoint pos) override;
    bool listKeyPressed(int key, Qt::KeyboardModifiers modifiers) override;
    void listDoubleClicked() override;
    bool listAcceptsDrag(const QMimeData& data) override;
    void listDropped(const QMimeData& data) override;

    // Appends files and folders as a drop does; returns the paths that do not exist.
    QStringList appendPaths(const QStringList& paths);
    // Appends the files of a dropped folder and of every accepted folder below it.
    void appendDroppedFolder(const QString& folder);

    // Moving the held entry: it changes places with the entry at `target` (a position) and
    // stays held and selected there; equal texts never change places.
    void exchangeHeldEntry(int held, int target);
    // While an entry is held near or past the list's top or bottom edge, the list scrolls
    // one entry at a time, the faster the farther out the pointer is, and the held entry
    // travels with the entries coming into view.
    void followPointerWithScrolling();
    void scrollWhileHeld();
    // The output folder as the run uses it: the box's text, a leading "~/" meaning the
    // home folder.
    QString outputFolder() const;

    Desktop& desktop_;
    const QString programFolder_;
    const MainWindowConfig config_;

    DesignLayout* windowLayout_ = nullptr;
    QGroupBox* saveOptionFrame_ = nullptr;
    QGroupBox* outputFolderFrame_ = nullptr;
    QLineEdit* outputFolderEdit_ = nullptr;
    QPushButton* browseOutputButton_ = nullptr;
    QRadioButton* saveToFolderOption_ = nullptr;
    QRadioButton* saveBesideOriginalOption_ = nullptr;
    QPushButton* helpButton_ = nullptr;
    QLabel* pictureHolder_ = nullptr;
    FileListView* fileList_ = nullptr;
    QGroupBox* qualityFrame_ = nullptr;
    QSlider* qualitySlider_ = nullptr;
    ProgressBar* progressBar_ = nullptr;
    QPushButton* addFilesButton_ = nullptr;
    QPushButton* addFolderButton_ = nullptr;
    QPushButton* startConvertingButton_ = nullptr;
    QPushButton* clearListButton_ = nullptr;
    QPushButton* loadSamplesButton_ = nullptr;

    // State that lives as long as the window.
    bool closed_ = false;      // the window has been closed: long loops end at their next yield
    bool startingUp_ = false;  // the start-up runs; a triggered handler's failure is kept
    std::exception_ptr triggeredFailure_;
    bool toldSettingsNotSaved_ = false;  // the user knows that settings are not being kept
    bool converting_ = false;            // a run is under way; a second one is refused
    QString lastOutputFolder_;           // the folder chosen last with the browse button
    int mousePointer_ = kDefault;
    QCursor customPointer_{Qt::PointingHandCursor};
    // The list's pointer while an entry is held, from "drag.ico" (none: the arrow).
    bool dragPictureRead_ = false;
    std::optional<QCursor> dragPicture_;
    // Where the pointer was last seen while an entry is held (in the list's viewport), and
    // the timer that scrolls the list while that is near or past an edge.
    QPoint heldPointer_;
    QTimer dragScroll_;
};

// The files and folders named on the program's command line, as absolute paths. Names that
// are not UTF-8 keep their bytes.
QStringList PathsFromCommandLine(int argc, const char* const* argv);

}  // namespace fw
