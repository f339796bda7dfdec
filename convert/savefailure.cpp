/*
 * Describe gives each SaveFailure a short English reason for messages, one fixed text per
 * enumerator. It keeps no state and has no order of calls to follow.
 */
#include "convert/savefailure.h"

namespace fw {

QString Describe(SaveFailure failure) {
    switch (failure) {
        case SaveFailure::None:
            return QStringLiteral("no error");
        case SaveFailure::FolderMissing:
            return QStringLiteral("the output folder does not exist");
        case SaveFailure::AccessDenied:
            return QStringLiteral("permission denied: the output cannot be written");
        case SaveFailure::DiskFull:
            return QStringLiteral("the disk is full");
        case SaveFailure::BadParameter:
            return QStringLiteral("the picture or the output path cannot be used");
        case SaveFailure::OutOfMemory:
            return QStringLiteral("out of memory");
        case SaveFailure::SameFileAsInput:
            return QStringLiteral("the output file is the input file itself");
        // DanglingLink names both the refusal and its cause, so the message alone tells the user
        // why nothing was written.
        case SaveFailure::DanglingLink:
            return QStringLiteral(
                "not writing through a dangling symbolic link: the output names a link to a file "
                "that does not exist");
        case SaveFailure::PictureReadFailed:
            return QStringLiteral("the picture could not be read while encoding");
        case SaveFailure::WriteFailed:
            return QStringLiteral("the output file could not be written");
        case SaveFailure::EncoderFailed:
            return QStringLiteral("the JPEG encoder failed");
        case SaveFailure::Stopped:
            return QStringLiteral("stopped before the file was complete; nothing was written");
    }
    // Each named enumerator returns inside the switch, so this is reached only by a value outside
    // them, such as an integer cast to SaveFailure.
    return QStringLiteral("unknown error");
}

}  // namespace fw
