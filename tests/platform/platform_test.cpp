// The platform layer: file attributes as the import rules compare them, wildcards, and what a
// program does first.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <optional>

#include "platform/fileattributes.h"
#include "platform/processstart.h"
#include "platform/wildcard.h"
#include "platform/writeprobe.h"
#include "support/convertfixtures.h"
#include "support/foldertree.h"
#include "support/immutablefile.h"

namespace fw {
namespace {

using test::MakeTree;

// From the cases, a plain file gives 32, a folder gives 16 instead, a leading dot adds 2, mode
// 0444 adds 1, and a symbolic link adds 1024 to its target's value. For example, .ld = 16 + 2 +
// 1024 = 1042.
TEST(FileAttributes, Values) {
    QTemporaryDir dir;
    MakeTree(dir.path(), {{"f"}, {".h"}, {".hr", 0444}, {"r", 0444}, {"d/"}, {".hd/"}});
    ASSERT_EQ(symlink("f", QFile::encodeName(dir.path() + "/lf").constData()), 0);
    ASSERT_EQ(symlink("d", QFile::encodeName(dir.path() + "/.ld").constData()), 0);
    struct Case {
        const char* name;
        int value;
    };
    // "d/" with a trailing slash gives the folder's own value. The dotted link ".ld" takes its 2
    // from the link's own name, since its target "d" has none.
    for (const Case& c :
         {Case{"f", 32}, Case{".h", 34}, Case{".hr", 35}, Case{"r", 33}, Case{"d", 16},
          Case{".hd", 18}, Case{"d/", 16}, Case{"lf", 1056}, Case{".ld", 1042}}) {
        EXPECT_EQ(ReadFileAttributes(dir.path() + "/" + c.name), std::optional<int>(c.value))
            << c.name;
    }
    // A missing path gives no value at all, not zero.
    EXPECT_EQ(ReadFileAttributes(dir.path() + "/missing"), std::nullopt);
}

// Case is ignored, non-ASCII letters included. "*." matches only names with no dot, "a.*" also
// matches a bare "a", and each "?" needs exactly one character.
TEST(Wildcard, ClassicRules) {
    struct Case {
        const char16_t* name;
        const char16_t* pattern;
        bool match;
    };
    for (const Case& c : {
             Case{u"a.bmp", u"*.bmp", true},
             Case{u"A.BMP", u"*.bmp", true},
             Case{u"a.bmp.txt", u"*.bmp", false},
             Case{u"a.txt.bmp", u"*.bmp", true},
             Case{u"x.bmpx", u"*.bmp", false},
             Case{u".bmp", u"*.bmp", true},
             Case{u"noext", u"*.*", true},
             Case{u"a.b.c", u"*.*", true},
             Case{u"noext", u"*", true},
             Case{u"noext", u"*.", true},
             Case{u"a.b", u"*.", false},
             Case{u"ab.txt", u"???.txt", true},
             Case{u"abcd.txt", u"???.txt", false},
             Case{u"a.bmp", u"*.b?p", true},
             Case{u"a.bp", u"*.b?p", false},
             Case{u"a", u"a.*", true},
             Case{u"a.x", u"a.*", true},
             Case{u"ab", u"a.*", false},
             Case{u"MÜLLER.BMP", u"müller.*", true},
             Case{u"写真.bmp", u"*.BMP", true},
             Case{u"a.jpeg", u"*.j*", true},
             Case{u"a.jpg", u"*.jp?g", false},
         }) {
        EXPECT_EQ(MatchesWildcard(QString::fromUtf16(c.name), QString::fromUtf16(c.pattern)),
                  c.match)
            << QString::fromUtf16(c.name).toStdString() << " ~ "
            << QString::fromUtf16(c.pattern).toStdString();
    }
}

// Why a file cannot be written, found by trying what writing it takes; nothing is left behind.
TEST(WriteProbe, NamesTheCause) {
    QTemporaryDir dir;
    test::MakeTree(dir.path(), {{"plain.ini"}, {"folder.ini/"}, {"locked.ini"}});
    const test::ImmutableFile locked(dir.filePath("locked.ini"));
    const struct {
        const char* name;
        AtomicFileError expected;
    } cases[] = {
        {"plain.ini", AtomicFileError::None},
        {"new.ini", AtomicFileError::None},
        {"folder.ini", AtomicFileError::InvalidName},
        {"missing/new.ini", AtomicFileError::FolderMissing},
        {"locked.ini", AtomicFileError::AccessDenied},
    };
    for (const auto& c : cases) {
        // The immutable flag cannot be set on every file system. Where it was not, the locked case
        // is skipped rather than failed.
        if (QString(c.name) == "locked.ini" && !locked.made()) continue;  // no such flag here
        EXPECT_EQ(ProbeWrite(dir.filePath(c.name), 10000).error, c.expected) << c.name;
    }
    // Probing "new.ini" must not leave the file behind, and the folder must hold only the three
    // entries made above.
    EXPECT_FALSE(QFile::exists(dir.filePath("new.ini")));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{"folder.ini", "locked.ini", "plain.ini"}));
}

// Standard descriptors that a program starts without are opened on /dev/null, those it has
// are left alone, so that the next file opened never takes the number of one of them.
TEST(ProcessStart, ClosedStandardDescriptorsAreOpenedOnDevNull) {
    // Each bit says whether that descriptor stays open. For example, 0b101 keeps 0 and 2 and
    // closes 1.
    for (int open : {0b000, 0b101, 0b010}) {  // which of 0, 1, 2 stay open
        // This runs in a child process, because closing the standard descriptors would break the
        // test runner. Each failing check returns its own code, 10 to 60, with the descriptor
        // number added.
        const int status = test::RunInChild(
            [open] {
                // Standard output is examined before any closing, so that an open one can later be
                // shown to be the same file.
                struct stat kept {};
                ::fstat(STDOUT_FILENO, &kept);
                for (int fd = 0; fd <= 2; ++fd) {
                    if ((open & (1 << fd)) == 0) ::close(fd);
                }
                if (!MakeStandardDescriptorsValid()) return 10;
                struct stat null {};
                ::stat("/dev/null", &null);
                for (int fd = 0; fd <= 2; ++fd) {
                    struct stat st {};
                    if (::fstat(fd, &st) != 0) return 20 + fd;
                    const bool isNull = st.st_rdev == null.st_rdev && S_ISCHR(st.st_mode);
                    const bool wasOpen = (open & (1 << fd)) != 0;
                    if (!wasOpen && !isNull) return 30 + fd;
                    if (fd == STDOUT_FILENO && wasOpen && st.st_ino != kept.st_ino) return 40;
                    const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
                    // A reopened descriptor must have the direction its number implies: read for 0
                    // and write for 1 and 2.
                    if (!wasOpen && mode != (fd == 0 ? O_RDONLY : O_WRONLY)) return 50 + fd;
                }
                // The next file opened takes a number of its own.
                return ::open("/dev/null", O_RDONLY) > 2 ? 0 : 60;
            },
            false);
        // A nonzero status names the check that failed, for example 31 means descriptor 1 was not
        // /dev/null.
        EXPECT_EQ(status, 0) << "open: " << open;
    }
}

}  // namespace
}  // namespace fw
