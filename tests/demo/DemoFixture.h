/*
 * Gives the demonstration tests a ready store and a log of what was asked of the window. A test
 * seeds the store through DemoData, reads the entries back either from memory or through a second
 * store on the same folder, and finds emitted DemoEvents as strings in the recorder. The store,
 * its reload and the seeding share one manual clock, so ages come out exact. The fixture's members
 * depend on each other in declaration order.
 */
#pragma once

#include "common/TestEnv.h"
#include "demo/DemoData.h"
#include "demo/DemoEvents.h"
#include "fakes/FakePasteboard.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QUuid>

#include <memory>
#include <ostream>

#include "common/PrintString.h"

namespace larkspan::test {

// What the demonstration asked of the window and the application, in order, as "signal:argument".
class EventRecorder {
public:
    // The lambdas hold this, and the connections last as long as events does, so the recorder must
    // stay at its address and nothing may emit once it is gone.
    explicit EventRecorder(DemoEvents& events)
    {
        QObject::connect(&events, &DemoEvents::drive, &events,
                         [this](const QString& text) { seen << QStringLiteral("drive:") + text; });
        QObject::connect(&events, &DemoEvents::findSimilar, &events,
                         [this](const QUuid& id) { seen << QStringLiteral("similar:") + id.toString(); });
        QObject::connect(&events, &DemoEvents::typeOut, &events,
                         [this](const QString& text) { seen << QStringLiteral("type:") + text; });
        QObject::connect(&events, &DemoEvents::openSettings, &events, [this] { seen << QStringLiteral("settings"); });
        QObject::connect(&events, &DemoEvents::offerSecondLook, &events,
                         [this](const QString& text) { seen << QStringLiteral("offer:") + text; });
        QObject::connect(&events, &DemoEvents::openSecondLook, &events,
                         [this](DemoEvents::SecondLookKind kind, const QString& text) {
                             // A kind other than translate is recorded as explain.
                             seen << (kind == DemoEvents::SecondLookKind::translate ? QStringLiteral("translate:")
                                                                                    : QStringLiteral("explain:"))
                                         + text;
                         });
    }
    // Matches by prefix, so "type:" counts typed texts whatever their argument.
    int count(const QString& prefix) const
    {
        int n = 0;
        for (const QString& event : seen)
            n += event.startsWith(prefix) ? 1 : 0;
        return n;
    }
    QStringList seen;
};

// A demonstration store on a private folder with the manual clock, settings of its own and a fake
// clipboard; no vault, as in demonstration mode.
class DemoTest : public ::testing::Test {
protected:
    // folder() is called here while the store is being built; that works because home is declared,
    // and so constructed, first.
    DemoTest()
        : defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")), settings(defaults, {}),
          store(folder(), pasteboard, nullptr, clock, &settings), recorder(events)
    { }

    QString folder() const { return home.path() + QStringLiteral("/demo"); }

    void seedSamples() { DemoData::seed(store, clock.now(), 0); }

    // The history as a fresh store reads it back from the folder.
    QList<ClipItem> reloaded()
    {
        // Pending saves must reach the folder before the second store reads it.
        store.flushSaves();
        FakePasteboard otherBoard;
        ClipboardStore again(folder(), otherBoard, nullptr, clock, &settings);
        EXPECT_FALSE(again.loadProblem().has_value());
        return again.items().toList();
    }

    // Keep this order: defaults takes its path from home, settings needs defaults, and store takes
    // references to the members above it.
    ScopedHome home;
    ManualClock clock;
    DefaultsStore defaults;
    AppSettings settings;
    FakePasteboard pasteboard;
    ClipboardStore store;
    DemoEvents events;
    EventRecorder recorder;
};

} // namespace larkspan::test
