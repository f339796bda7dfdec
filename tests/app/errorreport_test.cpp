/*
 * Checks the text of error reports and how GuardedHandler runs numbered steps. A step is a
 * callable run under a line number: it returns true when it finishes, and returns false when it
 * throws. A throwing step is cut short at the throw and adds one report to the fake desktop. The
 * report joins the error's description, the place and the line, uses CRLF after the description
 * and a double CR after the line, and ends with a request to email a screenshot. Later steps still
 * run after a failure.
 */
#include "app/errorreport.h"

#include <gtest/gtest.h>

#include "app/savestatus.h"
#include "common/apptitle.h"
#include "platform/apperror.h"
#include "support/fakedesktop.h"
#include "support/windowcontrols.h"

namespace fw {
namespace {

TEST(ErrorReportTest, MessageJoinsDescriptionPlaceLineAndRequest) {
    EXPECT_EQ(ErrorReportText(location::kStartUp, 128, "Type mismatch"),
              QString("Type mismatch\r\nin Brackwell2021/08/31.Form1.Form_Load at line 128\r\r"
                      "Please email screenshot of this message to ") +
                  kSupportAddress);
}

TEST(ErrorReportTest, EveryFailingStepReportsItsOwnLineAndTheHandlerGoesOn) {
    test::FakeDesktop desktop;
    QStringList ran;
    // The handler is bound to one place, and every report it makes names that place, which here
    // appears as PushButton2_Click.
    GuardedHandler guard(desktop, location::kStartConverting);
    EXPECT_TRUE(guard.step(100, [&] { ran << "100"; }));
    EXPECT_FALSE(guard.step(102, [&] {
        ran << "102";
        throw AppError::typeMismatch();
        ran << "102 rest";  // the rest of a failing step is skipped
    }));
    guard.step(104, [&] { ran << "104"; });
    // A SaveError is reported with its own description, just as an AppError is.
    guard.step(106, [&] { throw SaveError(SaveFailure::BadParameter); });

    EXPECT_EQ(ran, QStringList({"100", "102", "104"}));
    ASSERT_EQ(desktop.errorReports.size(), 2);
    EXPECT_TRUE(desktop.errorReports[0].startsWith("Type mismatch\r\n"));
    EXPECT_TRUE(desktop.errorReports[0].contains("PushButton2_Click at line 102\r\r"));
    EXPECT_TRUE(desktop.errorReports[1].startsWith("Cannot save the image. GDI+ Error:2\r\n"));
    EXPECT_TRUE(desktop.errorReports[1].contains("at line 106\r\r"));
}

TEST(ErrorReportTest, FailuresOtherThanProgramErrorsAreReportedToo) {
    test::FakeDesktop desktop;
    GuardedHandler guard(desktop, location::kHelp);
    // std::bad_alloc is no AppError, yet the handler still catches it and reports it as Out of
    // memory.
    guard.step(100, [] { throw std::bad_alloc(); });
    ASSERT_EQ(desktop.errorReports.size(), 1);
    EXPECT_TRUE(desktop.errorReports[0].startsWith("Out of memory\r\n"));
}

}  // namespace
}  // namespace fw
