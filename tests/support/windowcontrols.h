#pragma once

// The main window's controls, found by their object names as a user's skin finds them.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QWidget>

#include "app/filelistview.h"
#include "app/progressbar.h"

namespace fw::test {

// The child of `window` with this object name; fails the program when there is none, as no
// test can go on without it.
template <class Control>
Control* Find(const QWidget& window, const char* objectName) {
    auto* control = window.findChild<Control*>(QLatin1String(objectName));
    if (!control) qFatal("no control named %s", objectName);
    return control;
}

inline QPushButton* AddFilesButton(const QWidget& w) { return Find<QPushButton>(w, "PushButton1"); }
inline QPushButton* StartConvertingButton(const QWidget& w) {
    return Find<QPushButton>(w, "PushButton2");
}
inline QPushButton* AddFolderButton(const QWidget& w) {
    return Find<QPushButton>(w, "PushButton3");
}
inline QPushButton* HelpButton(const QWidget& w) { return Find<QPushButton>(w, "PushButton4"); }
inline QPushButton* ClearListButton(const QWidget& w) {
    return Find<QPushButton>(w, "PushButton5");
}
inline QPushButton* LoadSamplesButton(const QWidget& w) {
    return Find<QPushButton>(w, "PushButton6");
}
inline QPushButton* BrowseOutputButton(const QWidget& w) {
    return Find<QPushButton>(w, "PushButton7");
}
inline QRadioButton* SaveToFolderOption(const QWidget& w) {
    return Find<QRadioButton>(w, "Option1");
}
inline QRadioButton* SaveBesideOriginalOption(const QWidget& w) {
    return Find<QRadioButton>(w, "Option2");
}
inline QLineEdit* OutputFolderEdit(const QWidget& w) { return Find<QLineEdit>(w, "Text1"); }
inline QGroupBox* QualityFrame(const QWidget& w) { return Find<QGroupBox>(w, "Frame1"); }
inline QGroupBox* OutputFolderFrame(const QWidget& w) { return Find<QGroupBox>(w, "Frame2"); }
inline QGroupBox* SaveOptionFrame(const QWidget& w) { return Find<QGroupBox>(w, "Frame5"); }
inline QSlider* QualitySlider(const QWidget& w) { return Find<QSlider>(w, "Slider1"); }
inline FileListView* FileList(const QWidget& w) { return Find<FileListView>(w, "ListView1"); }
inline ProgressBar* ProgressBarOf(const QWidget& w) { return Find<ProgressBar>(w, "ProgressBar1"); }
inline QLabel* PictureHolder(const QWidget& w) { return Find<QLabel>(w, "Creator"); }

// Where the file list hands its events: the window, as the list reports them.
inline ListViewEvents& ListEvents(const QWidget& w) { return *FileList(w)->events(); }

}  // namespace fw::test
