#pragma once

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
// window's state on every read; `changed` says when it may differ. Main thread only.
class WindowLayout : public QObject {
    Q_OBJECT
    Q_PROPERTY(larkspan::WindowTypes::ContentArea contentArea READ contentArea NOTIFY changed)
    Q_PROPERTY(QList<int> visibleSlots READ visibleSlotNumbers NOTIFY changed)
    Q_PROPERTY(QList<int> visibleGroupParts READ visibleGroupPartNumbers NOTIFY changed)
    Q_PROPERTY(int listHeight READ listHeight NOTIFY changed)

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
    // 170 while a result shows or the model works, else 300.
    int listHeight() const;

    QList<int> visibleSlotNumbers() const;
    QList<int> visibleGroupPartNumbers() const;

    static constexpr int listHeightNormal = 300;
    static constexpr int listHeightCompact = 170;

Q_SIGNALS:
    void changed();

private:
    Parts m_parts;
};

} // namespace larkspan
