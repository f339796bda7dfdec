// A replaced file keeps what it was (owner, group, mode, ACL, extended attributes) or is left
// alone with the reason, and its temporary is never open to more users than the result.
#include "platform/atomicfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/convertfixtures.h"

namespace fw {
namespace {

constexpr uid_t kNobody = 65534;

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

// A POSIX ACL as the attribute system.posix_acl_access holds it: version 2, then (tag,
// permissions, id) entries in order. Here: the owner and the group read and write, "nobody"
// and the others read.
QByteArray AclGivingNobodyRead() {
    struct Entry {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    };
    const Entry entries[] = {
        {0x01, 6, ~0u},      // the owner
        {0x02, 4, kNobody},  // the user nobody
        {0x04, 6, ~0u},      // the group
        {0x10, 6, ~0u},      // the mask
        {0x20, 4, ~0u},      // the others
    };
    QByteArray acl(4, '\0');
    const std::uint32_t version = 2;
    std::memcpy(acl.data(), &version, 4);
    acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
    return acl;
}

QByteArray Attribute(const QString& path, const char* name) {
    char value[256];
    const ssize_t size = ::getxattr(Native(path).constData(), name, value, sizeof value);
    return size < 0 ? QByteArray() : QByteArray(value, int(size));
}

bool Replace(const QString& path, const QByteArray& contents,
             AtomicFile::Temporary temporary = AtomicFile::Temporary::Unnamed,
             AtomicFileError* error = nullptr) {
    AtomicFile file(path);
    const bool done = file.open({}, temporary) &&
                      ::write(file.fd(), contents.constData(), size_t(contents.size())) ==
                          ssize_t(contents.size()) &&
                      file.commit();
    if (error) *error = file.error();
    return done;
}

class AtomicFileProperties : public ::testing::TestWithParam<AtomicFile::Temporary> {};

TEST_P(AtomicFileProperties, AReplacedFileKeepsOwnerGroupModeAclAndAttributes) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to give the file to another user";
    QTemporaryDir dir;
    const QString path = dir.filePath("a.jpg");
    test::WriteFileBytes(path, "old");
    ASSERT_EQ(::chown(Native(path).constData(), kNobody, kNobody), 0);
    const QByteArray acl = AclGivingNobodyRead();
    if (::setxattr(Native(path).constData(), "system.posix_acl_access", acl.constData(),
                   size_t(acl.size()), 0) != 0) {
        GTEST_SKIP() << "no ACLs here: " << std::strerror(errno);
    }
    ASSERT_EQ(::setxattr(Native(path).constData(), "user.origin", "camera", 6, 0), 0);
    // A default ACL of the folder, which a new file would inherit, goes.
    ASSERT_EQ(::setxattr(Native(dir.path()).constData(), "system.posix_acl_default",
                         acl.constData(), size_t(acl.size()), 0),
              0);
    struct stat before {};
    ASSERT_EQ(::stat(Native(path).constData(), &before), 0);

    ASSERT_TRUE(Replace(path, "new", GetParam()));
    EXPECT_EQ(test::ReadFileBytes(path), "new");
    struct stat after {};
    ASSERT_EQ(::stat(Native(path).constData(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino);  // replaced, not written in place
    EXPECT_EQ(after.st_uid, kNobody);
    EXPECT_EQ(after.st_gid, kNobody);
    EXPECT_EQ(after.st_mode & 07777, 0664u);
    EXPECT_EQ(Attribute(path, "system.posix_acl_access"), acl);
    EXPECT_EQ(Attribute(path, "user.origin"), "camera");

    // A file without an ACL stays without, in that folder too.
    const QString plain = dir.filePath("plain.jpg");
    test::WriteFileBytes(plain, "old");
    ASSERT_EQ(::removexattr(Native(plain).constData(), "system.posix_acl_access"), 0);
    ASSERT_EQ(::chmod(Native(plain).constData(), 0640), 0);
    ASSERT_TRUE(Replace(plain, "new", GetParam()));
    EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), QByteArray());
    struct stat plainAfter {};
    ASSERT_EQ(::stat(Native(plain).constData(), &plainAfter), 0);
    EXPECT_EQ(plainAfter.st_mode & 07777, 0640u);
}

// Where the file's properties cannot all be kept, it is left as it is and nothing else stays.
TEST_P(AtomicFileProperties, AFileWhosePropertiesCannotBeKeptIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to set up files of two users";
    QTemporaryDir dir;
    ASSERT_EQ(::chmod(Native(dir.path()).constData(), 0777), 0);
    const QString linked = dir.filePath("linked.jpg");
    const QString rootsFile = dir.filePath("roots.jpg");
    const QString capable = dir.filePath("capable.jpg");
    for (const QString& path : {linked, rootsFile, capable}) {
        test::WriteFileBytes(path, "old");
        ASSERT_EQ(::chmod(Native(path).constData(), 0666), 0);
    }
    ASSERT_EQ(::link(Native(linked).constData(), Native(dir.filePath("other-name")).constData()),
              0);
    ASSERT_EQ(::chown(Native(capable).constData(), kNobody, kNobody), 0);
    // A file capability, which only the super-user may give a file (CAP_SETFCAP).
    const std::uint32_t capability[5] = {0x02000000, 0, 0, 0, 0};
    if (::setxattr(Native(capable).constData(), "security.capability", capability,
                   sizeof capability, 0) != 0) {
        GTEST_SKIP() << "no file capabilities here";
    }
    const struct {
        const QString& path;
        AtomicFileError error;
    } cases[] = {
        {linked, AtomicFileError::OtherHardLinks},
        {rootsFile, AtomicFileError::OwnerNotKept},    // nobody may not give it to root
        {capable, AtomicFileError::AttributeNotKept},  // nobody may not set the capability
    };
    const AtomicFile::Temporary temporary = GetParam();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const int status = test::RunInChild(
            [&] {
                AtomicFileError error = AtomicFileError::None;
                return Replace(c.path, "new", temporary, &error) ? 100 : int(error);
            },
            true);
        EXPECT_EQ(status, int(c.error));
        EXPECT_EQ(test::ReadFileBytes(c.path), "old");
    }
    EXPECT_EQ(test::FolderEntries(dir.path()),
              (QStringList{"capable.jpg", "linked.jpg", "other-name", "roots.jpg"}));
}

// Every open of a regular file in `folder` while `body` runs, as the kernel reports it before
// the opener may go on (fanotify permission events): the file's mode at that moment. Nothing
// when such events are not available.
std::optional<std::vector<mode_t>> ModesAtEveryOpen(const QString& folder,
                                                    const std::function<void()>& body) {
    const int fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
    if (fan < 0) return std::nullopt;
    if (::fanotify_mark(fan, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD,
                        Native(folder).constData()) != 0) {
        ::close(fan);
        return std::nullopt;
    }
    std::vector<mode_t> modes;
    std::atomic<bool> done{false};
    std::thread listener([&] {
        // Each opener waits for its answer: every event is answered, until the body is done.
        while (!done) {
            pollfd ready{fan, POLLIN, 0};
            if (::poll(&ready, 1, 50) <= 0) continue;
            alignas(fanotify_event_metadata) char buffer[4096];
            const ssize_t length = ::read(fan, buffer, sizeof buffer);
            auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
            for (ssize_t left = length; FAN_EVENT_OK(event, left);
                 event = FAN_EVENT_NEXT(event, left)) {
                struct stat st {};
                if (::fstat(event->fd, &st) == 0 && S_ISREG(st.st_mode)) {
                    modes.push_back(st.st_mode & 07777);
                }
                const fanotify_response answer{event->fd, FAN_ALLOW};
                (void)!::write(fan, &answer, sizeof answer);
                ::close(event->fd);
            }
        }
    });
    body();
    done = true;
    listener.join();
    ::close(fan);
    return modes;
}

TEST_P(AtomicFileProperties, TheTemporaryIsNeverOpenToMoreThanTheResult) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to watch every open";
    QTemporaryDir dir;
    const QString path = dir.filePath("secret.jpg");
    test::WriteFileBytes(path, "old");
    ASSERT_EQ(::chmod(Native(path).constData(), 0600), 0);
    const mode_t umask = ::umask(0);  // nothing narrows what the writer asks for
    bool replaced = false;
    const auto modes =
        ModesAtEveryOpen(dir.path(), [&] { replaced = Replace(path, "new", GetParam()); });
    ::umask(umask);
    if (!modes) GTEST_SKIP() << "no fanotify permission events here";
    EXPECT_TRUE(replaced);
    ASSERT_FALSE(modes->empty());
    for (mode_t mode : *modes) EXPECT_EQ(mode & ~0600u, 0u) << std::oct << mode;
}

INSTANTIATE_TEST_SUITE_P(Temporaries, AtomicFileProperties,
                         ::testing::Values(AtomicFile::Temporary::Unnamed,
                                           AtomicFile::Temporary::Named),
                         [](const auto& info) {
                             return info.param == AtomicFile::Temporary::Unnamed
                                        ? std::string("unnamed")
                                        : std::string("named");
                         });

}  // namespace
}  // namespace fw
