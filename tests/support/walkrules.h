#pragma once

// The table of folder-walk rules, run through every way a folder's files are collected: the
// walk itself, "Add All File(s) In Folder", a dropped folder and fennoway-cli's folder
// arguments.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "support/foldertree.h"

namespace fw::test {

struct WalkRuleCase {
    const char* name;
    std::vector<TreeEntry> tree;
    const char* pattern;   // "*." followed by the extension as typed
    QStringList expected;  // relative to the tree's root, in list order

    // The extension typed for the folder import ("*" for every file).
    QString extension() const { return QString::fromUtf8(pattern).mid(2); }
    // A dropped folder takes every file: the case applies to a drop when its pattern takes
    // every file of its tree too.
    bool appliesToADrop() const {
        if (QString::fromUtf8(pattern) == "*.*") return true;
        if (QString::fromUtf8(pattern) != "*.bmp") return false;
        for (const TreeEntry& e : tree) {
            if (!e.path.endsWith(u'/') && !e.path.endsWith(".bmp")) return false;
        }
        return true;
    }
};

// A text with stand-ins for stray bytes (U+DC80 + byte, see TreeBytes).
inline QString StrayBytes(const char16_t* text) { return QStringView(text).toString(); }

inline std::vector<WalkRuleCase> WalkRuleCases() {
    return {

        WalkRuleCase{"extensionBmp_skipsTildeAndOtherTypes_matchesAnyCase",
                     {{"a.bmp"}, {"~tmp.bmp"}, {"b.txt"}, {"sub/c.BMP"}},
                     "*.bmp",
                     {"a.bmp", "sub/c.BMP"}},
        WalkRuleCase{"star_takesEveryType",
                     {{"a.bmp"}, {"~tmp.bmp"}, {"b.txt"}, {"noext"}, {"sub/c.BMP"}},
                     "*.*",
                     {"a.bmp", "b.txt", "noext", "sub/c.BMP"}},
        WalkRuleCase{"hiddenFile34_skipped_hiddenReadOnly35_taken",
                     {{".h34.bmp"}, {".h35.bmp", 0444}, {"plain.bmp", 0444}},
                     "*.bmp",
                     {".h35.bmp", "plain.bmp"}},
        WalkRuleCase{"hiddenFolder_entered",
                     {{".hidden/d.bmp"}, {"e.bmp"}},
                     "*.bmp",
                     {"e.bmp", ".hidden/d.bmp"}},
        WalkRuleCase{"breadthFirst_rootFilesFirst_levelByLevel",
                     {{"a/x/deep.bmp"}, {"a/z.bmp"}, {"b/y.bmp"}, {"top.bmp"}, {"b/w/v.bmp"}},
                     "*.bmp",
                     {"top.bmp", "a/z.bmp", "b/y.bmp", "a/x/deep.bmp", "b/w/v.bmp"}},
        WalkRuleCase{"listingOrder_ignoresCase_tiesByExactText",
                     {{"c.bmp"}, {"a.bmp"}, {"B.bmp"}, {"A.bmp"}, {"sub2/f.bmp"}, {"Sub1/g.bmp"}},
                     "*.bmp",
                     {"A.bmp", "a.bmp", "B.bmp", "c.bmp", "Sub1/g.bmp", "sub2/f.bmp"}},
        WalkRuleCase{"unsafeFolderNames_skippedWithEverythingBelow",
                     {{"q?x/a.bmp"},
                      {"ctl\x01/b.bmp"},
                      {"del\x7f/c.bmp"},
                      {"c1\u0085/d.bmp"},
                      {"q?x/deeper/e.bmp"},
                      {"ok/f.bmp"}},
                     "*.bmp",
                     {"ok/f.bmp"}},
        WalkRuleCase{"unicodeNames_taken",
                     {{"Müller/写真.bmp"}, {"€.bmp"}, {"naïve – dash/x.bmp"}},
                     "*.bmp",
                     {"€.bmp", "Müller/写真.bmp", "naïve – dash/x.bmp"}},
        // Names written under another code page: each stray byte is kept, so every path leads
        // back to its file, and a folder's stray byte counts as no unsafe character. A name
        // holding the replacement character itself stays apart from them.
        WalkRuleCase{"namesNotUtf8_takenByTheirBytes",
                     {{StrayBytes(u"lat\xdce9in.bmp")},
                      {StrayBytes(u"lat\ufffdin.bmp")},
                      {"ok.bmp"},
                      {StrayBytes(u"d\xdce9p/\xdcfc.bmp")},
                      {StrayBytes(u"c1\xdc85/y.bmp")},
                      {StrayBytes(u"cut\xdce2\xdc82/z.bmp")}},
                     "*.bmp",
                     {StrayBytes(u"lat\xdce9in.bmp"), StrayBytes(u"lat\ufffdin.bmp"), "ok.bmp",
                      StrayBytes(u"c1\xdc85/y.bmp"), StrayBytes(u"cut\xdce2\xdc82/z.bmp"),
                      StrayBytes(u"d\xdce9p/\xdcfc.bmp")}},
        WalkRuleCase{"wildcardInExtension_actsAsWildcard",
                     {{"a.bmp"}, {"b.bnp"}, {"c.bm"}, {"d.bmp.txt"}},
                     "*.b?p",
                     {"a.bmp", "b.bnp"}},
        WalkRuleCase{"emptyTree_nothing", {{"empty/"}}, "*.*", {}}};
}

inline std::string WalkRuleCaseName(const ::testing::TestParamInfo<WalkRuleCase>& info) {
    return info.param.name;
}

}  // namespace fw::test
