// A failed save as the window reports it: error 5 with the GDI+ status that says the same thing.
#include "app/savestatus.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(SaveStatus, EveryFailureReportsThePublishedGdiplusStatus) {
    struct Case {
        SaveFailure failure;
        int status;
    };
    const Case cases[] = {
        {SaveFailure::None, 0},
        {SaveFailure::FolderMissing, 10},     // FileNotFound
        {SaveFailure::AccessDenied, 12},      // AccessDenied
        {SaveFailure::DiskFull, 7},           // Win32Error
        {SaveFailure::BadParameter, 2},       // InvalidParameter
        {SaveFailure::OutOfMemory, 3},        // OutOfMemory
        {SaveFailure::SameFileAsInput, 12},   // AccessDenied
        {SaveFailure::DanglingLink, 2},       // InvalidParameter
        {SaveFailure::PictureReadFailed, 1},  // GenericError
        {SaveFailure::WriteFailed, 7},        // Win32Error
        {SaveFailure::EncoderFailed, 1},      // GenericError
        {SaveFailure::Stopped, 9},            // Aborted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Describe(c.failure).toStdString());
        EXPECT_EQ(SaveStatusOf(c.failure), c.status);
        const AppError error = SaveError(c.failure);
        EXPECT_EQ(error.number(), 5);
        EXPECT_EQ(error.description(),
                  QStringLiteral("Cannot save the image. GDI+ Error:") + QString::number(c.status));
    }
}

}  // namespace
}  // namespace fw
