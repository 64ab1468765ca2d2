#include "StoreFixture.h"

#include "settings/ClipRule.h"

using namespace larkspan;
using namespace larkspan::test;

namespace {

ClipRule makeRule(RuleAction action, const QString& value = {}, const QString& pattern = {})
{
    ClipRule rule;
    rule.action = action;
    rule.value = value;
    rule.pattern = pattern;
    return rule;
}

} // namespace

using AddingTest = StoreTest;

TEST_F(AddingTest, SameTextTwiceMergesAndCarriesPinCollectionAndNote)
{
    makeStore();
    insertText("a", 30);
    insertText("b", 20);
    const ClipItem first = store->items().at(1);
    ASSERT_EQ(first.text, "a");
    store->assign(first, QStringLiteral("Work"));
    store->setNote(store->items().at(0), QStringLiteral("remember")); // "a", now pinned first

    clock.advanceSeconds(5);
    insertText("a");
    ASSERT_EQ(store->items().size(), 2);
    const ClipItem merged = store->items().at(0);
    EXPECT_EQ(merged.text, "a");
    EXPECT_NE(merged.id, first.id);
    EXPECT_EQ(merged.date, clock.now());
    EXPECT_TRUE(merged.pinned);
    EXPECT_EQ(merged.collection(), "Work");
    EXPECT_EQ(merged.note(), "remember");
}

// Copies from one application in a row hold their source in one block; another source, or another
// rare field beside it, gets a block of its own; and a change to one entry shows in it alone.
TEST_F(AddingTest, CopiesFromOneApplicationShareTheirSource)
{
    makeStore();
    settings.setSensitiveMode(SensitiveMode::expire);
    const auto add = [&](const QString& text, const QString& app) {
        clock.advanceSeconds(1);
        store->add(text, app, QStringLiteral("org.example.") + app.toLower(), std::nullopt, false);
        return store->items().at(0);
    };
    const ClipItem first = add(QStringLiteral("one"), QStringLiteral("Editor"));
    const ClipItem second = add(QStringLiteral("two"), QStringLiteral("Editor"));
    EXPECT_TRUE(second.sharesRareFieldsWith(first));
    const ClipItem browser = add(QStringLiteral("three"), QStringLiteral("Browser"));
    EXPECT_FALSE(browser.sharesRareFieldsWith(second));
    EXPECT_EQ(browser.sourceApp(), QStringLiteral("Browser"));
    const ClipItem secret = add(QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789"), QStringLiteral("Browser"));
    ASSERT_TRUE(secret.sensitiveReason());
    EXPECT_FALSE(secret.sharesRareFieldsWith(browser));

    store->setNote(store->item(second.id).value(), QStringLiteral("mine"));
    EXPECT_EQ(store->item(second.id)->note(), QStringLiteral("mine"));
    EXPECT_EQ(store->item(first.id)->note(), std::nullopt);
    EXPECT_EQ(store->item(first.id)->sourceApp(), QStringLiteral("Editor"));
}

TEST_F(AddingTest, ExpiryOnMerge)
{
    makeStore();
    settings.setSensitiveMode(SensitiveMode::expire);
    const QString secret = QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789");
    store->add(secret, std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_EQ(store->items().size(), 1);
    ASSERT_TRUE(store->items()[0].sensitiveReason());
    const QDateTime firstExpiry = *store->items()[0].expiresAt();
    EXPECT_EQ(firstExpiry, clock.now().addSecs(120));

    clock.setNow(clock.now().addSecs(60));
    store->add(secret, std::nullopt, std::nullopt, std::nullopt, false);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items()[0].expiresAt(), firstExpiry); // the earlier expiry stands

    // A pinned entry whose text comes again stays pinned and loses any expiry.
    insertText("pinned text");
    store->togglePin(store->items().at(0));
    ClipItem again = textEntry("pinned text", clock.now());
    again.setExpiresAt(clock.now().addSecs(10));
    store->insert(again);
    const ClipItem& pinned = store->items().at(0);
    EXPECT_TRUE(pinned.pinned);
    EXPECT_FALSE(pinned.expiresAt());
}

TEST_F(AddingTest, SensitiveModes)
{
    const QString secret = QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789");
    struct Case {
        SensitiveMode mode;
        bool recorded;
        bool expires;
    } cases[] = {
        {SensitiveMode::expire, true, true}, {SensitiveMode::skip, false, false}, {SensitiveMode::keep, true, false}};
    for (const Case& c : cases) {
        makeStore();
        store->clear();
        store->wipeUndo();
        settings.setSensitiveMode(c.mode);
        store->add(secret, QStringLiteral("Terminal"), std::nullopt,
                   ClipboardStore::RichData{QByteArray("{\\rtf1 x}"), QStringLiteral("rtf")}, false);
        ASSERT_EQ(store->items().size(), c.recorded ? 1 : 0) << int(c.mode);
        if (c.recorded) {
            EXPECT_TRUE(store->items()[0].sensitiveReason());
            EXPECT_FALSE(store->items()[0].richFile()); // rich data of a secret is dropped
            EXPECT_EQ(store->items()[0].expiresAt().has_value(), c.expires);
        }
        const qint64 before = pasteboard.changeCount();
        store->copyText(secret);
        EXPECT_EQ(pasteboard.string(), secret); // copyText always reaches the pasteboard
        EXPECT_EQ(store->lastChangeCount(), pasteboard.changeCount());
        EXPECT_GT(pasteboard.changeCount(), before);
        EXPECT_EQ(store->items().size(), c.recorded ? 1 : 0);
    }
}

TEST_F(AddingTest, ACapturedTextIsRecordedWithTheVerdictItCarries)
{
    // The capture classified the copy (knowing where it came from); the store records that
    // verdict as it is and does not classify the text again.
    makeStore();
    settings.setSensitiveMode(SensitiveMode::expire);
    const ClipboardStore::RichData rich{QByteArray("{\\rtf1 x}"), QStringLiteral("rtf")};
    const auto code = store->add(ClipboardStore::CapturedText{QStringLiteral("482913"), QStringLiteral("Telegram"),
                                                              QStringLiteral("org.telegram.desktop"), rich, false,
                                                              QStringLiteral("One-time code")});
    ASSERT_TRUE(code);
    const ClipItem secret = *store->item(*code);
    EXPECT_EQ(secret.sensitiveReason(), QStringLiteral("One-time code"));
    EXPECT_EQ(secret.expiresAt(), clock.now().addSecs(ClipboardStore::kSecretLifetimeSeconds));
    EXPECT_FALSE(secret.richFile());

    const QString keyLike = QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789");
    const auto plain = store->add(ClipboardStore::CapturedText{keyLike, std::nullopt, std::nullopt, rich, true, {}});
    ASSERT_TRUE(plain);
    EXPECT_FALSE(store->item(*plain)->sensitiveReason());
    EXPECT_TRUE(store->item(*plain)->richFile());
    EXPECT_TRUE(store->item(*plain)->fromOtherDevice);

    settings.setSensitiveMode(SensitiveMode::skip);
    EXPECT_FALSE(store->add(ClipboardStore::CapturedText{QStringLiteral("771204"), std::nullopt, std::nullopt,
                                                         std::nullopt, false, QStringLiteral("One-time code")}));
    EXPECT_EQ(store->count(), 2);
}

TEST_F(AddingTest, SkipRuleOnExistingTextChangesNothing)
{
    makeStore();
    insertText("keep me", 50);
    insertText("other", 10);
    const QList<ClipItem> before = store->items().toList();
    const qint64 writes = store->writeCount();
    settings.setRules({makeRule(RuleAction::skip, {}, QStringLiteral("keep"))});
    insertText("keep me");
    EXPECT_EQ(store->items().toList(), before);
    EXPECT_EQ(store->writeCount(), writes);
}

TEST_F(AddingTest, RulesRunOnNewContentAndStartAutomations)
{
    makeStore();
    QStringList launched;
    QObject::connect(store.get(), &ClipboardStore::shortcutWanted, store.get(),
                     [&](const QString& name, const QString& text) { launched << name + "=" + text; });
    settings.setRules({makeRule(RuleAction::collection, QStringLiteral(" Links "), QStringLiteral("http")),
                       makeRule(RuleAction::runShortcut, QStringLiteral("Log"))});
    insertText("http://a.example");
    EXPECT_EQ(store->items()[0].collection(), "Links");
    EXPECT_TRUE(store->items()[0].pinned);
    EXPECT_EQ(launched, QStringList{"Log=http://a.example"});
    insertText("http://a.example"); // merged: no automation again
    EXPECT_EQ(launched.size(), 1);
}

TEST_F(AddingTest, HistoryLimitKeepsPinsAndNewest)
{
    makeStore();
    settings.setHistoryLimit(4);
    insertText("p1", 100);
    insertText("p2", 90);
    store->togglePin(store->items().at(0));
    store->togglePin(store->items().at(1));
    insertText("old", 80);
    insertText("newer", 70);
    insertText("new");
    EXPECT_EQ(texts(), (QStringList{"p2", "p1", "new", "newer"}));

    // Only pins left within the limit: the new unpinned entry itself goes, the pins stay.
    store->togglePin(store->items().at(2));
    store->togglePin(store->items().at(3));
    ASSERT_EQ(store->items().size(), 4);
    settings.setHistoryLimit(1);
    insertText("gone at once");
    EXPECT_EQ(store->items().size(), 4);
    EXPECT_FALSE(texts().contains("gone at once"));
}

TEST_F(AddingTest, TextBudgetRemovesOldestButNeverTheTop)
{
    makeStore();
    settings.setHistoryLimit(1000);
    const QString big(15'000'000, u'x');
    insertText(big + "1", 30);
    insertText(big + "2", 20);
    insertText(big + "3", 10); // 45 MB: the oldest goes
    EXPECT_EQ(store->items().size(), 2);
    EXPECT_EQ(store->items().last().text.toString().right(1), "2");
    EXPECT_LE(store->textBytes(), ClipboardStore::kTextBudget);

    // A single text above the budget stays when it is the newest.
    insertText(QString(41'000'000, u'y'));
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_EQ(store->items()[0].text.size(), 41'000'000);
}

TEST_F(AddingTest, RichFilesAreSharedAndKeptWhileUsed)
{
    makeStore();
    const ClipboardStore::RichData rich{QByteArray("<b>x</b>"), QStringLiteral("html")};
    store->add("x", std::nullopt, std::nullopt, rich, false);
    const QString name = *store->items()[0].richFile();
    EXPECT_TRUE(name.startsWith("rich-") && name.endsWith(".html") && name.size() == 5 + 32 + 5) << name.toStdString();
    EXPECT_TRUE(QFile::exists(imagePath(name)));
    clock.advanceSeconds(1);
    store->add("x", std::nullopt, std::nullopt, rich, false);
    EXPECT_EQ(store->items().size(), 1);
    EXPECT_TRUE(QFile::exists(imagePath(name)));

    store->add("y", std::nullopt, std::nullopt, rich, false); // another text, same rich data
    store->deleteItem(store->items()[0]);
    EXPECT_TRUE(QFile::exists(imagePath(name)));
    store->deleteItem(store->items()[0]);
    EXPECT_FALSE(QFile::exists(imagePath(name)));
}

TEST_F(AddingTest, RichFileThatCannotBeWrittenIsNotNamed)
{
    makeStore();
    // The "images" folder replaced by a plain file: nothing can be written inside it.
    ASSERT_TRUE(QDir(folder + "/images").removeRecursively());
    writeFile(folder + "/images", "not a folder");
    store->add("styled", std::nullopt, std::nullopt,
               ClipboardStore::RichData{QByteArray("{\\rtf1 s}"), QStringLiteral("rtf")}, false);
    ASSERT_EQ(store->items().size(), 1);
    EXPECT_FALSE(store->items()[0].richFile());
    EXPECT_TRUE(log.recent(1).join("").contains("formatted text could not be saved"));
}

TEST_F(AddingTest, ExpiredEntriesLeaveAndClearThePasteboardOnlyWhenUntouched)
{
    makeStore();
    settings.setSensitiveMode(SensitiveMode::expire);
    const QString secret = QStringLiteral("ghp_abcdefghijklmnopqrstuvwxyz0123456789");
    store->copyText(secret);
    ASSERT_EQ(store->items().size(), 1);
    clock.advanceSeconds(119);
    store->purgeExpired();
    EXPECT_EQ(store->items().size(), 1);
    clock.advanceSeconds(1);
    store->purgeExpired();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_FALSE(pasteboard.string()); // still ours: cleared

    store->copyText(secret);
    pasteboard.simulateCopyText("something else");
    clock.advanceSeconds(121);
    store->purgeExpired();
    EXPECT_TRUE(store->items().isEmpty());
    EXPECT_EQ(pasteboard.string(), "something else");
}

TEST_F(AddingTest, RetentionRemovesOldUnpinnedEntries)
{
    makeStore();
    settings.setRetentionDays(1);
    insertText("old", 86'401);
    insertText("old pinned", 10 * 86'400);
    store->togglePin(store->items().at(1));
    insertText("fresh", 86'399);
    EXPECT_EQ(store->purgeOld(clock.now()), 1);
    EXPECT_EQ(texts(), (QStringList{"old pinned", "fresh"}));
    EXPECT_EQ(store->purgeOld(clock.now(), 0), 0);
}

TEST_F(AddingTest, TheImagesFolderIsPrivate)
{
    makeStore();
    EXPECT_TRUE(store->loadProblem() == std::nullopt);
    EXPECT_EQ(QFile::permissions(folder + "/images") & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                   | QFile::ReadUser | QFile::WriteUser
                                                                   | QFile::ExeUser);
}
