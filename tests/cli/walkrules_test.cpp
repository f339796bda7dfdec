// The folder-walk rules through fennoway-cli's folder arguments: the files a folder expands to
// are named, in list order, as they fail to load (the tree's files are empty).
#include "support/walkrules.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "common/quotednames.h"

namespace fw {
namespace {

class CliWalkRules : public ::testing::TestWithParam<test::WalkRuleCase> {};

TEST_P(CliWalkRules, FolderArgumentWithExtension) {
    const test::WalkRuleCase& c = GetParam();
    test::TemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    test::MakeTree(dir.path(), c.tree);
    QProcess cli;
    cli.start(QStringLiteral(FENNOWAY_CLI), {QStringLiteral("-j"), QStringLiteral("1"),
                                             QStringLiteral("-e"), c.extension(), dir.path()});
    ASSERT_TRUE(cli.waitForFinished(120000));
    // The paths are printed as the terminal shows them (a name that is not UTF-8 quoted, its
    // stray bytes escaped).
    const QStringList lines =
        QString::fromUtf8(cli.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
    const QString prefix = QStringLiteral("fennoway-cli: ");
    QStringList named;
    for (const QString& line : lines) {
        const qsizetype reason = line.lastIndexOf(QStringLiteral(": "));
        if (line.contains(dir.path()) && reason > prefix.size()) {
            named << line.mid(prefix.size(), reason - prefix.size());
        }
    }
    QStringList expected;
    for (const QString& path : test::Under(dir.path(), c.expected)) expected << QuotedName(path);
    EXPECT_EQ(named, expected);
    EXPECT_EQ(cli.exitCode(), c.expected.isEmpty() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Trees, CliWalkRules, ::testing::ValuesIn(test::WalkRuleCases()),
                         test::WalkRuleCaseName);

}  // namespace
}  // namespace fw
