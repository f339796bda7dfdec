#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace fw {

// The numbers a user sees in a report. They follow the classic runtime's error table, so that
// reports read the same wherever they come from.
enum class ErrorCode : int {
    InvalidArgument = 5,  // also a failed JPEG save, with its own description
    Overflow = 6,
    OutOfMemory = 7,
    TypeMismatch = 13,
    InternalError = 51,
    FileNotFound = 53,
    DiskFull = 61,
    TooManyFiles = 67,
    PermissionDenied = 70,
    FileAccessError = 75,
    PathNotFound = 76,
    InvalidPropertyValue = 380,
    InvalidPicture = 481,
    IndexOutOfBounds = 35600,
};

// A failure as the program reports it: a number and a description. Guarded handlers catch
// these and show the error report.
class AppError : public std::exception {
  public:
    AppError(ErrorCode code, QString description)
        : code_(code), description_(std::move(description)), utf8_(description_.toUtf8()) {}

    ErrorCode code() const { return code_; }
    int number() const { return static_cast<int>(code_); }
    bool is(ErrorCode code) const { return code_ == code; }
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    static AppError invalidArgument() {
        return {ErrorCode::InvalidArgument, QStringLiteral("Invalid procedure call or argument")};
    }
    static AppError overflow() { return {ErrorCode::Overflow, QStringLiteral("Overflow")}; }
    static AppError outOfMemory() {
        return {ErrorCode::OutOfMemory, QStringLiteral("Out of memory")};
    }
    static AppError typeMismatch() {
        return {ErrorCode::TypeMismatch, QStringLiteral("Type mismatch")};
    }
    static AppError fileNotFound() {
        return {ErrorCode::FileNotFound, QStringLiteral("File not found")};
    }
    static AppError diskFull() { return {ErrorCode::DiskFull, QStringLiteral("Disk full")}; }
    static AppError tooManyFiles() {
        return {ErrorCode::TooManyFiles, QStringLiteral("Too many files")};
    }
    static AppError permissionDenied() {
        return {ErrorCode::PermissionDenied, QStringLiteral("Permission denied")};
    }
    static AppError fileAccessError() {
        return {ErrorCode::FileAccessError, QStringLiteral("Path/File access error")};
    }
    static AppError pathNotFound() {
        return {ErrorCode::PathNotFound, QStringLiteral("Path not found")};
    }
    static AppError invalidPropertyValue() {
        return {ErrorCode::InvalidPropertyValue, QStringLiteral("Invalid property value")};
    }
    static AppError invalidPicture() {
        return {ErrorCode::InvalidPicture, QStringLiteral("Invalid picture")};
    }
    static AppError indexOutOfBounds() {
        return {ErrorCode::IndexOutOfBounds, QStringLiteral("Index out of bounds")};
    }

  private:
    ErrorCode code_;
    QString description_;
    QByteArray utf8_;
};

// Thrown by a long loop's yield when the one it works for has gone (the window was closed
// meanwhile): the loop ends at once, and nothing more is reported, asked or stored. It is no
// failure, so it is not an AppError; the loops that catch failures pass it on.
struct Abandoned {};

// The error for a failed system call's errno.
AppError ErrorFromErrno(int error);

// The exception in flight as an error; call it only inside a catch block. Anything that is
// not an AppError keeps its text (a failed allocation is "Out of memory").
AppError CurrentError();

// A folder that is closed to the user or gone since it was seen: a walk leaves such a folder
// out without a word.
inline bool IsDeniedOrVanished(const AppError& error) {
    return error.is(ErrorCode::PermissionDenied) || error.is(ErrorCode::PathNotFound);
}

}  // namespace fw
