/*
 * Sets up what a clipboard store needs in a test: paths and settings under a scoped home, a manual
 * clock, a fake pasteboard and a log. Nothing is opened until makeStore() runs, so a test can
 * first place files in the folder, and a further call reopens that folder. insertText() and
 * texts() go through the store pointer and need makeStore() before them.
 */
#pragma once

#include "capture/ClipboardMonitor.h"
#include "common/TestEnv.h"
#include "fakes/FakePasteboard.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "settings/ClipRule.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"
#include "support/EventLog.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <memory>
#include <ostream>

#include "common/PrintString.h"

namespace larkspan::test {

// A store in a private folder with the manual clock, the fake pasteboard and its own settings.
class StoreTest : public ::testing::Test {
protected:
    StoreTest()
        : folder(home.dataHome() + QStringLiteral("/Larkspan")),
          defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")), settings(defaults, {})
    { }

    // The store, and a monitor that captures into it (polling on its own only when asked).
    ClipboardStore& makeStore(bool sealed = false, bool polling = false)
    {
        // The monitor was built on the store, so it goes first. Both are gone before new ones open
        // the folder, and a reference returned by an earlier call is then dangling.
        monitor.reset();
        store.reset();
        // The vault is kept between calls, so a sealed store that is reopened gets the same one.
        // An unsealed store gets a null pointer even when a vault exists.
        if (sealed && !vault)
            vault = std::make_unique<Vault>(QByteArray(32, 'k'));
        store = std::make_unique<ClipboardStore>(folder, pasteboard, sealed ? vault.get() : nullptr, clock, &settings,
                                                 &log);
        monitor = std::make_unique<ClipboardMonitor>(*store, pasteboard, settings, clock);
        if (polling)
            monitor->start();
        return *store;
    }

    // The store's last event-log line, without its time.
    QString lastEvent() const
    {
        const QStringList lines = log.recent(1);
        return lines.isEmpty() ? QString() : lines.last().mid(EventLog::timePrefixLength);
    }

    static ClipItem textEntry(const QString& text, const QDateTime& date) { return ClipItem::create(text, date); }

    QStringList texts() const
    {
        QStringList out;
        for (const ClipItem& item : store->items())
            out << item.text;
        return out;
    }

    // Inserts a text copied `secondsAgo` before now.
    void insertText(const QString& text, int secondsAgo = 0)
    {
        store->insert(textEntry(text, clock.now().addSecs(-secondsAgo)));
    }

    QString historyPath() const { return folder + QStringLiteral("/history.json"); }
    QString imagePath(const QString& name) const { return folder + QStringLiteral("/images/") + name; }

    static QByteArray readFile(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static void writeFile(const QString& path, const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A failed open leaves only this function; the calling test goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // Lists files only, so the images directory does not appear; the sorting by name lets a test
    // compare the whole list.
    QStringList folderEntries() const { return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name); }

    // Declaration order matters: folder and defaults are built from home, settings from defaults,
    // and destruction runs backwards, ending the monitor and the store before the objects they
    // were given.
    ScopedHome home;
    QString folder;
    ManualClock clock;
    FakePasteboard pasteboard;
    DefaultsStore defaults;
    AppSettings settings;
    std::unique_ptr<Vault> vault;
    EventLog log{std::nullopt};
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<ClipboardMonitor> monitor;
};

} // namespace larkspan::test
