/*
 * Connects the window's view and the store with the preview pane, the compare view, the help
 * model, the row and basket menus, dragging and the tip about pasting several entries. Changes
 * arrive as signals, and the follow methods then read the view's present state and pass it on, so
 * they can run at any time and in any order. Rows are addressed by their position in the filtered
 * list, whereas menu actions mostly keep an entry's id and look it up when they run. Row menus and
 * the basket menu share m_menu, so building one replaces the other.
 */
#include "window/ContentLeaves.h"

#include "ai/AIActions.h"
#include "pasting/PasteContext.h"
#include "pasting/PasteStack.h"
#include "settings/AppSettings.h"
#include "settings/Shortcut.h"
#include "store/ClipboardStore.h"
#include "window/Announce.h"
#include "window/ActionRunner.h"
#include "window/ApplicableTransforms.h"
#include "window/BasketActions.h"
#include "window/ClipRow.h"
#include "window/CompareView.h"
#include "window/DragPayload.h"
#include "window/PreviewPane.h"
#include "window/QuickActions.h"
#include "window/RowClock.h"
#include "window/ShortcutsHelpModel.h"

#include <QBuffer>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QPointer>

namespace larkspan {

// The view is held by reference and must outlive this object. Signals report only later changes,
// so the body also calls the follow methods once to take over the state the view already has.
ContentLeaves::ContentLeaves(ContentView& view, Services services, QObject* parent)
    : QObject(parent), m_view(view), m_services(std::move(services)), m_preview(std::make_unique<PreviewPane>()),
      m_compare(std::make_unique<CompareView>([this](const QUuid& id) { return lookup(id); })),
      m_help(std::make_unique<ShortcutsHelpModel>(view.settings(), view.pasteStack(), m_services.canSendKeys,
                                                  m_services.canCaptureScreen)),
      m_menu(std::make_unique<MenuModel>()), m_previewMenu(std::make_unique<MenuModel>()),
      m_selectedQuick(std::make_unique<MenuModel>())
{
    ClipboardStore& store = view.store();
    // Only marks the cached names as stale; the store is read at the next call of collections, so
    // a burst of changes costs one read.
    auto dirty = [this] { m_collectionsDirty = true; };
    connect(&store, &ClipboardStore::itemsChanged, this, dirty);
    connect(&store, &ClipboardStore::changed, this, dirty);
    connect(&store, &ClipboardStore::wasReset, this, dirty);

    // The preview follows the window's flag and selection; the entry is looked up again whenever
    // the history changes, so the pane sees an edit, a new secret or the entry's removal.
    m_preview->onSave = [this](const QUuid& id, const QString& text) {
        // Against the entry the editing started on, whatever is selected now.
        if (std::optional<ClipItem> item = lookup(id))
            m_view.store().updateText(*item, text);
    };
    // Only the view's flag is cleared here; followPreview, connected to that flag's signal,
    // empties the pane.
    m_preview->onClose = [this] { m_view.setIsPreviewing(false); };
    // The pane's own entry supplies the id and is then replaced by the stored one, so the paste
    // uses the current text, and an entry deleted meanwhile is not pasted.
    m_preview->onPaste = [this] {
        if (std::optional<ClipItem> item = m_preview->item(); item && (item = lookup(item->id)))
            m_view.choose(*item);
    };
    connect(&view, &ContentView::isPreviewingChanged, this, &ContentLeaves::followPreview);
    connect(&view, &ContentView::selectionChanged, this, &ContentLeaves::followPreview);
    connect(&store, &ClipboardStore::itemsChanged, this, &ContentLeaves::followPreview);
    connect(&store, &ClipboardStore::changed, this, &ContentLeaves::followPreview);

    m_compare->onClose = [this] { m_view.setComparing(std::nullopt); };
    m_compare->onCopyNew = [this](const ClipItem& item) { m_view.choose(item); };
    connect(&view, &ContentView::comparingChanged, this, &ContentLeaves::followCompare);

    // The services are optional functions; one that was not set is skipped.
    m_help->onStackToggled = [this] {
        if (m_services.refreshTrayIcon)
            m_services.refreshTrayIcon();
    };
    m_help->onCapture = [this] {
        if (m_services.captureScreen)
            m_services.captureScreen();
    };

    connect(&view, &ContentView::pasteChosen, this, &ContentLeaves::noteSeveralPaste);
    // A row's AI menu runs its action through the window's runner.
    connect(this, &ContentLeaves::aiActionRequested, &view, [this](const QUuid& entry, const QString& action) {
        // QUuid writes braces around an id by default; the runner is given the plain form.
        m_view.actionRunner().runAction(entry.toString(QUuid::WithoutBraces), action);
    });
    connect(&view, &ContentView::basketChanged, this, &ContentLeaves::basketChanged);
    connect(&view, &ContentView::joinerChanged, this, &ContentLeaves::basketChanged);
    // The tip's text names the paste stack shortcut, so it has to be read again when the keys
    // change.
    connect(&view.settings(), &AppSettings::shortcutsChanged, this, &ContentLeaves::severalTipChanged);
    connect(&view.settings(), &AppSettings::hotKeyChanged, this, &ContentLeaves::severalTipChanged);
    connect(&view.rowClock(), &RowClock::nowChanged, this, &ContentLeaves::nowChanged);
    followPreview();
    followCompare();

    // The selected row's quick actions follow the selection, the history and the front application.
    connect(&view, &ContentView::selectionChanged, this, &ContentLeaves::followSelectedQuickActions);
    connect(&view, &ContentView::filteredChanged, this, &ContentLeaves::followSelectedQuickActions);
    connect(&store, &ClipboardStore::itemsChanged, this, &ContentLeaves::followSelectedQuickActions);
    connect(&store, &ClipboardStore::changed, this, &ContentLeaves::followSelectedQuickActions);
    // The view may have no paste context; the quick actions then follow only the selection, the
    // filter and the store.
    if (PasteContext* context = view.context())
        connect(context, &PasteContext::changed, this, &ContentLeaves::followSelectedQuickActions);
    followSelectedQuickActions();
}

// Without a selected entry the list stays empty, and setting it still matters: it removes the
// actions of the row selected before.
void ContentLeaves::followSelectedQuickActions()
{
    QList<MenuEntry> entries;
    if (const std::optional<ClipItem> item = m_view.selectedItem()) {
        for (const QuickAction& q : m_view.quickActions().quickActions(*item))
            entries << MenuEntry::action(q.title, q.run, q.symbol);
    }
    m_selectedQuick->setEntries(entries);
}

QDateTime ContentLeaves::now() const
{
    return m_view.rowClock().now();
}

// Destroying the unique_ptr members needs their complete types, which the includes above provide;
// a header that only declares them could not define this.
ContentLeaves::~ContentLeaves() = default;

// Reads the store on each call and hands out a copy. An empty result means that the entry is gone,
// and callers then do nothing.
std::optional<ClipItem> ContentLeaves::lookup(const QUuid& id) const
{
    return m_view.store().item(id);
}

// No problem leaves the present message as it is, so the result of a save can be passed in
// directly.
void ContentLeaves::tellFailure(const std::optional<QString>& problem)
{
    if (problem)
        m_view.setErrorMessage(*problem);
}

void ContentLeaves::followPreview()
{
    // Leaving the preview empties both the pane and its menu, so neither holds on to the last
    // entry shown.
    if (!m_view.isPreviewing()) {
        m_preview->setItem(std::nullopt);
        m_previewMenu->clear();
        return;
    }
    // With nothing selected the pane and its menu become empty while the preview flag stays on;
    // the next selection fills them again.
    const std::optional<ClipItem> item = m_view.selectedItem();
    m_preview->setItem(item);
    // The preview's "More" holds the previewed entry's quick actions.
    QList<MenuEntry> more;
    if (item) {
        for (const QuickAction& q : m_view.quickActions().quickActions(*item))
            more << MenuEntry::action(q.title, q.run, q.symbol);
    }
    m_previewMenu->setEntries(more);
}

void ContentLeaves::followCompare()
{
    const std::optional<ComparePair> pair = m_view.comparing();
    if (!pair) {
        // Keeps a view that is already closed from being closed again, as on the first call from
        // the constructor when there is no pair.
        if (m_compare->isActive())
            m_compare->close();
        return;
    }
    m_compare->show(pair->old, pair->current);
}

// --- Rows ----------------------------------------------------------------------------------------

QStringList ContentLeaves::collections() const
{
    // Each row asks for the collection names, so they are kept until the store reports a change
    // instead of being read once per row.
    if (m_collectionsDirty) {
        m_collections = m_view.store().collections();
        m_collectionsDirty = false;
    }
    return m_collections;
}

// Gathers the window's values for one row. A position without an entry gives default inputs with
// an empty item, which is why callers check the position before using the result.
RowInputs ContentLeaves::rowInputs(int position) const
{
    RowInputs in;
    const std::optional<ClipItem> item = m_view.filteredAt(position);
    if (!item)
        return in;
    in.item = *item;
    const ClipKind kind = item->kind();
    // Only the first nine rows get a number: position 0 becomes 1, position 8 becomes 9, and
    // position 9 has none.
    if (position >= 0 && position < 9)
        in.number = position + 1;
    // Decided by the kind alone; no picture is read here.
    in.hasThumbnail = kind == ClipKind::image;
    in.isSelected = m_view.selection() == item->id;
    in.isCopied = m_view.copiedID() == item->id;
    in.copiedLabel = m_view.copiedLabel();
    // Files, secrets and a window without an AI object get no actions, and an empty list is what
    // hides the row's AI menu. A reason for being unavailable does not empty the list, it is
    // passed along with it. The reason is read by property name, and an object without that
    // property yields an empty string, which counts as available.
    if (QObject* ai = m_view.ai(); ai && kind != ClipKind::file && kind != ClipKind::secret) {
        in.actions = AIActions::actions(m_view.settings(), kind == ClipKind::image);
        const QString reason = ai->property("unavailableReason").toString();
        if (!reason.isEmpty())
            in.unavailableReason = reason;
    }
    in.transforms = m_view.transforms().list(*item);
    // The exact matches come first in the list: with an exact count of 3, positions 0 to 2 are
    // exact and those from 3 on are related.
    in.isRelated = position >= m_view.exactCount();
    in.collections = collections();
    in.canCombine = BasketActions::combinable(*item);
    in.inBasket = m_view.basket().contains(item->id);
    const ContentView::PictureHint hint = m_view.pictureHint(*item);
    in.pictureMatch = hint.text;
    in.pictureLabels = hint.labels;
    // Only whether there is such an action matters here; rowActions fetches the function itself.
    in.offersIgnoreApp = bool(m_view.ignoreAction(*item));
    in.accessibleLabel = Announce::accessibilitySummary(*item, m_view.rowClock().now());
    return in;
}

// An invalid QVariant tells the caller that there is no row at this position. The two formatters
// word the deletion time and the copy date.
QVariant ContentLeaves::rowData(int position) const
{
    if (!m_view.filteredAt(position))
        return {};
    return QVariant::fromValue(ClipRowData::make(rowInputs(position), &RowClock::relative, &RowClock::copied));
}

RowActions ContentLeaves::rowActions(const ClipItem& item)
{
    // Every action finds the entry again when it runs: the menu may stay open while the history
    // changes under it.
    const QUuid id = item.id;
    // Becomes null when this object is destroyed, so an action kept by a menu that outlives it
    // does nothing.
    QPointer<ContentLeaves> self(this);
    // Turns a function taking this object, the entry and further arguments into one that takes
    // only the further arguments. Calling onTransform with a transform, for example, looks the
    // entry up and then runs the function with all three. If the entry has been deleted the call
    // is dropped without a message.
    auto withItem = [self, id](auto fn) {
        return [self, id, fn](auto&&... args) {
            if (!self)
                return;
            if (std::optional<ClipItem> current = self->lookup(id))
                fn(*self, *current, args...);
        };
    };
    RowActions a;
    a.onTransform =
        withItem([](ContentLeaves& s, const ClipItem& i, TextTransform t) { s.m_view.chooseTransformed(i, t); });
    a.onAssign = withItem(
        [](ContentLeaves& s, const ClipItem& i, const std::optional<QString>& c) { s.m_view.store().assign(i, c); });
    a.onNewCollection = withItem(
        [](ContentLeaves& s, const ClipItem& i) { s.m_view.setNamePrompt(NamePrompt{NamePrompt::NewCollection{i}}); });
    a.onToggleBasket = withItem([](ContentLeaves& s, const ClipItem& i) { s.m_view.toggleBasket(i); });
    a.onPreview = withItem([](ContentLeaves& s, const ClipItem& i) {
        // The selection has to change first: turning the preview on makes followPreview read the
        // selected entry, and in the other order it would briefly show the one selected before.
        s.m_view.setSelection(i.id);
        s.m_view.setIsPreviewing(true);
    });
    a.onChoose = withItem([](ContentLeaves& s, const ClipItem& i) { s.m_view.choose(i); });
    a.onPin = withItem([](ContentLeaves& s, const ClipItem& i) { s.m_view.store().togglePin(i); });
    a.onDelete = withItem([](ContentLeaves& s, const ClipItem& i) { s.m_view.store().deleteItem(i); });
    // Taken from the view for the entry as it is now, and left unset when the view has no such
    // action for it.
    if (std::function<void()> ignore = m_view.ignoreAction(item))
        a.onIgnoreApp = ignore;
    a.onNote =
        withItem([](ContentLeaves& s, const ClipItem& i) { s.m_view.setNamePrompt(NamePrompt{NamePrompt::Note{i}}); });
    // The time passed is that of the click, not of building the menu, and comes from the view's
    // clock.
    a.onDeleteTimer = withItem([](ContentLeaves& s, const ClipItem& i, std::optional<double> seconds) {
        s.m_view.store().setDeleteTimer(i, seconds, s.m_view.clock().now());
    });
    // Written out because it returns a value, which the functions made by withItem do not. An
    // entry that is gone gives an empty list.
    a.quickActions = [self, id]() -> QList<QuickAction> {
        if (!self)
            return {};
        const std::optional<ClipItem> current = self->lookup(id);
        return current ? self->m_view.quickActions().quickActions(*current) : QList<QuickAction>{};
    };
    // Gives nothing when the entry is gone, when the store has no picture data for it, or when the
    // bytes cannot be decoded, so a caller that gets an image has a usable one.
    a.shareImage = [self, id]() -> std::optional<QImage> {
        if (!self)
            return std::nullopt;
        const std::optional<ClipItem> current = self->lookup(id);
        if (!current)
            return std::nullopt;
        const std::optional<QByteArray> bytes = self->m_view.store().imageData(*current);
        if (!bytes)
            return std::nullopt;
        QImage image = QImage::fromData(*bytes);
        return image.isNull() ? std::nullopt : std::optional<QImage>(image);
    };
    // Needs no entry, only that this object still exists.
    a.openWithDesktop = [self](const QUrl& url) {
        if (self)
            Q_EMIT self->m_view.openUrlRequested(url);
    };
    a.saveText = withItem([](ContentLeaves& s, const ClipItem& i) {
        s.tellFailure(FileExport::save(s.m_services.savePanel, tr("Larkspan entry.txt"), tr("Text files (*.txt)"),
                                       i.text.toUtf8()));
    });
    // Works on the picture it is handed, so the entry is not looked up and may already be gone.
    // The PNG is made in memory and then goes through the same save step as a text.
    a.savePicture = [self](const QImage& image) {
        if (!self)
            return;
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        self->tellFailure(
            FileExport::save(self->m_services.savePanel, tr("Picture.png"), tr("PNG pictures (*.png)"), png));
    };
    return a;
}

// The result says whether there is a menu to open. Without an entry the shared menu is emptied as
// well, so the actions of an earlier row cannot linger in it.
bool ContentLeaves::buildContextMenu(int position)
{
    const std::optional<ClipItem> item = m_view.filteredAt(position);
    if (!item) {
        m_menu->clear();
        return false;
    }
    m_menu->setEntries(RowMenu::contextMenu(rowInputs(position), rowActions(*item)));
    return true;
}

bool ContentLeaves::buildAIMenu(int position)
{
    const std::optional<ClipItem> item = m_view.filteredAt(position);
    if (!item) {
        m_menu->clear();
        return false;
    }
    RowActions actions = rowActions(*item);
    const QUuid id = item->id;
    QPointer<ContentLeaves> self(this);
    // rowActions leaves this one unset. It only emits a signal with the ids; the connection made
    // in the constructor passes them to the action runner.
    actions.onAction = [self, id](const AIActionItem& action) {
        if (self)
            Q_EMIT self->aiActionRequested(id, action.id);
    };
    m_menu->setEntries(RowMenu::aiMenu(rowInputs(position), actions));
    return true;
}

void ContentLeaves::startDrag(QObject* source, int position)
{
    const std::optional<ClipItem> item = m_view.filteredAt(position);
    if (!item || !source)
        return;
    // A drag counts towards the tip about pasting several entries, just like a chosen paste.
    noteSeveralPaste();
    // Nothing to carry (a secret, a picture or file that cannot be read): the row is not dragged.
    QMimeData* payload = m_view.quickActions().dragProvider(*item);
    if (!payload)
        return;
    // The drag takes ownership of the payload, and exec returns only when the drag has ended.
    auto* drag = new QDrag(source);
    drag->setMimeData(payload);
    drag->exec(Qt::CopyAction);
}

// --- Combine basket ------------------------------------------------------------------------------

QString ContentLeaves::basketText() const
{
    return tr("%1 to combine").arg(basketCount());
}

// setJoinerIndex turns an index back into a joiner by its enum value, so the titles must stay in
// the order of the enum.
QStringList ContentLeaves::joinerTitles() const
{
    return {toString(WindowTypes::Joiner::newline), toString(WindowTypes::Joiner::blankLine),
            toString(WindowTypes::Joiner::comma), toString(WindowTypes::Joiner::space)};
}

void ContentLeaves::setJoinerIndex(int index)
{
    // Ignores an index outside the enum, such as the -1 a list without a choice may report. The
    // bound relies on space being the last joiner, so a joiner added after it needs a change here
    // and in the titles.
    if (index >= 0 && index <= int(WindowTypes::Joiner::space))
        m_view.setJoiner(WindowTypes::Joiner(index));
}

// Keeps the order of ticking and skips entries that are gone, but may still hold pictures, files
// and secrets. Use combinableBasket wherever the texts are read.
QList<ClipItem> ContentLeaves::resolvedBasket() const
{
    return BasketActions::items(m_view.basket(), [this](const QUuid& id) { return lookup(id); });
}

QList<ClipItem> ContentLeaves::combinableBasket() const
{
    return BasketActions::combinableItems(resolvedBasket());
}

void ContentLeaves::combineBasket()
{
    const QList<ClipItem> items = combinableBasket();
    // The entries are resolved before this line because that reads the basket. The ticks are
    // cleared even when fewer than two texts remain, and then nothing is made.
    m_view.setBasket({});
    if (items.size() < 2)
        return;
    // The joined text becomes a new entry that is only handed to onSelect; the ticked entries stay
    // as they are.
    const ClipItem made =
        ClipItem::create(BasketActions::exportText(items, separator(m_view.joiner())), m_view.clock().now());
    if (m_services.onSelect)
        m_services.onSelect(made);
}

void ContentLeaves::compareBasket()
{
    const QList<ClipItem> items = combinableBasket();
    // Unlike combining, a count other than two leaves the ticks in place. The first ticked entry
    // comes first in the pair.
    if (items.size() != 2)
        return;
    m_view.setComparing(ComparePair{items[0], items[1]});
    m_view.setBasket({});
}

void ContentLeaves::clearBasket()
{
    m_view.setBasket({});
}

void ContentLeaves::buildBasketMenu()
{
    const QList<ClipItem> all = resolvedBasket();
    const QList<ClipItem> items = BasketActions::combinableItems(all);
    QPointer<ContentLeaves> self(this);
    BasketActions::MenuActions actions;
    // Each action resolves the ticks again when it runs, and leaves out what is no longer text.
    actions.pin = [self](bool pin) {
        if (!self)
            return;
        for (const ClipItem& item : self->combinableBasket()) {
            // togglePin flips the state, so entries already in the wanted one must be left out:
            // when pinning a pinned A and an unpinned B, only B is toggled.
            if (item.pinned != pin)
                self->m_view.store().togglePin(item);
        }
    };
    actions.assign = [self](const std::optional<QString>& collection) {
        if (!self)
            return;
        for (const ClipItem& item : self->combinableBasket())
            self->m_view.store().assign(item, collection);
    };
    actions.save = [self] {
        if (self)
            self->saveBasket(self->combinableBasket());
    };
    actions.remove = [self] {
        if (!self)
            return;
        // Goes over all ticked entries that still exist, including pictures and secrets, which the
        // other actions leave out. The list is a separate copy, so deleting from the store does
        // not disturb the loop.
        for (const ClipItem& item : self->resolvedBasket())
            self->m_view.store().deleteItem(item);
        self->m_view.setBasket({});
    };
    m_menu->setEntries(BasketActions::menu(items, all, collections(), actions));
}

// Joins the texts with the currently chosen joiner and writes them as UTF-8. The ticks stay, so
// the same entries can still be combined afterwards.
void ContentLeaves::saveBasket(const QList<ClipItem>& items)
{
    const QByteArray text = BasketActions::exportText(items, separator(m_view.joiner())).toUtf8();
    tellFailure(FileExport::save(m_services.savePanel, tr("Larkspan entries.txt"), tr("Text files (*.txt)"), text));
}

void ContentLeaves::noteSeveralPaste()
{
    // Nothing is counted once the tip has been dealt with, while it is showing, or while the user
    // already works with a paste stack or with two or more ticked entries, since that is what the
    // tip would suggest.
    if (m_view.settings().pasteSeveralTipDone() || m_view.showSeveralTip() || m_view.pasteStack().isActive()
        || m_view.basket().size() >= 2)
        return;
    PasteSeveralTip tip = m_view.severalTip();
    const bool due = tip.record(m_view.clock().now());
    // The counter was copied out of the view and record changed the copy, so it is put back even
    // when the tip is not due; otherwise this paste would be forgotten.
    m_view.setSeveralTip(tip);
    if (due)
        m_view.setShowSeveralTip(true);
}

// Reads the shortcut on each call, so the sentence names the keys set at that moment.
QString ContentLeaves::severalTipText() const
{
    const QString keys = m_view.settings().shortcut(ShortcutAction::pasteStack).displayText();
    return tr("A paste stack pastes them one after another with %1: start it from the tray icon’s right-click menu. "
              "Or tick entries here and Combine them into one paste.")
        .arg(keys);
}

void ContentLeaves::severalTipShowMe()
{
    m_view.setShowSeveralTip(false);
    // Stored in the settings, so noteSeveralPaste returns early from now on and the tip does not
    // come back.
    m_view.settings().setPasteSeveralTipDone(true);
    m_view.setShowHelp(true);
}

// Dismissing the tip settles it for good, just as following it does, only without opening the
// help.
void ContentLeaves::severalTipClose()
{
    m_view.setShowSeveralTip(false);
    m_view.settings().setPasteSeveralTipDone(true);
}

} // namespace larkspan
