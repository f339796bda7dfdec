#pragma once

#include <QString>
#include <exception>

namespace fw {

// A failure as the program reports it: a number and a description. Guarded handlers catch
// these and show the error report; the numbers follow the classic runtime's error table so
// that reports read the same wherever they come from.
class AppError : public std::exception {
  public:
    AppError(int number, QString description)
        : number_(number), description_(std::move(description)), utf8_(description_.toUtf8()) {}

    int number() const { return number_; }
    const QString& description() const { return description_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    static AppError invalidArgument() {
        return {5, QStringLiteral("Invalid procedure call or argument")};
    }
    static AppError overflow() { return {6, QStringLiteral("Overflow")}; }
    static AppError outOfMemory() { return {7, QStringLiteral("Out of memory")}; }
    static AppError typeMismatch() { return {13, QStringLiteral("Type mismatch")}; }
    static AppError fileNotFound() { return {53, QStringLiteral("File not found")}; }
    static AppError permissionDenied() { return {70, QStringLiteral("Permission denied")}; }
    static AppError pathNotFound() { return {76, QStringLiteral("Path not found")}; }
    static AppError invalidPropertyValue() {
        return {380, QStringLiteral("Invalid property value")};
    }
    static AppError invalidPicture() { return {481, QStringLiteral("Invalid picture")}; }

  private:
    int number_;
    QString description_;
    QByteArray utf8_;
};

}  // namespace fw
