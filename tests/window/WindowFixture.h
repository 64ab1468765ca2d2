#pragma once

#include "connector/ProposalQueue.h"
#include "fakes/FakeWindowHost.h"
#include "pasting/PasteStack.h"
#include "pasting/SafePasteEvents.h"
#include "privacy/LockManager.h"
#include "privacy/PlaceholderMap.h"
#include "store/StoreFixture.h"
#include "window/Announce.h"
#include "window/ActionRunner.h"
#include "window/ContentView.h"
#include "window/KeyPress.h"
#include "window/PasteSuggestions.h"
#include "window/ProposalBar.h"
#include "window/RowClock.h"
#include "window/SearchBars.h"
#include "window/SimilarSearch.h"
#include "window/WindowBasket.h"
#include "window/WindowHeader.h"
#include "window/WindowLayout.h"
#include "window/WindowList.h"
#include "window/WindowPreview.h"
#include "window/WindowQuery.h"
#include "window/WindowRoute.h"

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
        WindowServices services(*store, settings, pasteStack, lock, host, host);
        services.clock = &clock;
        services.rowClock = &rowClock;
        services.proposals = &proposals;
        services.safePasteEvents = &safePaste;
        services.ai = ai;
        services.secondLook = secondLook;
        services.context = context;
        services.meaning = meaning;
        services.placeholders = &maskedDetails;
        services.appVersion = QStringLiteral("1.4.0");
        host.releaseNotes = [this](const std::optional<QString>& seen, const QString& current, bool) {
            return seen == current ? std::nullopt : releaseNote;
        };
        services.demoMode = demoMode;
        if (moreServices)
            moreServices(services);
        view = std::make_unique<ContentView>(services);
        QObject::connect(view.get(), &ContentView::snippetDraftWanted, view.get(),
                         [this](const Snippet& snippet) { draft = snippet; });
        if (show)
            view->windowShown();
        return *view;
    }

    // The window's parts.
    WindowRoute& route() const { return *view->route(); }
    WindowQuery& query() const { return *view->query(); }
    WindowList& list() const { return *view->list(); }
    WindowLayout& layout() const { return *view->layout(); }
    WindowHeader& header() const { return *view->header(); }
    WindowPreview& preview() const { return *view->preview(); }
    WindowBasket& basket() const { return *view->basket(); }
    ActionRunner& actions() const { return *view->actions(); }
    SearchBars& searchBars() const { return *view->searchBars(); }
    PasteSuggestions& suggestions() const { return *view->pasteSuggestions(); }
    ProposalBar& proposalBar() const { return *view->proposalBar(); }
    SimilarSearch& similar() const { return *view->similarSearch(); }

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
        for (const ClipItem& item : view->list()->filtered())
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
    // The program around the window: the paste road (what was chosen, typed out) and the desktop.
    FakeWindowHost host;
    std::optional<ReleaseNote> releaseNote;
    bool demoMode = false;
    // Services a test adds (the paste statistics, the snippets, the picture search…).
    std::function<void(WindowServices&)> moreServices;
    AIService* ai = nullptr;          // the model service, when a test has one
    SecondLook* secondLook = nullptr; // the second-look offer, when a test has one
    PasteContext* context = nullptr;
    MeaningIndex* meaning = nullptr;
    QList<ClipItem>& chosen = host.chosen;
    QList<ClipItem>& typedOut = host.typedOut;
    std::unique_ptr<ContentView> view;
    // The last snippet draft the window handed to the Snippets tab.
    std::optional<Snippet> draft;
};

} // namespace larkspan::test
