#pragma once

#include <QCursor>
#include <QPersistentModelIndex>
#include <QString>
#include <QWidget>
#include <functional>

#include "filelist/filelistview.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;

namespace fw {

class Desktop;
class ProgressBar;

// The main window. Its controls keep the names they have on the form; each feature is an
// event handler of this window, defined beside the rest of its feature (filelist/, convert/).
class Form1 : public QWidget, public ListViewEvents {
    Q_OBJECT
  public:
    // Builds the window and runs Form_Load. `programFolder` is where the optional files
    // (skin, pointers, Samples) are looked for.
    Form1(Desktop& desktop, const QString& programFolder, QWidget* parent = nullptr);
    ~Form1() override;

    // Pointer values of the window: 0 default, 1 arrow, 11 busy, 99 the hand.
    enum Pointer { kDefault = 0, kArrow = 1, kBusy = 11, kCustom = 99 };
    int MousePointer() const { return mousePointer_; }
    void setMousePointer(int pointer);

    // Twips to pixels at the screen's logical resolution.
    int px(int twips) const;

    Desktop& desktop() const { return desktop_; }
    const QString& programFolder() const { return programFolder_; }

    // The quality caption for a slider value.
    static QString QualityCaption(int quality);

    // Start-up.
    void Form_Load();

    // Push buttons.
    void PushButton1_Click();  // Add BMP File(s)
    void PushButton2_Click();  // Start Converting
    void PushButton3_Click();  // Add All File(s) In Folder
    void PushButton4_Click();  // Help
    void PushButton5_Click();  // Clear List
    void PushButton6_Click();  // Load Sample/Example Files
    void PushButton7_Click();  // browse for the output folder

    // Output options.
    void Option1_Click();
    void Option2_Click();
    void Text1_Change();
    void Slider1_Change();

    // The file list.
    void ListView1_MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift,
                             QPoint pos) override;
    void ListView1_ItemClick(QTreeWidgetItem* item) override;
    void ListView1_MouseMove(Qt::MouseButtons buttons, Qt::KeyboardModifiers shift,
                             QPoint pos) override;
    void ListView1_MouseUp(Qt::MouseButton button, Qt::KeyboardModifiers shift,
                           QPoint pos) override;
    void ListView1_KeyDown(int key, Qt::KeyboardModifiers shift) override;
    void ListView1_DblClick() override;
    bool ListView1_OLEDragOver(const QMimeData& data) override;
    void ListView1_OLEDragDrop(const QMimeData& data) override;

    // Controls, named as on the form.
    QGroupBox* Frame5 = nullptr;
    QGroupBox* Frame2 = nullptr;
    QLineEdit* Text1 = nullptr;
    QPushButton* PushButton7 = nullptr;
    QRadioButton* Option1 = nullptr;
    QRadioButton* Option2 = nullptr;
    QPushButton* PushButton4 = nullptr;
    QLabel* Creator = nullptr;
    FileListView* ListView1 = nullptr;
    QGroupBox* Frame1 = nullptr;
    QSlider* Slider1 = nullptr;
    ProgressBar* ProgressBar1 = nullptr;
    QPushButton* PushButton1 = nullptr;
    QPushButton* PushButton3 = nullptr;
    QPushButton* PushButton2 = nullptr;
    QPushButton* PushButton5 = nullptr;
    QPushButton* PushButton6 = nullptr;

    // State that lives as long as the window.
    bool Converting = false;
    bool DragActive = false;
    QPersistentModelIndex DragItem;
    // Where the mouse pointer is on the screen, in pixels; tests put their own in place.
    std::function<QPoint()> GetCursorPos = [] { return QCursor::pos(); };
    QString LastFolderDot;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void createControls();
    // The pointer rule for a mouse move at `globalPos`.
    void pointerFollowsMouse(QPoint globalPos);
    void connectHandlers();
    // Selects or clears an option button the way a stored value does: selecting runs its
    // click handler (even when it was already selected), clearing leaves none selected.
    void setOptionValue(QRadioButton* option, bool selected);
    // Runs an event handler from the event loop: a failure is shown, never thrown into Qt.
    template <class Handler>
    void dispatch(Handler handler);

    Desktop& desktop_;
    QString programFolder_;
    int mousePointer_ = kDefault;
    QCursor customPointer_{Qt::PointingHandCursor};
};

}  // namespace fw
