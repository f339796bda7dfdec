// Names quoted for the terminal as GNU coreutils quote them (ls --quoting-style=shell-escape),
// except that a name of printable characters only is left exactly as it is.
#include "common/quotednames.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(QuotedNames, ControlBytesNeverReachTheTerminalRaw) {
    const struct {
        std::string_view name;
        std::string_view shown;
    } cases[] = {
        // Printable only: as it is, spaces, quotes and non-ASCII letters included.
        {"photo.bmp", "photo.bmp"},
        {"my photo's.bmp", "my photo's.bmp"},
        {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.bmp",
         "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.bmp"},
        {"", ""},
        // A line end that would forge a line of its own.
        {"a\nb", "'a'$'\\n''b'"},
        {"\nb", "''$'\\n''b'"},
        {"a\n", "'a'$'\\n'"},
        {"\n\n", "''$'\\n\\n'"},
        // Escape sequences: the title, the screen.
        {"e\x1b]0;x\a", "'e'$'\\033'']0;x'$'\\a'"},
        {"a b\tc", "'a b'$'\\t''c'"},
        {"a\x01\x02"
         "b",
         "'a'$'\\001\\002''b'"},
        {"x\x7fy", "'x'$'\\177''y'"},
        {"it's\tx", "'it'\\''s'$'\\t''x'"},
        // C1 controls, valid UTF-8 but not printable.
        {"c1\xc2\x9bz", "'c1'$'\\302\\233''z'"},
        // Bytes that are not UTF-8, alone or cut short.
        {"lat\xe9in", "'lat'$'\\351''in'"},
        {"\xe2\x82x", "''$'\\342\\202''x'"},
        {"\xed\xa0\x80", "''$'\\355\\240\\200'"},           // a surrogate
        {"\xc0\xaf", "''$'\\300\\257'"},                    // an overlong "/"
        {"\xf4\x90\x80\x80", "''$'\\364\\220\\200\\200'"},  // beyond U+10FFFF
        {"\xf0\x9f\x98\x80\n", "'\xf0\x9f\x98\x80'$'\\n'"},
        {std::string_view("a\0b", 3), "'a'$'\\000''b'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QuoteForTerminal(c.name), c.shown) << c.name;
    }
}

TEST(QuotedNames, APathHoldingStrayBytesShowsThemEscaped) {
    // U+DCE9 stands for the byte 0xE9 of a name that is not UTF-8.
    EXPECT_EQ(QuotedName(QStringLiteral("/in/lat") + QChar(0xdce9) + QStringLiteral("in.bmp")),
              QStringLiteral("'/in/lat'$'\\351''in.bmp'"));
    EXPECT_EQ(QuotedName(QStringLiteral("/in/caf\u00e9.bmp")), QStringLiteral("/in/caf\u00e9.bmp"));
}

}  // namespace
}  // namespace fw
