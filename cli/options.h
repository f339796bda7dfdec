#pragma once

#include <QString>

namespace fw::cli {

// One option of fennoway-cli. This table is the one place that names the options: the parser
// and --help are made from it, and the tests check that the manual page and the shell
// completion know every option it lists.
struct Option {
    const char* shortName;  // without "-"
    const char* longName;   // without "--"
    const char* valueName;  // null for a switch
    const char* help;       // one line for --help
};

inline constexpr Option kOptions[] = {
    {"q", "quality", "N", "JPEG quality from 0 to 100 (default 85)"},
    {"o", "output-dir", "DIR", "write every result into DIR, which must exist"},
    {"e", "ext", "EXT", "take only files named *.EXT from folders"},
    {"j", "jobs", "N", "number of worker threads (default: one per core)"},
    {"T", "files-from", "FILE", "also convert the paths listed in FILE (- for stdin)"},
    {"0", "null", nullptr, "the list's entries end with NUL, not with a line end"},
    {"h", "help", nullptr, "show this help and exit"},
    {"v", "version", nullptr, "show the version and exit"},
};

// The text of --help.
QString HelpText();

}  // namespace fw::cli
