#include "platform/filenames.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>

namespace fw {

namespace {

constexpr char16_t kEscapeBase = 0xDC00;  // a stray byte b (0x80..0xFF) becomes U+DC00 + b
constexpr char16_t kFirstEscape = 0xDC80;
constexpr char16_t kLastEscape = 0xDCFF;

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the valid UTF-8 sequence that starts at `at` (1 to 4), or 0 when the byte
// there does not begin one. The rules are those of well-formed UTF-8: no overlong forms, no
// encoded surrogates, nothing above U+10FFFF.
int ValidSequenceLength(const unsigned char* bytes, qsizetype at, qsizetype size) {
    const unsigned char lead = bytes[at];
    if (lead < 0x80) return 1;
    int length;
    unsigned char low = 0x80;  // the range of the second byte
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;   // below: overlong
        if (lead == 0xED) high = 0x9F;  // above: a surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;   // below: overlong
        if (lead == 0xF4) high = 0x8F;  // above: beyond U+10FFFF
    } else {
        return 0;  // a continuation byte, C0, C1 or F5..FF
    }
    if (size - at < length) return 0;
    if (bytes[at + 1] < low || bytes[at + 1] > high) return 0;
    for (int k = 2; k < length; ++k) {
        if (!IsContinuation(bytes[at + k])) return 0;
    }
    return length;
}

void AppendUtf8(QByteArray& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The bytes of `name`; `exact` is cleared when the text holds something no file name holds
// (U+0000, or a lone surrogate outside U+DC80..U+DCFF).
QByteArray Encode(QStringView name, bool& exact) {
    exact = true;
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    const qsizetype size = name.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = name[i].unicode();
        if (unit < 0x80) {
            if (unit == 0) exact = false;
            bytes += char(unit);
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size &&
                   QChar::isLowSurrogate(name[i + 1].unicode())) {
            AppendUtf8(bytes, QChar::surrogateToUcs4(unit, name[i + 1].unicode()));
            ++i;
        } else if (unit >= kFirstEscape && unit <= kLastEscape) {
            bytes += char(unit - kEscapeBase);
        } else if (QChar::isSurrogate(unit)) {
            exact = false;
            AppendUtf8(bytes, QChar::ReplacementCharacter);
        } else {
            AppendUtf8(bytes, unit);
        }
    }
    return bytes;
}

}  // namespace

QString DecodeFileName(QByteArrayView bytes) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype size = bytes.size();
    // Most names are plain ASCII, which Qt converts fastest.
    if (std::all_of(data, data + size, [](unsigned char byte) { return byte < 0x80; })) {
        return QString::fromLatin1(bytes);
    }
    QString text(size, Qt::Uninitialized);  // never more UTF-16 units than bytes
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    qsizetype n = 0;
    for (qsizetype at = 0; at < size;) {
        const int length = ValidSequenceLength(data, at, size);
        switch (length) {
            case 0:
                // Not part of valid UTF-8: kept as its own stand-in, and decoding goes on with
                // the next byte (a byte that only continues a sequence is never valid alone,
                // so each byte of a broken sequence is escaped on its own).
                out[n++] = char16_t(kEscapeBase + data[at]);
                at += 1;
                break;
            case 1:
                out[n++] = data[at];
                at += 1;
                break;
            case 2:
                out[n++] = char16_t(((data[at] & 0x1F) << 6) | (data[at + 1] & 0x3F));
                at += 2;
                break;
            case 3:
                out[n++] = char16_t(((data[at] & 0x0F) << 12) | ((data[at + 1] & 0x3F) << 6) |
                                    (data[at + 2] & 0x3F));
                at += 3;
                break;
            default: {
                const char32_t c = ((data[at] & 0x07) << 18) | ((data[at + 1] & 0x3F) << 12) |
                                   ((data[at + 2] & 0x3F) << 6) | (data[at + 3] & 0x3F);
                out[n++] = QChar::highSurrogate(c);
                out[n++] = QChar::lowSurrogate(c);
                at += 4;
                break;
            }
        }
    }
    text.truncate(n);
    return text;
}

QByteArray EncodeFileName(QStringView name) {
    bool exact;
    return Encode(name, exact);
}

QByteArray NativePath(QStringView path) {
    bool exact;
    QByteArray bytes = Encode(path, exact);
    return exact ? bytes : QByteArray();
}

QString AbsolutePath(const QString& path) {
    if (path.isEmpty() || path.startsWith(u'/')) return path;
    std::unique_ptr<char, decltype(&std::free)> current(::getcwd(nullptr, 0), &std::free);
    if (!current) return path;  // the current folder is gone: the path stays relative
    QString folder = DecodeFileName(current.get());
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder + path;
}

QString CanonicalPath(const QString& path) {
    if (path.isEmpty()) return {};
    std::unique_ptr<char, decltype(&std::free)> resolved(
        ::realpath(NativePath(path).constData(), nullptr), &std::free);
    return resolved ? DecodeFileName(resolved.get()) : QString();
}

QString PathFromFileUrl(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // The fully encoded path holds only ASCII; its escapes are the bytes of the name.
    const QByteArray bytes =
        QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    const QString path = DecodeFileName(bytes);
    const QString host = url.host();
    return host.isEmpty() ? path : QStringLiteral("//") + host + path;
}

QUrl FileUrlFromPath(const QString& path) {
    QUrl url = QUrl::fromLocalFile(path);
    const bool standIns = std::any_of(path.cbegin(), path.cend(), [](QChar c) {
        return c.unicode() >= kFirstEscape && c.unicode() <= kLastEscape;
    });
    if (standIns) {
        // Qt would escape the stand-ins' own UTF-8 forms; the name's bytes are escaped instead.
        url.setPath(QString::fromLatin1(EncodeFileName(path).toPercentEncoding("/!$&'()*+,;=:@")),
                    QUrl::TolerantMode);
    }
    return url;
}

int OpenFileForReading(QFile& file, const QString& path) {
    int fd;
    do {
        fd = ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    // Reads wait for their data again; the flag was only there for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return EIO;
    }
    return 0;
}

}  // namespace fw
