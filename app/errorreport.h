#pragma once

#include <QString>
#include <utility>

#include "platform/apperror.h"

namespace fw {

class Desktop;

// Where a guarded handler sits, as its error report names it.
namespace location {
inline constexpr const char* kStartUp = "in Brackwell2021/08/31.Form1.Form_Load ";
inline constexpr const char* kAddFiles = "in Brackwell2021/08/31.Form1.PushButton1_Click ";
inline constexpr const char* kStartConverting = "in Brackwell2021/08/31.Form1.PushButton2_Click ";
inline constexpr const char* kAddFolder = "in Brackwell2021/08/31.Form1.PushButton3_Click ";
inline constexpr const char* kHelp = "in Brackwell2021/08/31.Form1.PushButton4_Click ";
inline constexpr const char* kClearList = "in Brackwell2021/08/31.Form1.PushButton5_Click ";
inline constexpr const char* kLoadSamples = "in Brackwell2021/08/31.Form1.PushButton6_Click ";
inline constexpr const char* kBrowseOutput = "in Brackwell2021/08/31.Form1.PushButton7_Click ";
inline constexpr const char* kFolderWalk =
    "in Brackwell2021/08/31.AddFolder.GetSubDirectories2016 ";
}  // namespace location

// The text of the error report: the description, the place and line, and the request to send
// a screenshot to the support address.
QString ErrorReportText(const QString& location, int line, const QString& description);

// Shows the error report and returns when the user has closed it.
void ShowErrorReport(Desktop& desktop, const QString& location, int line,
                     const QString& description);

// Runs the numbered steps of a guarded handler. A step that fails shows the error report
// with its line number; the handler then goes on with its next step.
//
//     GuardedHandler guard(desktop, location::kStartUp);
//     guard.step(kLineQuality, [&] { ... });
class GuardedHandler {
  public:
    GuardedHandler(Desktop& desktop, const char* location)
        : desktop_(desktop), location_(location) {}

    // Runs `body` as the step numbered `line`; true when it completed without a failure.
    template <class Body>
    bool step(int line, Body&& body) {
        try {
            std::forward<Body>(body)();
            return true;
        } catch (const Abandoned&) {
            // The window is gone: the handler ends here, with nobody left to tell.
            throw;
        } catch (...) {
            report(line);
            return false;
        }
    }

  private:
    // Reports the exception in flight.
    void report(int line);

    Desktop& desktop_;
    const char* location_;
};

}  // namespace fw
