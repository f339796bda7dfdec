/*
 * Stands in for the desktop's dialogs. Each call appends its arguments to the matching public
 * list. Calls that need an answer take the next queued one, or false, an empty text or an empty
 * list once the queue runs dry. message and errorReport also run whileShown when it is set, so a
 * test can act while the dialog would be open.
 */
#include "support/fakedesktop.h"

namespace fw::test {

namespace {

// Copies the front answer out and removes it, so each queued answer is used once.
template <class T>
T take(std::deque<T>& answers, T fallback) {
    if (answers.empty()) return fallback;
    T answer = answers.front();
    answers.pop_front();
    return answer;
}

}  // namespace

void FakeDesktop::message(const QString& text) {
    messages << text;
    if (whileShown) whileShown();
}

bool FakeDesktop::question(const QString& text) {
    questions << text;
    return take(questionAnswers, false);
}

void FakeDesktop::errorReport(const QString& text) {
    errorReports << text;
    if (whileShown) whileShown();
}

QString FakeDesktop::inputBox(const QString& prompt, const QString& defaultText) {
    inputPrompts << prompt;
    inputDefaults << defaultText;
    return take(inputAnswers, QString());
}

QStringList FakeDesktop::openFileNames(const QString& title, const QString& filter) {
    openFileTitles << title;
    openFileFilters << filter;
    return take(openFileAnswers, QStringList());
}

QString FakeDesktop::chooseFolder(const QString& prompt, const QString& initialFolder) {
    folderPrompts << prompt;
    folderInitials << initialFolder;
    return take(folderAnswers, QString());
}

void FakeDesktop::openUrl(const QUrl& url) { openedUrls << url; }

}  // namespace fw::test
