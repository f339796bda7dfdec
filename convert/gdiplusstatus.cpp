#include "convert/gdiplusstatus.h"

#include <iterator>

namespace fw {

namespace {

struct SaveFailureRow {
    SaveFailure failure;
    GdiplusStatus status;
    const char* reason;
};

// Each failure of the writer and the GDI+ status that says the same thing. A write that the
// operating system refuses for a reason GDI+ has no name for is a Win32 error, as it is there.
constexpr SaveFailureRow kSaveFailures[] = {
    {SaveFailure::None, GdiplusStatus::Ok, "no error"},
    {SaveFailure::FolderMissing, GdiplusStatus::FileNotFound, "the output folder does not exist"},
    {SaveFailure::AccessDenied, GdiplusStatus::AccessDenied,
     "permission denied: the output cannot be written"},
    {SaveFailure::DiskFull, GdiplusStatus::Win32Error, "the disk is full"},
    {SaveFailure::BadParameter, GdiplusStatus::InvalidParameter,
     "the picture or the output path cannot be used"},
    {SaveFailure::OutOfMemory, GdiplusStatus::OutOfMemory, "out of memory"},
    {SaveFailure::SameFileAsInput, GdiplusStatus::AccessDenied,
     "the output file is the input file itself"},
    {SaveFailure::DanglingLink, GdiplusStatus::InvalidParameter,
     "not writing through a dangling symbolic link: the output names a link to a file that "
     "does not exist"},
    {SaveFailure::PictureReadFailed, GdiplusStatus::GenericError,
     "the picture could not be read while encoding"},
    {SaveFailure::WriteFailed, GdiplusStatus::Win32Error, "the output file could not be written"},
    {SaveFailure::EncoderFailed, GdiplusStatus::GenericError, "the JPEG encoder failed"},
    {SaveFailure::Stopped, GdiplusStatus::Aborted,
     "stopped before the file was complete; nothing was written"},
};

const SaveFailureRow& RowOf(SaveFailure failure) {
    for (const SaveFailureRow& row : kSaveFailures) {
        if (row.failure == failure) return row;
    }
    return kSaveFailures[std::size(kSaveFailures) - 1];
}

}  // namespace

GdiplusStatus StatusOf(SaveFailure failure) { return RowOf(failure).status; }

QString Describe(SaveFailure failure) { return QString::fromLatin1(RowOf(failure).reason); }

}  // namespace fw
