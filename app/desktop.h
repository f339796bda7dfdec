#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QInputDialog;
class QWidget;

namespace fw {

// Everything that waits for the person at the screen, or hands something to the desktop.
// The window owns one; the real one shows Qt dialogs, tests answer in code.
class Desktop {
  public:
    virtual ~Desktop() = default;

    // A plain message with an OK button, titled with the application title.
    virtual void message(const QString& text) = 0;
    // A question with Yes and No buttons; true for Yes.
    virtual bool question(const QString& text) = 0;
    // The error report box: title "Application Error", warning icon, OK.
    virtual void errorReport(const QString& text) = 0;
    // The input box: "" when the user cancels (as when the box is emptied).
    virtual QString inputBox(const QString& prompt, const QString& defaultText) = 0;
    // The multi-select open-file dialog. Empty when cancelled.
    virtual QStringList openFileNames(const QString& title, const QString& filter) = 0;
    // The folder dialog, pre-selecting `initialFolder` when it exists. "" when cancelled.
    virtual QString chooseFolder(const QString& prompt, const QString& initialFolder) = 0;
    // Hands a web page or a folder to the desktop's default action; nothing waits for it.
    virtual void openUrl(const QUrl& url) = 0;
};

// A text of the program as a dialog shows it: a CR LF, and a CR alone, break the line.
QString DialogText(const QString& text);

// The input box as the real desktop shows it, made ready but not shown: the application
// title, the prompt with its line breaks, the proposed answer.
void SetUpInputBox(QInputDialog& dialog, const QString& prompt, const QString& defaultText);

// The real desktop: Qt's dialogs owned by `owner`, and xdg-open through QDesktopServices.
class QtDesktop : public Desktop {
  public:
    explicit QtDesktop(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    void message(const QString& text) override;
    bool question(const QString& text) override;
    void errorReport(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& defaultText) override;
    QStringList openFileNames(const QString& title, const QString& filter) override;
    QString chooseFolder(const QString& prompt, const QString& initialFolder) override;
    void openUrl(const QUrl& url) override;

  private:
    QWidget* owner_;
};

}  // namespace fw
