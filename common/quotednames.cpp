#include "common/quotednames.h"

#include "platform/filenames.h"

namespace fw {

namespace {

// The length of the printable UTF-8 character at the start of `text`, or 0 when it begins with
// a control character or with bytes that are not valid UTF-8.
std::size_t PrintableLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first < 0x80) return first >= 0x20 && first != 0x7f ? 1 : 0;
    std::size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte, narrowed where the first needs it
    unsigned char high = 0xbf;
    if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
        if (first == 0xc2) low = 0xa0;  // U+0080..U+009F are the C1 controls
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        if (first == 0xe0) low = 0xa0;   // no overlong forms
        if (first == 0xed) high = 0x9f;  // no surrogates
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        if (first == 0xf0) low = 0x90;
        if (first == 0xf4) high = 0x8f;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
    }
    return length;
}

void AppendEscape(std::string& out, unsigned char byte) {
    static constexpr char kNamed[] = "abtnvfr";  // bytes 7 to 13
    out += '\\';
    if (byte >= 7 && byte <= 13) {
        out += kNamed[byte - 7];
        return;
    }
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
}

}  // namespace

std::string QuoteForTerminal(std::string_view name) {
    bool printable = true;
    for (std::size_t i = 0; printable && i < name.size();) {
        const std::size_t length = PrintableLength(name.substr(i));
        printable = length > 0;
        i += length;
    }
    if (printable) return std::string(name);

    // Single quotes around the whole name; each run of other bytes closes them for a $'...'.
    std::string out = "'";
    bool escaping = false;
    for (std::size_t i = 0; i < name.size();) {
        const std::size_t length = PrintableLength(name.substr(i));
        if (length == 0) {
            if (!escaping) out += "'$'";
            escaping = true;
            AppendEscape(out, static_cast<unsigned char>(name[i]));
            ++i;
            continue;
        }
        if (escaping) out += "''";
        escaping = false;
        if (name[i] == '\'') {
            out += "'\\''";
        } else {
            out.append(name.substr(i, length));
        }
        i += length;
    }
    out += '\'';
    return out;
}

QString QuotedName(const QString& path) {
    const QByteArray bytes = EncodeFileName(path);
    const std::string quoted =
        QuoteForTerminal(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    return DecodeFileName(QByteArrayView(quoted.data(), qsizetype(quoted.size())));
}

}  // namespace fw
