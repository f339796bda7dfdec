#pragma once

#include <QString>

namespace fw {

// The published GDI+ `Status` numbers. A failed save reports one of them in its error text,
// as the program always has.
enum class GdiplusStatus : int {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
};

// Why the JPEG writer could not produce its file.
enum class SaveFailure {
    None,
    FolderMissing,      // the output folder does not exist
    AccessDenied,       // the folder or the existing file may not be written
    DiskFull,           // no space or quota left
    BadParameter,       // no picture, an unusable picture size, or an unusable output path
    OutOfMemory,        // memory ran out
    SameFileAsInput,    // the output would replace the input file
    DanglingLink,       // the output is a symbolic link to a file that does not exist
    PictureReadFailed,  // the picture's pixels could not be read while encoding
    WriteFailed,        // any other failure of the operating system while writing
    EncoderFailed,      // the JPEG library gave up
    Stopped,            // the program was asked to stop before the file was complete
};

// The status a failure reports, from the one table that maps the two.
GdiplusStatus StatusOf(SaveFailure failure);
// The status as the number shown to the user.
inline int StatusNumber(SaveFailure failure) { return static_cast<int>(StatusOf(failure)); }
// A short English reason for the failure.
QString Describe(SaveFailure failure);

}  // namespace fw
