#include "app/savestatus.h"

namespace fw {

namespace {

// The published GDI+ Status numbers a failed save reports.
enum class GdiplusStatus : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    Win32Error = 7,
    Aborted = 9,
    FileNotFound = 10,
    AccessDenied = 12,
};

struct StatusRow {
    SaveFailure failure;
    GdiplusStatus status;
};

// Each failure of a save and the GDI+ status that says the same thing. A write that the operating
// system refuses for a reason GDI+ has no name for is a Win32 error, as it is there.
constexpr StatusRow kStatuses[] = {
    {SaveFailure::None, GdiplusStatus::Ok},
    {SaveFailure::FolderMissing, GdiplusStatus::FileNotFound},
    {SaveFailure::AccessDenied, GdiplusStatus::AccessDenied},
    {SaveFailure::DiskFull, GdiplusStatus::Win32Error},
    {SaveFailure::BadParameter, GdiplusStatus::InvalidParameter},
    {SaveFailure::OutOfMemory, GdiplusStatus::OutOfMemory},
    {SaveFailure::SameFileAsInput, GdiplusStatus::AccessDenied},
    {SaveFailure::DanglingLink, GdiplusStatus::InvalidParameter},
    {SaveFailure::PictureReadFailed, GdiplusStatus::GenericError},
    {SaveFailure::WriteFailed, GdiplusStatus::Win32Error},
    {SaveFailure::EncoderFailed, GdiplusStatus::GenericError},
    {SaveFailure::Stopped, GdiplusStatus::Aborted},
};

}  // namespace

int SaveStatusOf(SaveFailure failure) {
    for (const StatusRow& row : kStatuses) {
        if (row.failure == failure) return static_cast<int>(row.status);
    }
    return static_cast<int>(GdiplusStatus::GenericError);
}

AppError SaveError(SaveFailure failure) {
    return {ErrorCode::InvalidArgument, QStringLiteral("Cannot save the image. GDI+ Error:") +
                                            QString::number(SaveStatusOf(failure))};
}

}  // namespace fw
