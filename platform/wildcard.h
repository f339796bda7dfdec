#pragma once

#include <QString>
#include <QStringView>
#include <vector>

namespace fw {

// A file-name pattern with the wildcard rules of directory listings on the classic desktop
// platform, compiled once and matched against many names:
//   - letters compare without regard to case;
//   - "*" matches any run of characters; "*.*" matches every name, with or without a dot;
//   - "?" matches any one character, and also nothing at the end of the name or before a dot
//     ("???.txt" takes "ab.txt");
//   - "*" directly before a "." stops at the name's last dot, so "*.bmp" looks at the last
//     extension only;
//   - a "." before "*", "?" or the end of the pattern also matches the end of the name
//     ("*." takes names without an extension, "a.*" takes "a").
class WildcardPattern {
  public:
    explicit WildcardPattern(QStringView pattern);

    bool matches(QStringView name) const;

  private:
    enum class Op : char { Literal, Star, DosStar, DosQm, DosDot };
    struct Token {
        Op op;
        char32_t ch;  // case-folded, for literals
    };

    std::vector<Token> tokens_;
    bool matchesEverything_ = false;
    // Set for the common "*.ext" (an extension without wildcards): the name's end, compared
    // without regard to case, decides.
    QString suffix_;
};

// One-off form of WildcardPattern::matches.
bool MatchesWildcard(QStringView name, QStringView pattern);

}  // namespace fw
