#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace fw {

// A file name as a terminal may show it, quoted as GNU coreutils quote names in shell-escape
// style: a name made only of printable characters is given exactly as it is, so that a script
// reading ordinary names keeps working; any other name is put in single quotes as a whole,
// with each byte that is not a printable character (control bytes, DEL, the C1 controls, and
// bytes that are not valid UTF-8) written as a $'...' escape (\n, \t, ... or octal):
// "a<newline>b" shows as 'a'$'\n''b'. No control byte reaches the terminal raw, so a name cannot
// forge a line of its own or move the cursor, and the quoted form, pasted into a shell, names
// the file again.
std::string QuoteForTerminal(std::string_view name);

// The same for a path as the program holds it (see platform/filenames.h), as text.
QString QuotedName(const QString& path);

}  // namespace fw
