#pragma once

#include "pasting/PastePipeline.h"
#include "capture/ClipboardMonitor.h"
#include "common/TestEnv.h"
#include "fakes/FakeAppActivation.h"
#include "fakes/FakeKeySender.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePrompter.h"
#include "pasting/PasteHUD.h"
#include "pasting/PasteRules.h"
#include "pasting/PasteStack.h"
#include "pasting/PasteStats.h"
#include "pasting/SafePasteEvents.h"
#include "privacy/LockManager.h"
#include "privacy/PlaceholderMap.h"
#include "privacy/SafePasteImage.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "store/ClipboardStore.h"
#include "base/Clock.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>

#include <memory>
#include <ostream>

#include "common/PrintString.h"

namespace larkspan::test {

// The pipeline over fakes: a private folder, the manual clock, a fake clipboard, key sender,
// desktop and prompter, and its own settings, statistics and placeholder map.
class PipelineTest : public ::testing::Test {
protected:
    PipelineTest()
        : defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini")), settings(defaults, {}),
          store(home.dataHome() + QStringLiteral("/Larkspan"), pasteboard, nullptr, clock, &settings),
          monitor(store, pasteboard, settings, clock), lock(settings, clock, nullptr),
          placeholders(PlaceholderMap::defaultLifetime, clock)
    {
        settings.setPasteDirectly(true);
        settings.setPasteGuard(true);
        settings.setSuggestForApp(true);
        settings.setClearSecretsAfterPaste(true);
        makePipeline();
    }

    // A new pipeline over the same fakes, covering pictures with `redactor` (none: pictures fail to mask),
    // pasting through `delivery` (none: one of its own).
    void makePipeline(std::shared_ptr<const PictureRedactor> redactor = nullptr, PasteDelivery* delivery = nullptr)
    {
        pipeline = std::make_unique<PastePipeline>(
            PastePipeline::Services{store, settings, stack, keys, apps, prompter, lock, stats, placeholders,
                                    safePasteEvents, clock, nullptr, redactor, nullptr, delivery});
        QObject::connect(pipeline.get(), &PastePipeline::wantsWindowClosed, pipeline.get(),
                         [this] { ++popoverCloses; });
        QObject::connect(pipeline.get(), &PastePipeline::stackEmpty, pipeline.get(), [this] { ++sounds; });
        QObject::connect(&lock, &LockManager::windowWanted, pipeline.get(),
                         [this](bool nearCursor) { toggles.append(nearCursor); });
        QObject::connect(&stack, &PasteStack::queueChanged, pipeline.get(), [this] { ++stackChanges; });
    }

    // The history asks for the password (or no longer does).
    void setLocked(bool locked)
    {
        settings.setRequireUnlock(locked);
        if (locked)
            lock.lockNow();
    }

    static RunningApp app(const QString& identity, const QString& name, qint64 pid = 4242)
    {
        return RunningApp{pid, quint64(pid) * 16, identity, name};
    }

    // The window opened over `identity`, which is in front.
    void openOver(const QString& identity, const QString& name = QStringLiteral("Target"))
    {
        pipeline->setPreviousApp(app(identity, name));
        apps.front = RunningApp{1, 1, QStringLiteral("larkspan"), QStringLiteral("Larkspan")};
    }

    ClipItem textEntry(const QString& text)
    {
        ClipItem item;
        item.text = text;
        item.date = clock.now();
        return item;
    }

    ClipItem pictureEntry(const QString& hash)
    {
        ClipItem item = textEntry(QString());
        item.setImageHash(hash);
        return item;
    }

    ClipItem secretEntry(const QString& text)
    {
        ClipItem item = textEntry(text);
        item.setSensitiveReason(QStringLiteral("Password"));
        return item;
    }

    // Writes a small PNG as the store's picture file `hash` and gives its bytes.
    QByteArray writePicture(const QString& hash, Qt::GlobalColor color)
    {
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(color);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        QDir().mkpath(store.imagesDirectory());
        QFile file(store.imagesDirectory() + QLatin1Char('/') + hash + QStringLiteral(".png"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
        return png;
    }

    QString board() const { return pasteboard.string().value_or(QString()); }

    ScopedHome home;
    ManualClock clock;
    DefaultsStore defaults;
    AppSettings settings;
    FakePasteboard pasteboard;
    ClipboardStore store;
    ClipboardMonitor monitor;
    PasteStack stack;
    FakeKeySender keys;
    FakeAppActivation apps;
    FakePrompter prompter;
    LockManager lock;
    PasteStats stats;
    SafePasteEvents safePasteEvents;
    PlaceholderMap placeholders;
    std::unique_ptr<PastePipeline> pipeline;

    int popoverCloses = 0;
    QList<bool> toggles; // the window was asked for (the history is locked)
    int stackChanges = 0;
    int sounds = 0;
};

} // namespace larkspan::test
