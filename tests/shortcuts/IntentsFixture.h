/*
 * Sets up a complete set of services for the intent tests and offers short helpers to fill the
 * history, lock it and run an intent. A test puts entries in through the helpers, calls run(), and
 * then looks at the outcome, the store and the fake clipboard, which all belong to the same
 * fixture. Time comes from a manual clock, so the age of an entry is exact.
 */
#pragma once

#include "base/Clock.h"
#include "capture/ClipboardMonitor.h"
#include "connector/LocalAPILog.h"
#include "privacy/LockManager.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "shortcuts/AutomationIntents.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"

#include "common/TestEnv.h"
#include "fakes/FakePasteboard.h"

#include <gtest/gtest.h>

#include <memory>

#include "common/PrintString.h"

namespace larkspan::test {

// The services the intents work on, in a private home: a store over a fake clipboard with the
// monitor that records into it (polled only when a test asks), settings, the lock, snippets, the
// connector's activity log and a manual clock.
class IntentsTest : public ::testing::Test {
protected:
    // Members are built in the order they are declared and destroyed in reverse: the settings path
    // needs the home, and the settings need the defaults. Keep users below what they use.
    ScopedHome home;
    DefaultsStore defaults{home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")};
    AppSettings settings{defaults, {}};
    FakePasteboard pasteboard;
    ManualClock clock{QDateTime(QDate(2026, 3, 1), QTime(10, 0), Qt::UTC)};
    LocalAPILog log{QString(), nullptr};
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<ClipboardMonitor> monitor;
    std::unique_ptr<LockManager> lock;
    std::unique_ptr<SnippetStore> snippets;
    std::unique_ptr<AutomationIntents> intents;
    // Goes up by one whenever the intents call the last callback given to them in SetUp.
    int refreshed = 0;

    void SetUp() override
    {
        store = std::make_unique<ClipboardStore>(home.dataHome() + QStringLiteral("/Larkspan"), pasteboard, nullptr,
                                                 clock, &settings);
        monitor = std::make_unique<ClipboardMonitor>(*store, pasteboard, settings, clock);
        lock = std::make_unique<LockManager>(settings, clock, nullptr);
        snippets = std::make_unique<SnippetStore>(home.dataHome() + QStringLiteral("/Larkspan"), nullptr);
        // The intents hold on to the store, the lock, the settings and the snippets, so these must
        // exist first and outlive them.
        intents = std::make_unique<AutomationIntents>(
            AutomationIntents::Services{*store, *lock, settings, snippets.get(), {}, [this] { ++refreshed; }});
    }

    ClipItem text(const QString& value, int secondsAgo = 0)
    {
        ClipItem item = ClipItem::create(value, clock.now().addSecs(-secondsAgo));
        store->insert(item);
        return item;
    }
    // The age goes into the hash, so pictures of different ages differ: 10 seconds gives "abc10".
    ClipItem picture(int secondsAgo = 0)
    {
        ClipItem item = ClipItem::create(QString(), clock.now().addSecs(-secondsAgo));
        item.setImageHash(QStringLiteral("abc%1").arg(secondsAgo));
        store->insert(item);
        return item;
    }
    ClipItem inCollection(const QString& value, const QString& collection, int secondsAgo = 0)
    {
        ClipItem item = text(value, secondsAgo);
        store->assign(item, collection);
        return item;
    }

    // A snippet of this text, in the store (beside its starter snippets).
    Snippet snippet(const QString& text)
    {
        // The count is taken before the import, so with three snippets stored the keyword is
        // ";s3". The lookup goes by this keyword and returns the stored snippet, whose id the
        // tests then pass to run(). If the import didn't keep it, an empty Snippet comes back.
        const QString keyword = QStringLiteral(";s%1").arg(snippets->count());
        snippets->importSnippets({Snippet{QUuid::createUuid(), keyword, text, std::nullopt}});
        const auto found = std::find_if(snippets->items().cbegin(), snippets->items().cend(),
                                        [&](const Snippet& one) { return one.keyword == keyword; });
        return found == snippets->items().cend() ? Snippet{} : *found;
    }

    // Leaves the history locked. With 0 minutes, reading is refused even after the lock is opened
    // again, as the setting alone then decides.
    void lockHistory(int minutes)
    {
        settings.setRequireUnlock(true);
        settings.setLockAfterMinutes(minutes);
        lock->setIsLocked(true);
    }

    // Defaults to the whole history, so a test names a scope just when it wants a narrower one.
    IntentOutcome run(Intent intent, const QString& text = {}, qint64 number = 0, QList<QUuid> ids = {},
                      const APIScope& scope = APIScope::everything())
    {
        return intents->perform(IntentCall{intent, text, number, std::move(ids)}, scope);
    }

    // Check the error first: a failed outcome need not hold the text that this reads.
    static QString textOf(const IntentOutcome& o) { return std::get<QString>(o.value); }
    static QStringList textsOf(const IntentOutcome& o) { return std::get<QStringList>(o.value); }
};

} // namespace larkspan::test
