/*
 * Compiles a pattern into tokens once and matches names by simulating a nondeterministic
 * automaton. A set of pattern positions advances one case-folded code point at a time, and
 * wildcard tokens may step past themselves without consuming input. "*" and "*.*" skip all
 * matching, and "*" followed only by literals that begin with "." becomes a case-insensitive
 * suffix test. DosStar, DosQm and DosDot carry the rules that depend on the name's last dot and
 * its end.
 */
#include "platform/wildcard.h"

#include <QChar>
#include <QVarLengthArray>
#include <algorithm>

namespace fw {

namespace {

using CodePoints = QVarLengthArray<char32_t, 128>;

// The name's characters, case-folded, as whole code points.
CodePoints FoldedCodePoints(QStringView text) {
    CodePoints out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        // An unpaired surrogate is kept as a code point of its own rather than dropped.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        out.append(QChar::toCaseFolded(c));
    }
    return out;
}

// No Unicode code point reaches this value, so it can never equal a real character.
constexpr char32_t kEnd = 0xFFFFFFFF;  // stands for "past the last character"

}  // namespace

WildcardPattern::WildcardPattern(QStringView pattern) {
    if (pattern == u"*" || pattern == u"*.*") {
        matchesEverything_ = true;
        return;
    }
    const CodePoints p = FoldedCodePoints(pattern);
    for (qsizetype i = 0; i < p.size(); ++i) {
        const char32_t c = p[i];
        const bool last = i + 1 == p.size();
        const char32_t next = last ? 0 : p[i + 1];
        if (c == U'?') {
            tokens_.push_back({Op::DosQm, 0});
        } else if (c == U'.' && (last || next == U'?' || next == U'*')) {
            tokens_.push_back({Op::DosDot, 0});
        } else if (c == U'*' && next == U'.') {
            tokens_.push_back({Op::DosStar, 0});
        } else if (c == U'*') {
            tokens_.push_back({Op::Star, 0});
        } else {
            tokens_.push_back({Op::Literal, c});
        }
    }
    // "*" before a "." stops at the name's last dot, so "*.ext" with a plain extension takes
    // exactly the names that end in ".ext".
    const bool plainSuffix = tokens_.size() >= 2 && tokens_[0].op == Op::DosStar &&
                             std::all_of(tokens_.begin() + 1, tokens_.end(),
                                         [](const Token& t) { return t.op == Op::Literal; }) &&
                             tokens_[1].ch == U'.';
    // For "*.bmp" the tokens are DosStar then the literals '.', 'b', 'm', 'p', so suffix_ is
    // ".bmp"; "*.b?p" holds a DosQm and keeps the full matcher.
    if (plainSuffix) {
        for (auto t = tokens_.begin() + 1; t != tokens_.end(); ++t) {
            suffix_.append(QString::fromUcs4(&t->ch, 1));
        }
    }
}

bool WildcardPattern::matches(QStringView name) const {
    if (matchesEverything_) return true;
    if (!suffix_.isEmpty()) return name.endsWith(suffix_, Qt::CaseInsensitive);
    const CodePoints text = FoldedCodePoints(name);
    // lastDot is where DosStar must stop; it stays -1 when the name has no dot.
    qsizetype lastDot = -1;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == U'.') lastDot = i;
    }

    // A set of pattern positions, advanced over the name one character at a time.
    const qsizetype n = static_cast<qsizetype>(tokens_.size());
    // Entry p set means the first p tokens can match the name read so far; entry n set means the
    // whole pattern does.
    QVarLengthArray<char, 64> current(n + 1, 0);
    QVarLengthArray<char, 64> following(n + 1, 0);
    current[0] = 1;

    // Adds the positions reachable without consuming `c` (kEnd past the last character).
    auto close = [&](QVarLengthArray<char, 64>& states, char32_t c) {
        for (qsizetype p = 0; p < n; ++p) {
            if (!states[p]) continue;
            switch (tokens_[p].op) {
                case Op::Star:
                case Op::DosStar:
                    states[p + 1] = 1;
                    break;
                case Op::DosQm:
                    if (c == kEnd || c == U'.') states[p + 1] = 1;
                    break;
                case Op::DosDot:
                    if (c == kEnd) states[p + 1] = 1;
                    break;
                case Op::Literal:
                    break;
            }
        }
    };

    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        close(current, c);
        bool any = false;
        std::fill(following.begin(), following.end(), 0);
        for (qsizetype p = 0; p < n; ++p) {
            if (!current[p]) continue;
            const Token& t = tokens_[p];
            switch (t.op) {
                case Op::Literal:
                    if (t.ch == c) following[p + 1] = any = 1;
                    break;
                case Op::Star:
                    following[p] = any = 1;
                    break;
                case Op::DosStar:
                    // Runs up to the name's last dot, never over it.
                    if (i != lastDot) following[p] = any = 1;
                    break;
                case Op::DosQm:
                    if (c != U'.') following[p + 1] = any = 1;
                    break;
                case Op::DosDot:
                    if (c == U'.') following[p + 1] = any = 1;
                    break;
            }
        }
        // No position survived this character, so no match is possible any more.
        if (!any) return false;
        std::swap(current, following);
    }
    // Past the end, trailing stars, DosQm and DosDot may still close: "a.*" takes "a" when DosDot
    // and then Star step through to n.
    close(current, kEnd);
    return current[n] != 0;
}

bool MatchesWildcard(QStringView name, QStringView pattern) {
    // The pattern is compiled anew on every call; a WildcardPattern object avoids that for many
    // names.
    return WildcardPattern(pattern).matches(name);
}

}  // namespace fw
