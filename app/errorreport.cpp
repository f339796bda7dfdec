/*
 * Builds the error report text and shows it through the desktop; each guarded handler reports a
 * failed step here with its line.
 */
#include "app/errorreport.h"

#include "app/desktop.h"
#include "common/apptitle.h"
#include "platform/apperror.h"

namespace fw {

// Each location ends in a space, so "at line" follows it directly.
QString ErrorReportText(const QString& location, int line, const QString& description) {
    return description + QStringLiteral("\r\n") + location + QStringLiteral("at line ") +
           QString::number(line) + QStringLiteral("\r\r") +
           QStringLiteral("Please email screenshot of this message to ") +
           QLatin1String(kSupportAddress);
}

void ShowErrorReport(Desktop& desktop, const QString& location, int line,
                     const QString& description) {
    desktop.errorReport(ErrorReportText(location, line, description));
}

// Reached only from the catch-all of step, while the failed step's exception is still being
// handled.
void GuardedHandler::report(int line) {
    ShowErrorReport(desktop_, QLatin1String(location_), line, CurrentError().description());
}

}  // namespace fw
