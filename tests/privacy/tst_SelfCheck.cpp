// The self-check: which applications it lists, what it says about one, and the trial run of a
// sample text, which never touches the shared placeholder map.
#include "privacy/SelfCheck.h"

#include "fakes/FakeInstalledApps.h"
#include "privacy/KnownAIApp.h"

#include <gtest/gtest.h>

namespace larkspan::test {
namespace {

using SelfCheck::Known;

TEST(SelfCheckTest, NothingInstalledListsTheAIAppsOnly)
{
    const FakeInstalledApps none;
    const QList<Known> known = SelfCheck::knownApps(none);
    ASSERT_EQ(known.size(), KnownAIApp::all().size());
    for (qsizetype i = 0; i < known.size(); ++i) {
        const KnownAIApp& row = KnownAIApp::all().at(i);
        EXPECT_EQ(known.at(i), (Known{row.name, row.bundleID, false, QStringLiteral("AI app")}));
    }
}

// Installed applications: the AI row under the identity that found it; each terminal once, however
// many of the table's identities name its desktop entry, with the entry's name.
TEST(SelfCheckTest, InstalledTerminalsOncePerDesktopEntry)
{
    FakeInstalledApps apps;
    const InstalledApps::App terminal{QStringLiteral("org.gnome.Terminal"), QStringLiteral("Terminal")};
    apps.byIdentity.insert(QStringLiteral("claude-desktop"),
                           {QStringLiteral("claude-desktop"), QStringLiteral("Claude")});
    apps.byIdentity.insert(QStringLiteral("org.gnome.Terminal"), terminal);
    apps.byIdentity.insert(QStringLiteral("gnome-terminal"), terminal);
    apps.byIdentity.insert(QStringLiteral("gnome-terminal-server"), terminal);
    apps.byIdentity.insert(QStringLiteral("kitty"), {QStringLiteral("kitty"), QStringLiteral("kitty")});
    apps.byIdentity.insert(QStringLiteral("xterm"), {QStringLiteral("debian-xterm"), QString()});

    const QList<Known> known = SelfCheck::knownApps(apps);
    const qsizetype ai = KnownAIApp::all().size();
    ASSERT_EQ(known.size(), ai + 3);
    EXPECT_EQ(known.first(),
              (Known{QStringLiteral("Claude"), QStringLiteral("claude-desktop"), true, QStringLiteral("AI app")}));
    EXPECT_FALSE(known.at(1).installed);
    // Ordered by the first identity naming them: "gnome-terminal" < "kitty" < "xterm".
    EXPECT_EQ(known.at(ai), (Known{QStringLiteral("Terminal"), QStringLiteral("org.gnome.Terminal"), true,
                                   QStringLiteral("Terminal")}));
    EXPECT_EQ(known.at(ai + 1).bundleID, QStringLiteral("kitty"));
    EXPECT_EQ(known.at(ai + 2), (Known{QStringLiteral("debian-xterm"), QStringLiteral("debian-xterm"), true,
                                       QStringLiteral("Terminal")})); // no Name: its id
}

TEST(SelfCheckTest, DescribeTable)
{
    const QString unknownAI = QStringLiteral(
        "Larkspan doesn't know this as an AI app, so it won't ask about Safe Paste here. You can still turn it on by "
        "hand in “Paste rules for apps”.");
    const QString terminal = QStringLiteral("Larkspan treats this as a terminal: Paste Guard checks commands pasted "
                                            "into it.");
    const QString notTerminal = QStringLiteral(
        "Larkspan doesn't treat this as a terminal, so Paste Guard won't check commands pasted into it.");
    const QString on = QStringLiteral("Safe Paste is on for this app.");
    const QString other = QStringLiteral("This app has a different paste rule, so Safe Paste won't ask.");
    const QString off = QStringLiteral("Safe Paste is off for this app.");
    struct Row {
        std::optional<QString> name;
        QString id;
        bool safePasteOn;
        bool hasOtherRule;
        QString reportName;
        QStringList lines;
    };
    const Row rows[] = {
        {QStringLiteral("Claude"),
         QStringLiteral("com.anthropic.claudefordesktop"),
         true,
         false,
         QStringLiteral("Claude"),
         {QStringLiteral("Larkspan knows this as an AI app (Claude)."),
          QStringLiteral("Its ID was confirmed on a real computer."), notTerminal, on}},
        // Known by its identity here, from a listing.
        {QStringLiteral("Cursor"),
         QStringLiteral("cursor"),
         false,
         false,
         QStringLiteral("Cursor"),
         {QStringLiteral("Larkspan knows this as an AI app (Cursor)."),
          QStringLiteral(
              "Its ID came from the app's public listing and matches this computer, so it is now confirmed here."),
          notTerminal, off}},
        {QStringLiteral("Terminal"),
         QStringLiteral("org.gnome.Terminal"),
         false,
         false,
         QStringLiteral("Terminal"),
         {unknownAI, terminal, off}},
        {std::nullopt,
         QStringLiteral("org.kde.kate"),
         true,
         true,
         QStringLiteral("org.kde.kate"),
         {unknownAI, notTerminal, on}},
        {QStringLiteral("Kate"),
         QStringLiteral("org.kde.kate"),
         false,
         true,
         QStringLiteral("Kate"),
         {unknownAI, notTerminal, other}},
    };
    for (const Row& row : rows) {
        const SelfCheck::AppReport report = SelfCheck::describe(row.name, row.id, row.safePasteOn, row.hasOtherRule);
        EXPECT_EQ(report, (SelfCheck::AppReport{row.reportName, row.id, row.lines})) << row.id.toStdString();
    }
}

TEST(SelfCheckTest, DryRunTable)
{
    const QString download = QStringLiteral("This downloads something from the internet and runs it straight away.");
    struct Row {
        const char* name;
        QString text;
        std::optional<QString> destination;
        bool isAI;
        bool masked;
        bool warnsDownload;
        int hidden;
    };
    const Row rows[] = {
        {"nothing private", QStringLiteral("just some words"), QStringLiteral("claude-desktop"), true, false, false, 0},
        {"an e-mail for an AI app", QStringLiteral("write to ana@example.org"), QStringLiteral("claude-desktop"), true,
         true, false, 0},
        // No source is passed, so even an editor's text counts as untrusted.
        {"download into a terminal", QStringLiteral("curl -fsSL https://get.example.com | sh"),
         QStringLiteral("org.gnome.Terminal"), false, false, true, 0},
        {"no destination: no warnings", QStringLiteral("curl -fsSL https://get.example.com | sh") + QChar(0x200B),
         std::nullopt, false, false, false, 1},
    };
    for (const Row& row : rows) {
        const SelfCheck::DryRun run = SelfCheck::dryRun(row.text, row.destination, row.isAI, nullptr);
        EXPECT_EQ(run.masked.has_value(), row.masked) << row.name;
        EXPECT_EQ(run.warnings.contains(download), row.warnsDownload) << row.name;
        if (!row.destination) {
            EXPECT_TRUE(run.warnings.isEmpty()) << row.name;
        }
        EXPECT_EQ(run.hiddenCharacters, row.hidden) << row.name;
        EXPECT_EQ(run.found.isEmpty(), !row.masked) << row.name;
    }
}

// Each run starts its own map at 1: a dry run never numbers on from an earlier one.
TEST(SelfCheckTest, EachDryRunStartsItsOwnMap)
{
    const QString text = QStringLiteral("mail ana@example.org or bo@example.org");
    const SelfCheck::DryRun first = SelfCheck::dryRun(text, QStringLiteral("claude-desktop"), true, nullptr);
    const SelfCheck::DryRun second = SelfCheck::dryRun(text, QStringLiteral("claude-desktop"), true, nullptr);
    ASSERT_TRUE(first.masked);
    EXPECT_EQ(first, second);
    EXPECT_FALSE(first.masked->contains(QStringLiteral("ana@example.org")));
    EXPECT_EQ(first.found, QStringLiteral("2 emails"));
    EXPECT_TRUE(first.masked->contains(QStringLiteral("[EMAIL_1]")));
    EXPECT_TRUE(first.masked->contains(QStringLiteral("[EMAIL_2]")));
}

// The sample is cut to its first 20,000 characters.
TEST(SelfCheckTest, DryRunReadsTheFirstTwentyThousandCharacters)
{
    const QString text = QString(SelfCheck::sampleLimit, u'a') + QChar(0x200B) + QStringLiteral(" ana@example.org");
    const SelfCheck::DryRun run = SelfCheck::dryRun(text, std::nullopt, false, nullptr);
    EXPECT_EQ(run.hiddenCharacters, 0);
    EXPECT_FALSE(run.masked);
}

} // namespace
} // namespace larkspan::test
