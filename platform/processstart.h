#pragma once

namespace fw {

// What each of the program's executables does first, before anything opens a file.
//
// Descriptors 0, 1 and 2 are made valid: one that is closed is opened on /dev/null (standard
// input for reading, the others for writing), as daemons and coreutils do. Otherwise the next
// file opened would take its number, and a message meant for standard error would land in it,
// or a list read from standard input would read it. False when /dev/null cannot be opened:
// the program should not go on then.
bool MakeStandardDescriptorsValid();

// A write beyond the file-size limit (ulimit -f) then fails with EFBIG, as a failure of the
// file being written, instead of ending the whole process with SIGXFSZ.
void IgnoreFileSizeLimitSignal();

}  // namespace fw
