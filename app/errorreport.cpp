#include "app/errorreport.h"

#include <new>

#include "common/apperror.h"
#include "common/apptitle.h"
#include "platform/desktop.h"

namespace fw {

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

void GuardedHandler::report(int line) {
    QString description;
    try {
        throw;
    } catch (const AppError& e) {
        description = e.description();
    } catch (const std::bad_alloc&) {
        description = AppError::outOfMemory().description();
    } catch (const std::exception& e) {
        description = QString::fromLocal8Bit(e.what());
    } catch (...) {
        description = QStringLiteral("Unexpected failure");
    }
    ShowErrorReport(desktop_, QLatin1String(location_), line, description);
}

}  // namespace fw
