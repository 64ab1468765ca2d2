#pragma once

#include "window/OffScreenHold.h"
#include "window/WindowTypes.h"

#include <QList>
#include <QObject>

namespace larkspan {

class ActionRunner;
class AppSettings;
class ClipboardStore;
class PasteSuggestions;
class ProposalBar;
class SearchBars;
class WindowBasket;
class WindowHeader;
class WindowHost;
class WindowList;
class WindowPreview;
class WindowQuery;
class WindowRoute;

// The layout of the main content: which of its slots show, top to bottom, what the content area
// holds, which parts of the history group show, and the list's height. Worked out from the
// window's state on every read; `changed` says when it may differ.
// It also fits the popover to the screen it opens on: the window is never taller than that
// screen's available height less a margin above and below (device-independent pixels). A screen's
// scrolling part (the list, the settings page, the welcome's step) takes what room is left between
// its smallest height and its full one, so that what stays put (the header, the footer, the
// buttons) always shows. Main thread only.
class WindowLayout : public QObject {
    Q_OBJECT
    Q_PROPERTY(larkspan::WindowTypes::ContentArea contentArea READ contentArea NOTIFY changed)
    Q_PROPERTY(QList<int> visibleSlots READ visibleSlotNumbers NOTIFY changed)
    Q_PROPERTY(QList<int> visibleGroupParts READ visibleGroupPartNumbers NOTIFY changed)
    Q_PROPERTY(int listHeight READ listHeight NOTIFY changed)
    Q_PROPERTY(int listMinimumHeight READ listMinimumHeight NOTIFY changed)
    Q_PROPERTY(int listStretch READ listStretch NOTIFY changed)
    Q_PROPERTY(int availableHeight READ availableHeight WRITE setAvailableHeight NOTIFY fitChanged)
    Q_PROPERTY(int maxWindowHeight READ maxWindowHeight NOTIFY fitChanged)
    Q_PROPERTY(int naturalHeight READ naturalHeight WRITE setNaturalHeight NOTIFY fitChanged)
    Q_PROPERTY(int windowHeight READ windowHeight NOTIFY fitChanged)

public:
    using ContentArea = WindowTypes::ContentArea;
    using Slot = WindowTypes::Slot;
    using GroupPart = WindowTypes::GroupPart;

    // What the layout reads; every one must outlive it.
    struct Parts {
        const AppSettings& settings;
        const ClipboardStore& store;
        const WindowHost& host;
        const WindowRoute& route;
        const WindowQuery& query;
        const WindowList& list;
        const WindowPreview& preview;
        const WindowHeader& header;
        const WindowBasket& basket;
        const ActionRunner& actions;
        const SearchBars& searchBars;
        const PasteSuggestions& suggestions;
        const ProposalBar& proposalBar;
    };

    explicit WindowLayout(Parts parts, QObject* parent = nullptr);

    ContentArea contentArea() const;
    bool isSlotShown(Slot slot) const;
    QList<Slot> visibleSlots() const;
    QList<GroupPart> visibleGroupParts() const;
    // 170 while a result shows or the model works, else 300: the list's full height.
    int listHeight() const;
    // The least the list shrinks to on a short screen.
    int listMinimumHeight() const;
    // How much taller than its least the list would be at its full height, while the list shows
    // on the main content; else 0.
    int listStretch() const;

    // The height of the screen the popover opens on that windows may take (without panels);
    // 0 while not known.
    int availableHeight() const { return m_availableHeight; }
    void setAvailableHeight(int height);
    // The tallest the popover may be: the available height less `screenMargin` above and below,
    // and never less than `smallestWindowHeight` unless the screen itself is smaller; no limit
    // while the screen is not known.
    int maxWindowHeight() const;
    // The height the popover's content would take with the shown screen's scrolling part at its
    // full height (the window sets it), and the popover's height for it.
    int naturalHeight() const { return m_naturalHeight; }
    void setNaturalHeight(int height);
    int windowHeight() const;

    QList<int> visibleSlotNumbers() const;
    QList<int> visibleGroupPartNumbers() const;

    static constexpr int listHeightNormal = 300;
    static constexpr int listHeightCompact = 170;
    static constexpr int listHeightSmallest = 96;
    static constexpr int screenMargin = 16;
    static constexpr int smallestWindowHeight = 240;

    // `changed` is told while the popover is on screen, else once it comes back (before its height
    // is worked out for its opening).
    void holdWhileOffScreen(OffScreenHold& hold) { m_changed.attach(hold); }

Q_SIGNALS:
    void changed();
    void fitChanged();

private:
    Parts m_parts;
    int m_availableHeight = 0;
    int m_naturalHeight = 0;
    HeldNotice m_changed{this, [this] { Q_EMIT changed(); }};
};

} // namespace larkspan
