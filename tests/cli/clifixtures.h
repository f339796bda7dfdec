#pragma once

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <functional>

namespace fw::clitest {

struct CliOutcome {
    int status = -1;
    QString out;
    QString err;
};

// Runs the built fennoway-cli with `input` on its standard input, and waits (with a
// deadline) for it to end.
CliOutcome RunCliWithInput(const QStringList& arguments, const QByteArray& input,
                           const QString& workingFolder = QString());

// Runs the built fennoway-cli with nothing on its standard input, after `inChild` has run in
// the child process just before the program starts (to close descriptors, set limits or
// change user there), and waits (with a deadline) for it to end.
CliOutcome RunCliPrepared(const QStringList& arguments, const std::function<void()>& inChild);

// A small picture of one colour, saved in the format its name says (by Qt's writers).
bool SavePicture(const QString& path, int width, int height, const QColor& colour);

// True when the file is a JPEG of that size whose centre is near `colour`.
bool IsJpegOf(const QString& path, int width, int height, const QColor& colour);

}  // namespace fw::clitest
