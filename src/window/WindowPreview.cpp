/*
 * Keeps the preview pane, its "More" menu and the compare view in step with the window's state.
 * Each setter ignores an unchanged value, stores a new one and emits its signal; the preview and
 * compare setters then call followPreview() or followCompare(), which push the state into the
 * views. Requests travel the other way: a view's signal ends in a setter here, a store update or a
 * choice in the list.
 */
#include "window/WindowPreview.h"

#include "store/ClipboardStore.h"
#include "window/CompareView.h"
#include "window/PreviewPane.h"
#include "window/QuickActions.h"
#include "window/WindowList.h"

namespace larkspan {

WindowPreview::WindowPreview(ClipboardStore& store, WindowList& list, QObject* parent)
    : QObject(parent), m_store(store), m_list(list), m_pane(std::make_unique<PreviewPane>()),
      m_compare(std::make_unique<CompareView>([&store](const QUuid& id) { return store.item(id); })),
      m_more(std::make_unique<MenuModel>())
{
    // Saved against the entry the editing started on, whatever is selected now.
    connect(m_pane.get(), &PreviewPane::saveRequested, this, [this](const QUuid& id, const QString& text) {
        // An entry removed while it was being edited is no longer found, and its text is dropped.
        if (const std::optional<ClipItem> item = m_store.item(id))
            m_store.updateText(*item, text);
    });
    connect(m_pane.get(), &PreviewPane::closeRequested, this, [this] { setIsPreviewing(false); });
    connect(m_pane.get(), &PreviewPane::pasteRequested, this, [this] {
        // The pane holds its own copy, so the id is looked up again and the list gets the store's
        // current entry, or nothing if it is gone.
        if (const std::optional<ClipItem> shown = m_pane->item()) {
            if (const std::optional<ClipItem> item = m_store.item(shown->id))
                m_list.choose(*item);
        }
    });
    connect(m_compare.get(), &CompareView::closeRequested, this, [this] { setComparing(std::nullopt); });
    connect(m_compare.get(), &CompareView::copyNewRequested, this,
            [this](const ClipItem& item) { m_list.choose(item); });

    // The entry is looked up again whenever the history changes, so the pane sees an edit, a new
    // secret or the entry's removal.
    connect(&list, &WindowList::selectionChanged, this, &WindowPreview::followPreview);
    // One change of the history may fire several of these signals, so followPreview() has to stay
    // harmless when repeated.
    connect(&list, &WindowList::countChanged, this, &WindowPreview::followPreview);
    connect(&store, &ClipboardStore::itemsChanged, this, &WindowPreview::followPreview);
    connect(&store, &ClipboardStore::changed, this, &WindowPreview::followPreview);
}

WindowPreview::~WindowPreview() = default;

void WindowPreview::setQuickActions(QuickActions* actions)
{
    m_quick = actions;
    followPreview();
}

void WindowPreview::setIsPreviewing(bool on)
{
    if (m_isPreviewing == on)
        return;
    // Stored before the signal, so a slot that reads or sets the same value again sees the new
    // state and stops at the check above.
    m_isPreviewing = on;
    Q_EMIT isPreviewingChanged();
    followPreview();
}

void WindowPreview::setComparing(const std::optional<ComparePair>& pair)
{
    if (m_comparing == pair)
        return;
    m_comparing = pair;
    Q_EMIT comparingChanged();
    followCompare();
}

void WindowPreview::setTranslateText(const std::optional<QString>& text)
{
    if (m_translateText == text)
        return;
    m_translateText = text;
    Q_EMIT translateTextChanged();
}

void WindowPreview::setTranslateTextValue(const QString& text)
{
    // Empty text becomes no text, the reverse of translateTextValue(), which turns no text into an
    // empty string.
    setTranslateText(text.isEmpty() ? std::nullopt : std::optional<QString>(text));
}

void WindowPreview::followPreview()
{
    if (!m_isPreviewing) {
        m_pane->setItem(std::nullopt);
        m_more->clear();
        return;
    }
    const std::optional<ClipItem> item = m_list.selectedItem();
    m_pane->setItem(item);
    // The preview's "More" holds the previewed entry's quick actions.
    QList<MenuEntry> more;
    // With no selection or no quick actions the list stays empty, and setting it still replaces
    // the previous entry's actions.
    if (item && m_quick) {
        for (const QuickAction& q : m_quick->quickActions(*item))
            more << MenuEntry::action(q.title, q.run, q.symbol);
    }
    m_more->setEntries(more);
}

void WindowPreview::followCompare()
{
    if (!m_comparing) {
        // The pair is already empty here, so a closeRequested during close() would end at
        // setComparing()'s equality check.
        if (m_compare->isActive())
            m_compare->close();
        return;
    }
    m_compare->show(m_comparing->old, m_comparing->current);
}

} // namespace larkspan
