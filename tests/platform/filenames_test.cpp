// File names between bytes and text: valid UTF-8 decoded, every other byte kept as a stand-in
// (U+DC80 + byte) and given back exactly.
#include "platform/filenames.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cerrno>
#include <string>

#include "support/foldertree.h"

namespace fw {
namespace {

// Builds the text from raw UTF-16 units, so a case can hold lone surrogates and the U+DC80 + byte
// escapes that a narrow literal could not.
QString Units(std::u16string units) { return QString::fromStdU16String(units); }

// Failures print as hex, since most names here are not readable text.
std::string Hex(const QByteArray& bytes) { return bytes.toHex(' ').toStdString(); }
// Each UTF-16 unit is written in hex and followed by a space, so "é" gives "e9 " and a surrogate
// pair gives two numbers.
std::string Hex(const QString& text) {
    std::string out;
    for (QChar c : text) out += QString::number(c.unicode(), 16).toStdString() + ' ';
    return out;
}

// Each case is checked three ways: bytes decode to the text, the text encodes back to the same
// bytes, and NativePath gives those bytes too.
TEST(FileNames, BytesToTextAndBack) {
    struct Case {
        const char* what;
        QByteArray bytes;
        std::u16string text;
    };
    const Case cases[] = {
        {"empty", "", u""},
        {"ascii", "a.bmp", u"a.bmp"},
        {"two bytes", "\xc3\xa9", u"\u00e9"},
        {"three bytes", "\xe2\x82\xac", u"\u20ac"},
        {"four bytes, a surrogate pair", "\xf0\x9d\x84\x9e", u"\U0001d11e"},
        {"a pair whose low half looks like a stand-in", "\xf0\x90\x82\x80", u"\U00010080"},
        {"highest code point", "\xf4\x8f\xbf\xbf", u"\U0010ffff"},
        {"replacement character itself", "\xef\xbf\xbd", u"\ufffd"},
        {"noncharacter", "\xef\xbf\xbf", u"\uffff"},
        {"last before the surrogates", "\xed\x9f\xbf", u"\ud7ff"},
        {"latin-1 byte in a name", "lat\xe9in.bmp", u"lat\xdce9in.bmp"},
        {"lone continuation", "\x80", u"\xdc80"},
        {"two continuations", "\xbf\xbf", u"\xdcbf\xdcbf"},
        {"lead byte at the end", "\xc3", u"\xdcc3"},
        {"truncated three", "\xe2\x82", u"\xdce2\xdc82"},
        {"truncated three, then ascii",
         "\xe2\x82"
         "A",
         u"\xdce2\xdc82"
         "A"},
        {"truncated four", "\xf0\x9d\x84", u"\xdcf0\xdc9d\xdc84"},
        {"lead byte then a valid sequence", "a\xc3\xc3\xa9", u"a\xdcc3\u00e9"},
        {"overlong two", "\xc0\xaf", u"\xdcc0\xdcaf"},
        {"overlong two, C1", "\xc1\xbf", u"\xdcc1\xdcbf"},
        {"overlong three", "\xe0\x80\xaf", u"\xdce0\xdc80\xdcaf"},
        {"overlong four", "\xf0\x80\x80\xaf", u"\xdcf0\xdc80\xdc80\xdcaf"},
        {"encoded high surrogate", "\xed\xa0\x80", u"\xdced\xdca0\xdc80"},
        // The three bytes that would encode the stand-in U+DCE9 stay three stand-ins: they
        // never name the same file as the single byte E9.
        {"encoded stand-in", "\xed\xb3\xa9", u"\xdced\xdcb3\xdca9"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", u"\xdcf4\xdc90\xdc80\xdc80"},
        {"F5 lead", "\xf5\x80\x80\x80", u"\xdcf5\xdc80\xdc80\xdc80"},
        {"FE FF", "\xfe\xff", u"\xdcfe\xdcff"},
    };
    // Decoding and encoding are both checked against the same pair, so the mapping must hold in
    // both directions.
    for (const Case& c : cases) {
        const QString text = Units(c.text);
        EXPECT_EQ(Hex(DecodeFileName(c.bytes)), Hex(text)) << c.what;
        EXPECT_EQ(Hex(EncodeFileName(text)), Hex(c.bytes)) << c.what;
        EXPECT_EQ(NativePath(text), c.bytes) << c.what;
    }
}

// Text with units that decoding never produces: surrogates outside the escape range, and a NUL.
// EncodeFileName still gives bytes, but NativePath must give nothing so no call can reach a file.
TEST(FileNames, TextsNoNameDecodesTo) {
    struct Case {
        const char* what;
        std::u16string text;
        QByteArray encoded;  // what EncodeFileName gives (for messages); NativePath refuses
    };
    const Case cases[] = {
        {"lone high surrogate", u"a\xd800", "a\xef\xbf\xbd"},
        {"lone low surrogate below the stand-ins", u"\xdc41", "\xef\xbf\xbd"},
        {"low surrogate before high", u"\xdf00\xd834", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"NUL inside", std::u16string(u"a.bmp\0.txt", 10), QByteArray("a.bmp\0.txt", 10)},
    };
    // For the NUL case the encoding keeps all ten bytes, and the NativePath refusal is what stops
    // a path from being cut at the NUL.
    for (const Case& c : cases) {
        const QString text = Units(c.text);
        EXPECT_EQ(Hex(EncodeFileName(text)), Hex(c.encoded)) << c.what;
        EXPECT_TRUE(NativePath(text).isEmpty()) << c.what;
    }
}

// Every byte string must survive decode then encode, which is what lets a name read from disk be
// opened again.
TEST(FileNames, EveryByteStringComesBackExactly) {
    // Every string of one and two bytes, then random longer ones weighted to the bytes above
    // 0x7F, where the escapes are.
    const auto roundTrips = [](const QByteArray& bytes) {
        // Only the final bytes are compared; the text in between may be anything.
        return EncodeFileName(DecodeFileName(bytes)) == bytes;
    };
    // Bytes start at 1, because a NUL never appears in a name. This gives 255 single bytes and 255
    // × 255 = 65025 pairs.
    for (int a = 1; a < 256; ++a) {
        ASSERT_TRUE(roundTrips(QByteArray(1, char(a)))) << a;
        for (int b = 1; b < 256; ++b) {
            const char pair[] = {char(a), char(b)};
            ASSERT_TRUE(roundTrips(QByteArray(pair, 2))) << a << ' ' << b;
        }
    }
    // The fixed seed makes every run try the same strings, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int n = 0; n < 200000; ++n) {
        // The length is 1 to 11 bytes, since the upper bound is exclusive.
        QByteArray bytes(random.bounded(1, 12), Qt::Uninitialized);
        for (char& byte : bytes) {
            // About one byte in four is ASCII from 1 to 127; the rest fall in 128 to 255, where
            // lead and continuation bytes mix.
            byte = char(random.bounded(4) == 0 ? random.bounded(1, 128) : random.bounded(128, 256));
        }
        ASSERT_TRUE(roundTrips(bytes)) << Hex(bytes);
    }
}

// The path of a file URL is percent-decoded to bytes and then decoded like a file name. So %E9
// alone, in either case of hex, turns into its escape unit.
TEST(FileNames, FileUrls) {
    struct Case {
        const char* url;
        std::u16string path;
    };
    const Case cases[] = {
        {"file:///tmp/a.bmp", u"/tmp/a.bmp"},
        {"file:///tmp/a%20b%25.bmp", u"/tmp/a b%.bmp"},
        {"file:///tmp/%C3%A9t%C3%A9.bmp", u"/tmp/\u00e9t\u00e9.bmp"},
        {"file:///tmp/lat%E9in.bmp", u"/tmp/lat\xdce9in.bmp"},
        {"file:///tmp/lat%e9in.bmp", u"/tmp/lat\xdce9in.bmp"},
        {"file://server/share/a.bmp", u"//server/share/a.bmp"},
    };
    for (const Case& c : cases) {
        const QUrl url = QUrl::fromEncoded(c.url);
        EXPECT_EQ(PathFromFileUrl(url), Units(c.path)) << c.url;
        // The round trip through FileUrlFromPath is checked only for URLs without a host.
        if (url.host().isEmpty()) {
            EXPECT_EQ(PathFromFileUrl(FileUrlFromPath(Units(c.path))), Units(c.path)) << c.url;
        }
    }
    // The escape unit goes back out as the single percent-escaped byte, not as the UTF-8 of
    // U+DCE9.
    EXPECT_EQ(FileUrlFromPath(Units(u"/tmp/lat\xdce9in.bmp")).toEncoded(),
              "file:///tmp/lat%E9in.bmp");
    // A URL that is not a file URL gives an empty path.
    EXPECT_TRUE(PathFromFileUrl(QUrl("https://example.com/a.bmp")).isEmpty());
}

TEST(FileNames, CurrentFolderAndLinksReadAsBytes) {
    test::TemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The root is made canonical first, so CanonicalPath's answer can be compared with it exactly.
    const QString root = QDir(dir.path()).canonicalPath();
    const QString folder = root + Units(u"/lat\xdce9in");
    // The folder is made under its raw byte name; the test reads the same name as an escape unit
    // in `folder`.
    ASSERT_EQ(::mkdir((QFile::encodeName(root) + "/lat\xe9in").constData(), 0700), 0);
    ASSERT_EQ(::symlink("lat\xe9in", QFile::encodeName(root + "/link").constData()), 0);
    // The link is followed and "./" and the trailing slash are dropped. The result must keep the
    // escape unit rather than a replacement character.
    EXPECT_EQ(CanonicalPath(root + "/link/./"), folder);
    EXPECT_TRUE(CanonicalPath(root + "/missing").isEmpty());

    // The working folder is saved so it can be restored before any EXPECT runs, and later tests
    // start where they began.
    const QString before = AbsolutePath(QStringLiteral("."));
    ASSERT_EQ(::chdir(NativePath(folder).constData()), 0);
    // A relative name is joined to the current folder, which must itself be read as bytes.
    const QString inside = AbsolutePath(QStringLiteral("a.bmp"));
    ASSERT_EQ(::chdir(NativePath(before).constData()), 0);
    EXPECT_EQ(inside, folder + "/a.bmp");
    EXPECT_EQ(AbsolutePath(QStringLiteral("/x/y")), QStringLiteral("/x/y"));
    // An empty path stays empty rather than becoming the working folder.
    EXPECT_EQ(AbsolutePath(QString()), QString());
}

TEST(FileNames, OpenForReadingByItsBytes) {
    test::TemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A file named with the replacement character beside the one with the stray byte: the
    // stray byte's stand-in must not lead to it, as Qt's own encoding of the text would.
    ASSERT_TRUE(test::WriteTreeFile(dir.path() + Units(u"/lat\xdce9in"), "raw"));
    // The second file is the one that a lossy encoding of the escape unit would open instead.
    ASSERT_TRUE(test::WriteTreeFile(dir.path() + Units(u"/lat\ufffdin"), "replacement"));
    QFile file;
    ASSERT_EQ(OpenFileForReading(file, dir.path() + Units(u"/lat\xdce9in")), 0);
    EXPECT_EQ(file.readAll(), "raw");
    QFile missing;
    EXPECT_EQ(OpenFileForReading(missing, dir.path() + "/nothing"), ENOENT);
    // A NUL would cut the path short, to a file that exists.
    QFile cut;
    // The NUL must make the open fail, not open the file named by the part before it.
    EXPECT_EQ(OpenFileForReading(cut, dir.path() + Units(u"/lat\xdce9in") + QChar(0) + "x"),
              ENOENT);
}

}  // namespace
}  // namespace fw
