/*
 * Turns a failed system call's errno or the exception in flight into an AppError, so every failure
 * reaches the report as a number and a description; any errno not listed here becomes the
 * path/file access error (75).
 */
#include "platform/apperror.h"

#include <cerrno>
#include <new>

namespace fw {

AppError ErrorFromErrno(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return AppError::permissionDenied();
        case ENOENT:
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return AppError::pathNotFound();
        case ENOMEM:
            return AppError::outOfMemory();
        case EMFILE:
        case ENFILE:
            return AppError::tooManyFiles();
        default:
            return AppError::fileAccessError();
    }
}

// AppError comes before std::exception because it derives from it: in the other order an AppError
// would lose its number and be reported as InternalError.
AppError CurrentError() {
    try {
        throw;
    } catch (const AppError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return AppError::outOfMemory();
    } catch (const std::exception& e) {
        return {ErrorCode::InternalError, QString::fromLocal8Bit(e.what())};
    } catch (...) {
        return {ErrorCode::InternalError, QStringLiteral("Unexpected failure")};
    }
}

}  // namespace fw
