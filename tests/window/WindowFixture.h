#pragma once

#include "connector/ProposalQueue.h"
#include "pasting/PasteStack.h"
#include "pasting/SafePasteEvents.h"
#include "privacy/LockManager.h"
#include "privacy/PlaceholderMap.h"
#include "store/StoreFixture.h"
#include "window/Announce.h"
#include "window/ContentView.h"
#include "window/KeyPress.h"
#include "window/RowClock.h"

#include <QSignalSpy>

#include <memory>

namespace larkspan::test {

// A window over a store in a private folder, with the manual clock, a recording paste road and the
// welcome already seen, shown on its main content.
class WindowTest : public StoreTest {
protected:
    WindowTest() : lock(settings, clock, nullptr), rowClock(clock)
    {
        settings.setHasSeenWelcome(true);
        makeStore();
    }

    // The window (made again on each call), shown.
    ContentView& makeView(bool show = true)
    {
        view.reset();
        ContentView::Services services(*store, settings, pasteStack, lock);
        services.clock = &clock;
        services.rowClock = &rowClock;
        services.proposals = &proposals;
        services.safePasteEvents = &safePaste;
        services.ai = ai;
        services.secondLook = secondLook;
        services.context = context;
        services.meaning = meaning;
        services.placeholders = &maskedDetails;
        services.modifiers = [this] { return modifiers; };
        services.appVersion = QStringLiteral("1.4.0");
        services.releaseNote = [this](const std::optional<QString>& seen, const QString& current, bool) {
            return seen == current ? std::nullopt : releaseNote;
        };
        services.demoMode = demoMode;
        if (moreServices)
            moreServices(services);
        view = std::make_unique<ContentView>(
            services,
            [this](const ClipItem& item) -> std::optional<bool> {
                chosen.append(item);
                return coreTakes;
            },
            [this](const ClipItem& item) { typedOut.append(item); });
        if (show)
            view->windowShown();
        return *view;
    }

    // Adds a text entry copied `secondsAgo` before now, with extra fields set by `edit`.
    ClipItem add(const QString& text, int secondsAgo = 0, const std::function<void(ClipItem&)>& edit = {})
    {
        ClipItem item = textEntry(text, clock.now().addSecs(-secondsAgo));
        if (edit)
            edit(item);
        // As they are: insertion would take pins, collections and notes from equal entries only.
        store->addImported({item}, ClipboardStore::ImportOrder::byDate);
        return *store->item(item.id);
    }

    QStringList listed() const
    {
        QStringList out;
        for (const ClipItem& item : view->filtered())
            out << item.text;
        return out;
    }

    static KeyPress key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {},
                        quint32 scanCode = 0)
    {
        KeyPress press;
        press.key = key;
        press.modifiers = modifiers;
        press.text = text;
        press.nativeScanCode = scanCode;
        return press;
    }

    LockManager lock;
    PasteStack pasteStack;
    ProposalQueue proposals;
    SafePasteEvents safePaste;
    PlaceholderMap maskedDetails{PlaceholderMap::defaultLifetime, clock}; // Safe Paste's placeholders
    RowClock rowClock;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    std::optional<bool> coreTakes = false;
    std::optional<ReleaseNote> releaseNote;
    bool demoMode = false;
    // Services a test adds (the paste statistics, the snippets, the picture search…).
    std::function<void(ContentView::Services&)> moreServices;
    QObject* ai = nullptr;         // the model service, when a test has one
    QObject* secondLook = nullptr; // the second-look offer, when a test has one
    PasteContext* context = nullptr;
    MeaningIndex* meaning = nullptr;
    QList<ClipItem> chosen;
    QList<ClipItem> typedOut;
    std::unique_ptr<ContentView> view;
};

} // namespace larkspan::test
