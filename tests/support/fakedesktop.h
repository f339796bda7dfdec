#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>

#include "app/desktop.h"

namespace fw::test {

// Answers the window's dialogs in code and records what was shown.
class FakeDesktop : public Desktop {
  public:
    void message(const QString& text) override;
    bool question(const QString& text) override;
    void errorReport(const QString& text) override;
    QString inputBox(const QString& prompt, const QString& defaultText) override;
    QStringList openFileNames(const QString& title, const QString& filter) override;
    QString chooseFolder(const QString& prompt, const QString& initialFolder) override;
    void openUrl(const QUrl& url) override;

    // What was shown, in order.
    QStringList messages;
    QStringList questions;
    QStringList errorReports;
    QStringList inputPrompts;
    QStringList inputDefaults;
    QStringList openFileTitles;
    QStringList openFileFilters;
    QStringList folderPrompts;
    QStringList folderInitials;
    QList<QUrl> openedUrls;

    // Answers, taken from the front; a missing answer is No / "" / cancel.
    std::deque<bool> questionAnswers;
    std::deque<QString> inputAnswers;
    std::deque<QStringList> openFileAnswers;
    std::deque<QString> folderAnswers;

    // Runs while a message or error report is shown (as the user would act meanwhile).
    std::function<void()> whileShown;
};

}  // namespace fw::test
