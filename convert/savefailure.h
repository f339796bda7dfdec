#pragma once

#include <QString>

namespace fw {

// Why a JPEG file could not be written.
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

// A short English reason for the failure.
QString Describe(SaveFailure failure);

}  // namespace fw
