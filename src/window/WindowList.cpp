/*
 * Turns the query's result into the rows of the list, keeps the selection, and carries out what is
 * done to an entry. WindowQuery says which rows of the history match; once prime() has run,
 * refresh() hands them to the filtered model that the view shows. Positions are thus of two kinds:
 * filteredAt() and filteredPosition() go by the query's result, shownAt() by the model, which may
 * lag behind it for a moment. The selection is an entry's id, and its row is worked out from that
 * whenever it is needed. Choosing an entry sends it down the paste road, whose answer decides
 * whether the row is marked as copied.
 */
#include "window/WindowList.h"

#include "ai/AIActions.h"
#include "ai/AIService.h"
#include "models/FilteredHistoryModel.h"
#include "models/HistoryModel.h"
#include "pasting/PasteStack.h"
#include "pasting/SafePasteEvents.h"
#include "settings/AppSettings.h"
#include "store/ClipboardStore.h"
#include "tools/TextTransform.h"
#include "window/Announce.h"
#include "window/ApplicableTransforms.h"
#include "window/BasketActions.h"
#include "window/FileExport.h"
#include "window/QuickActions.h"
#include "window/RowClock.h"
#include "window/WindowBasket.h"
#include "window/WindowQuery.h"
#include "window/WindowServices.h"

#include <QBuffer>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QPointer>

#include <numeric>
#include <utility>

namespace larkspan {

namespace {

// Text that is no id parses to a null QUuid, which becomes "none"; through setSelectionText() such
// text clears the selection.
std::optional<QUuid> uuidFromText(const QString& text)
{
    const QUuid id(text);
    if (id.isNull())
        return std::nullopt;
    return id;
}

// QUuid reads an id with or without braces, so uuidFromText() takes this text back.
QString uuidText(const std::optional<QUuid>& id)
{
    return id ? id->toString(QUuid::WithoutBraces) : QString();
}

// The kinds whose text Alt may mask in choose(). Pictures are not among them: there Alt goes to
// the safe-paste events instead.
bool maskableKind(ClipKind kind)
{
    return kind == ClipKind::link || kind == ClipKind::email || kind == ClipKind::code || kind == ClipKind::text
           || kind == ClipKind::secret;
}

} // namespace

WindowList::WindowList(Services services, QObject* parent)
    : QObject(parent), m_services(services), m_history(std::make_unique<HistoryModel>(services.store)),
      m_model(std::make_unique<FilteredHistoryModel>()),
      m_transforms(std::make_unique<ApplicableTransforms>(services.keyboards, services.names, services.clock)),
      m_menu(std::make_unique<MenuModel>(&services.host)), m_selectedQuick(std::make_unique<MenuModel>(&services.host))
{
    // The model needs its history and the time before the signals below are connected and the
    // first rows come in.
    m_model->setHistory(m_history.get());
    m_model->setNow(services.rowClock.now());
    // A view keeps its current row on the same entry while rows arrive and leave around it (and
    // drops it with the entry), so after a change of the rows its current row may no longer be the
    // selection's position even where that position is the same number: it is told again.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model.get(), signal, this, [this] { m_rowsChanged = true; });
    // These two signals have parameters of their own, so they cannot join the braced list above.
    connect(m_model.get(), &QAbstractItemModel::rowsMoved, this, [this] { m_rowsChanged = true; });
    connect(m_model.get(), &QAbstractItemModel::modelReset, this, [this] { m_rowsChanged = true; });
    m_transforms->followSettings(services.settings);

    WindowQuery& query = services.query;
    connect(&query, &WindowQuery::resultChanged, this, &WindowList::refresh);
    // What raises the version here can change what rowInputs() gives for a row while the rows
    // themselves stay the same, which the model would not report.
    connect(&query, &WindowQuery::queryChanged, this, &WindowList::raiseRowsVersion);
    connect(&query, &WindowQuery::literalSearchChanged, this, &WindowList::raiseRowsVersion);
    for (auto signal :
         {&WindowQuery::queryChanged, &WindowQuery::similarToChanged, &WindowQuery::similarLookingChanged})
        connect(&query, signal, this, &WindowList::emptyStateChanged);
    connect(m_transforms.get(), &ApplicableTransforms::ready, this, &WindowList::raiseRowsVersion);
    connect(&services.settings, &AppSettings::disabledActionsChanged, this, &WindowList::raiseRowsVersion);
    if (services.ai)
        connect(services.ai, &AIService::availabilityChanged, this, &WindowList::raiseRowsVersion);
    connect(&services.rowClock, &RowClock::nowChanged, this, [this] {
        // The model gets the new time before nowChanged() goes out, so whoever hears it finds both
        // in step.
        m_model->setNow(m_services.rowClock.now());
        Q_EMIT nowChanged();
    });
    // The selected row's quick actions follow the selection and the entry.
    connect(&services.store, &ClipboardStore::itemsChanged, this, [this] { m_historyChanged(); });
    connect(&services.store, &ClipboardStore::changed, this, [this] { m_historyChanged(); });
}

WindowList::~WindowList() = default;

// Until this is called the selected row has no quick actions and startDrag() does nothing. The
// actions are filled at once for a row selected earlier.
void WindowList::setQuickActions(QuickActions* actions)
{
    m_quick = actions;
    followSelectedQuickActions();
}

// --- The rows ------------------------------------------------------------------------------------

void WindowList::prime()
{
    if (m_primed)
        return;
    // Set before refresh(), which fills the model only when primed. Later calls have nothing to
    // do, since resultChanged keeps the model up to date from here on.
    m_primed = true;
    refresh();
}

void WindowList::refresh()
{
    // Taken before the model gets its new rows, as the old counts are gone afterwards.
    const int countBefore = m_model->count();
    const int exactBefore = m_model->exactCount();
    if (m_primed) {
        m_model->setSections(m_services.query.showsHeadings());
        if (m_services.query.listsWholeHistory()) {
            m_model->setWholeHistory();
        } else {
            const FilterPipeline::Result& result = m_services.query.result();
            m_model->setRows(result.rows, result.exactCount);
        }
    }
    // Unprimed, the count is read from the pipeline when asked; it may have changed.
    if (!m_primed || m_model->count() != countBefore || m_model->exactCount() != exactBefore)
        Q_EMIT countChanged();
    // Rows from the exact count on are marked as related. When it falls from 5 to 3, positions 3
    // and 4 change their look though their entries may be the same, so the rows must be read
    // again.
    if (m_model->exactCount() != exactBefore)
        raiseRowsVersion();
    m_emptyStateChanged();
    // Comes last, so that the row told is one the model already holds.
    if (selectedRow() != m_selectedRow || std::exchange(m_rowsChanged, false))
        m_selectedRowMoved();
}

// The whole history is listed as its own row numbers: 3 entries give 0, 1, 2. That builds a list
// of the history's full length, so count() and filteredAt() answer that case without it.
QList<qsizetype> WindowList::filteredRows() const
{
    if (m_services.query.listsWholeHistory()) {
        QList<qsizetype> rows(m_services.store.count());
        std::iota(rows.begin(), rows.end(), qsizetype(0));
        return rows;
    }
    return m_services.query.result().rows;
}

// Read from the query and not the model, so it is right before prime() as well.
int WindowList::count() const
{
    if (m_services.query.listsWholeHistory())
        return m_services.store.count();
    return int(m_services.query.result().rows.size());
}

// In the whole history each entry counts as exact. Otherwise the exact matches are the first
// exactCount rows of the result, and the related ones follow.
int WindowList::exactCount() const
{
    if (m_services.query.listsWholeHistory())
        return m_services.store.count();
    return int(m_services.query.result().exactCount);
}

bool WindowList::showsHeadings() const
{
    return m_services.query.showsHeadings();
}

QList<ClipItem> WindowList::filtered() const
{
    // Has the query finish its search before the rows are read. count() and filteredAt() do not,
    // and answer from the result at hand.
    m_services.query.finishSearch();
    QList<ClipItem> items;
    for (const qsizetype row : filteredRows())
        items.append(m_services.store.at(int(row)));
    return items;
}

QList<ClipItem> WindowList::exactMatches() const
{
    m_services.query.finishSearch();
    QList<ClipItem> items;
    const QList<qsizetype> rows = filteredRows();
    // Takes the front part of the rows, which holds the exact matches.
    for (qsizetype i = 0; i < exactCount(); ++i)
        items.append(m_services.store.at(int(rows.at(i))));
    return items;
}

// Takes any number: a negative row or one past the end gives nothing, so callers need no check of
// their own.
std::optional<ClipItem> WindowList::filteredAt(int row) const
{
    if (m_services.query.listsWholeHistory()) {
        if (row < 0 || row >= m_services.store.count())
            return std::nullopt;
        return m_services.store.at(row);
    }
    const QList<qsizetype>& rows = m_services.query.result().rows;
    if (row < 0 || row >= rows.size())
        return std::nullopt;
    return m_services.store.at(int(rows.at(row)));
}

// The entry the user sees at a position, for rows that come from the view or from a number key.
// While the model is still taking in a new result, filteredAt() may name another entry at the same
// position.
std::optional<ClipItem> WindowList::shownAt(int position) const
{
    if (!m_primed)
        return filteredAt(position);
    const qsizetype row = m_model->historyRow(position);
    // The model's row may be negative or no longer in the history, and at() must not be asked for
    // either.
    if (row < 0 || row >= m_history->rowCount())
        return std::nullopt;
    return m_history->at(int(row));
}

// Finds an entry's place in the query's result, or -1 if it is gone from the store or not listed.
// In the whole history the place is the store's row itself.
int WindowList::filteredPosition(const QUuid& id) const
{
    const qsizetype storeRow = m_services.store.row(id);
    if (storeRow < 0)
        return -1;
    if (m_services.query.listsWholeHistory())
        return int(storeRow);
    const FilterPipeline::Result& result = m_services.query.result();
    // The exact matches keep the history's order (but for the similar listing); the few related
    // rows follow them.
    const bool similar = m_services.query.similarTo().has_value();
    // Splits the rows at the exact count. For rows 2, 5, 9, 1 with 3 exact, the part before this
    // holds 2, 5, 9 and the part after it holds 1.
    const auto exactEnd = result.rows.cbegin() + result.exactCount;
    if (!similar) {
        // A binary search, which needs rising rows. In the example, store row 5 is found at
        // position 1; for store row 1 it stops at the 2, which is no match, and the scan below
        // goes on.
        const auto found = std::lower_bound(result.rows.cbegin(), exactEnd, storeRow);
        if (found != exactEnd && *found == storeRow)
            return int(found - result.rows.cbegin());
    }
    // Scans the related rows alone, where store row 1 of the example is found at position 3. The
    // similar listing has no such order, so there the scan covers all rows from the start.
    for (auto it = similar ? result.rows.cbegin() : exactEnd; it != result.rows.cend(); ++it) {
        if (*it == storeRow)
            return int(it - result.rows.cbegin());
    }
    return -1;
}

RowInputs WindowList::rowInputs(int position) const
{
    const std::optional<ClipItem> item = shownAt(position);
    if (!item)
        return RowInputs();
    return rowInputs(*item, position, position >= shownExactCount());
}

// Must come from the same source as shownAt(): the model's rows measured against a newer result's
// count would mark the wrong ones as related.
int WindowList::shownExactCount() const
{
    return m_primed ? m_model->exactCount() : exactCount();
}

RowInputs WindowList::rowInputs(const ClipItem& item, int position, bool related) const
{
    RowInputs in;
    in.item = item;
    const ClipKind kind = item.kind();
    // Positions 0 to 8 get the numbers 1 to 9, the digits that Ctrl takes in WindowKeys; later
    // rows get none.
    if (position >= 0 && position < 9)
        in.number = position + 1;
    in.hasThumbnail = kind == ClipKind::image;
    // Files and secrets get no AI actions, and neither does any row when there is no AI service.
    if (AIService* ai = m_services.ai; ai && kind != ClipKind::file && kind != ClipKind::secret) {
        in.actions = AIActions::actions(m_services.settings, kind == ClipKind::image);
        in.unavailableReason = ai->unavailableReason();
    }
    // When ApplicableTransforms tells that it is ready, the rows' version is raised and this list
    // is read again.
    in.transforms = m_transforms->list(item);
    in.isRelated = related;
    in.collections = m_services.query.collections();
    in.canCombine = BasketActions::combinable(item);
    in.inBasket = m_services.basket.contains(item.id);
    const WindowQuery::PictureHint hint = m_services.query.pictureHint(item);
    in.pictureMatch = hint.text;
    in.pictureLabels = hint.labels;
    in.offersIgnoreApp = canIgnoreApp(item);
    in.accessibleLabel = Announce::accessibilitySummary(item, m_services.rowClock.now());
    return in;
}

QVariant WindowList::rowData(int position) const
{
    // A row is built again whenever its position changes, which the model tells it while it is
    // still taking the new list in: what the filter lists at that position then may be another
    // entry, of another height, and a row resized in the middle of the view's update is left
    // behind on the screen.
    const std::optional<ClipItem> item = shownAt(position);
    if (!item)
        return {};
    return QVariant::fromValue(ClipRowData::make(rowInputs(*item, position, position >= shownExactCount()),
                                                 &RowClock::relative, &RowClock::copied));
}

void WindowList::raiseRowsVersion()
{
    // Counted up before the notice, so that a listener reads the new number.
    ++m_rowsVersion;
    m_rowsVersionRaised();
}

QDateTime WindowList::now() const
{
    return m_services.rowClock.now();
}

// The title, line and symbol test the same things in the same order: searching, similar, then the
// query. Changed in one alone, the title of one state would stand over the line of another.
QString WindowList::emptyTitle() const
{
    const WindowQuery& q = m_services.query;
    // A search not through yet may still find rows: no empty state meanwhile.
    if (q.searching())
        return QString();
    if (q.similarTo())
        return q.similarLooking() ? QStringLiteral("Comparing pictures…") : QStringLiteral("Nothing similar");
    return q.query().isEmpty() ? QStringLiteral("Nothing copied yet") : QStringLiteral("No matches");
}

QString WindowList::emptyLine() const
{
    const WindowQuery& q = m_services.query;
    if (q.searching())
        return QString();
    // While pictures are still being compared, the title stands alone, without line or symbol.
    if (q.similarTo())
        return q.similarLooking() ? QString()
                                  : QStringLiteral("Nothing else in your history looks or reads much like it.");
    return q.query().isEmpty() ? QStringLiteral("Copy some text, an image, or a file and it will show up here.")
                               : QStringLiteral("Try a different search.");
}

QString WindowList::emptySymbol() const
{
    const WindowQuery& q = m_services.query;
    if (q.searching())
        return QString();
    if (q.similarTo())
        return q.similarLooking() ? QString() : QStringLiteral("image-x-generic");
    return q.query().isEmpty() ? QStringLiteral("edit-paste") : QStringLiteral("edit-find");
}

// --- Selection -----------------------------------------------------------------------------------

void WindowList::setSelection(const std::optional<QUuid>& id)
{
    // Selecting the same entry again tells nothing and does not scroll.
    if (m_selection == id)
        return;
    m_selection = id;
    Q_EMIT selectionChanged();
    // An id that is not listed is still kept as the selection; its row is then -1 and nothing
    // scrolls.
    const int row = selectedRow();
    if (row != m_selectedRow) {
        m_selectedRow = row;
        Q_EMIT selectedRowChanged();
    }
    // Not tied to a change of the row number: another entry may now stand at the same position,
    // and it should be in view too.
    if (row >= 0)
        Q_EMIT scrollToRow(row);
    followSelectedQuickActions();
}

QString WindowList::selectionText() const
{
    return uuidText(m_selection);
}

void WindowList::setSelectionText(const QString& id)
{
    setSelection(uuidFromText(id));
}

// Nothing when the selected entry has dropped out of the results, though its id is still held.
std::optional<ClipItem> WindowList::selectedItem() const
{
    if (!m_selection)
        return std::nullopt;
    const int row = filteredPosition(*m_selection);
    if (row < 0)
        return std::nullopt;
    return filteredAt(row);
}

int WindowList::selectedRow() const
{
    return m_selection ? filteredPosition(*m_selection) : -1;
}

void WindowList::selectFirst()
{
    const std::optional<ClipItem> first = filteredAt(0);
    // An empty list clears the selection.
    setSelection(first ? std::optional(first->id) : std::nullopt);
}

void WindowList::moveSelection(int offset)
{
    const int rows = count();
    // Without this the clamp below would get an upper bound of -1, under its lower one.
    if (rows == 0)
        return;
    const int current = m_selection ? filteredPosition(*m_selection) : -1;
    // With no selection current is -1, so Down gives 0 and Up, at -2, is clamped to 0 as well. On
    // the last of 5 rows Down gives 5, clamped to 4, and the selection stays.
    const int target = std::clamp(current + offset, 0, rows - 1);
    setSelection(filteredAt(target)->id);
}

void WindowList::followSelectedQuickActions()
{
    QList<MenuEntry> entries;
    if (const std::optional<ClipItem> item = selectedItem(); item && m_quick) {
        for (const QuickAction& q : m_quick->quickActions(*item))
            entries << MenuEntry::action(q.title, q.run, q.symbol);
    }
    // Set even when empty, so the actions of an earlier selection do not stay behind.
    m_selectedQuick->setEntries(entries);
}

// --- Choosing ------------------------------------------------------------------------------------

bool WindowList::pasteStackTakes(const ClipItem& item) const
{
    // The stack takes plain text alone: an entry that is sensitive, a picture, a file or empty is
    // not taken. setCopiedLabel() words its label by this.
    return m_services.pasteStack.isActive() && !item.sensitiveReason() && !item.imageHash() && !item.fileURLs()
           && !item.text.isEmpty();
}

void WindowList::choose(const ClipItem& item)
{
    // Asks which modifiers are held now. Where a key press or the view supplies its own, the other
    // overload is used.
    choose(item, m_services.host.eventModifiers());
}

void WindowList::choose(const ClipItem& item, Qt::KeyboardModifiers modifiers)
{
    setSelection(item.id);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const ClipKind kind = item.kind();
    // Told before select(), as it is meant for the paste that follows. The picture then goes on
    // down the ordinary road.
    if (alt && kind == ClipKind::image && m_services.safePasteEvents)
        Q_EMIT m_services.safePasteEvents->forceNext();
    // If the text has nothing to mask, Alt makes no difference and the entry is pasted as it is.
    if (alt && maskableKind(kind)
        && TextTransform(TextTransform::maskPrivate).isApplicable(item.text, m_transforms->context())) {
        // This sets the label and marks the row itself, so the rest must not run as well.
        chooseTransformed(item, TextTransform::maskPrivate);
        return;
    }
    // Worded before select(), by the state of the stack at the moment of choosing.
    setCopiedLabel(item);
    Q_EMIT pasteChosen();
    // There are three answers: none without a paste road, true, and false. Just the last one goes
    // on to mark the row as copied.
    const std::optional<bool> taken = m_services.pasteRoad.select(item);
    // Without a paste road nothing happened, so nothing is confirmed.
    if (!taken || *taken)
        return;
    markCopied(item.id);
}

void WindowList::chooseTransformed(const ClipItem& item, const TextTransform& transform)
{
    // A copy, so the placeholders are added for this use and the shared context stays without
    // them.
    TextTransformContext context = m_transforms->context();
    context.placeholders = m_services.placeholders;
    // A transform that gives no text ends here, with no paste and no label.
    const std::optional<QString> text = transform.apply(item.text, context);
    if (!text)
        return;
    // Carries the text as it was before masking.
    if (transform == TextTransform::maskPrivate && m_services.safePasteEvents)
        Q_EMIT m_services.safePasteEvents->masked(item.text);
    // The result is an entry of its own, which no row shows. That is why markCopied() below gets
    // the id of the entry it was made from.
    const ClipItem made = ClipItem::create(*text, m_services.clock.now());
    setCopiedLabel(made);
    const std::optional<bool> taken = m_services.pasteRoad.select(made);
    if (!taken || *taken)
        return;
    markCopied(item.id);
}

void WindowList::setCopiedLabel(const ClipItem& item)
{
    const QString label = pasteStackTakes(item) ? QStringLiteral("Added to stack") : QStringLiteral("Copied");
    // The label and the copied id share one signal, so it is told here only when the wording
    // differs.
    if (m_copiedLabel == label)
        return;
    m_copiedLabel = label;
    Q_EMIT copiedChanged();
}

QString WindowList::copiedIDText() const
{
    return uuidText(m_copiedID);
}

void WindowList::markCopied(const QUuid& id)
{
    m_copiedID = id;
    Q_EMIT copiedChanged();
    // The clock may call back after the list is gone, so the pointer is tested before anything is
    // touched.
    QPointer<WindowList> self(this);
    m_services.clock.singleShot(Clock::Duration(copiedLabelMs), this, [self, id] {
        // If another entry was marked meanwhile, the label is now that entry's, and its own timer
        // takes it away.
        if (!self || self->m_copiedID != id)
            return;
        self->m_copiedID.reset();
        Q_EMIT self->copiedChanged();
    });
}

void WindowList::chooseRow(int row, int modifiers)
{
    // Goes by what is shown, so a click acts on the row under the pointer even if the query
    // already has a newer result.
    if (const auto item = shownAt(row))
        choose(*item, Qt::KeyboardModifiers(modifiers));
}

void WindowList::chooseSelected(int modifiers)
{
    if (const auto item = selectedItem())
        choose(*item, Qt::KeyboardModifiers(modifiers));
}

void WindowList::deleteSelected()
{
    const std::optional<ClipItem> item = selectedItem();
    if (!item)
        return;
    const int position = filteredPosition(item->id);
    // The selection moves while the entry is still listed, since its neighbour is found from its
    // position. Of 5 entries, deleting position 1 selects 2, which then moves up to 1; deleting
    // the last, 4, selects 3. A single entry has no neighbour, and the selection stays on its id.
    moveSelection(position == count() - 1 ? -1 : 1);
    m_services.store.deleteItem(*item);
}

bool WindowList::canIgnoreApp(const ClipItem& item) const
{
    // Both are needed: ignoreApp() uses the id as the key and the name as the value, and reads
    // them without a further check.
    return item.sourceBundleID() && item.sourceApp();
}

void WindowList::ignoreApp(const ClipItem& item)
{
    if (!canIgnoreApp(item))
        return;
    QMap<QString, QString> ignored = m_services.settings.ignoredApps();
    // An app already in the list keeps its one place, with its name written again.
    ignored.insert(*item.sourceBundleID(), *item.sourceApp());
    // The setting writes the whole list under its key at once.
    m_services.settings.setIgnoredApps(ignored);
}

// --- Row actions ---------------------------------------------------------------------------------

void WindowList::previewRow(int row)
{
    // The row actions from here on look the entry up as shown; a position without an entry does
    // nothing.
    if (const auto item = shownAt(row))
        previewEntry(item->id);
}

void WindowList::togglePinRow(int row)
{
    if (const auto item = shownAt(row))
        m_services.store.togglePin(*item);
}

void WindowList::deleteRow(int row)
{
    if (const auto item = shownAt(row))
        m_services.store.deleteItem(*item);
}

void WindowList::toggleBasketRow(int row)
{
    if (const auto item = shownAt(row))
        m_services.basket.toggle(*item);
}

void WindowList::typeOutRow(int row)
{
    if (const auto item = shownAt(row))
        m_services.pasteRoad.typeOut(*item);
}

void WindowList::newCollectionRow(int row)
{
    if (const auto item = shownAt(row))
        Q_EMIT namePromptWanted(NamePrompt{NamePrompt::NewCollection{*item}});
}

void WindowList::noteRow(int row)
{
    if (const auto item = shownAt(row))
        Q_EMIT namePromptWanted(NamePrompt{NamePrompt::Note{*item}});
}

void WindowList::assignRow(int row, const QString& collection)
{
    // The view passes plain text, so empty text stands for no collection.
    if (const auto item = shownAt(row))
        m_services.store.assign(*item, collection.isEmpty() ? std::nullopt : std::optional<QString>(collection));
}

void WindowList::deleteTimerRow(int row, double seconds)
{
    // A negative number stands for no timer. Zero is passed on as a real time of 0 seconds,
    // counted from now.
    if (const auto item = shownAt(row))
        m_services.store.setDeleteTimer(*item, seconds < 0 ? std::nullopt : std::optional<double>(seconds),
                                        m_services.clock.now());
}

void WindowList::ignoreAppRow(int row)
{
    if (const auto item = shownAt(row))
        ignoreApp(*item);
}

// Both kinds of menu fill the same model, so building one replaces the other. Without an entry at
// the position the model is cleared, and false tells that there is nothing to open.
bool WindowList::buildContextMenu(int position)
{
    if (!shownAt(position)) {
        m_menu->clear();
        return false;
    }
    m_menu->setEntries(RowMenu::contextMenu(rowInputs(position), *this));
    return true;
}

bool WindowList::buildAIMenu(int position)
{
    if (!shownAt(position)) {
        m_menu->clear();
        return false;
    }
    m_menu->setEntries(RowMenu::aiMenu(rowInputs(position), *this));
    return true;
}

void WindowList::startDrag(QObject* source, int position)
{
    const std::optional<ClipItem> item = shownAt(position);
    if (!item || !source || !m_quick)
        return;
    // Told before it is known whether there is anything to carry, so a listener must not count on
    // a drop to follow.
    Q_EMIT dragStarted();
    // Nothing to carry (a secret, a picture or file that cannot be read): the row is not dragged.
    QMimeData* payload = m_quick->dragProvider(*item);
    if (!payload)
        return;
    // The drag takes over the payload, and Qt deletes the drag when it is done, so neither is
    // deleted here.
    auto* drag = new QDrag(source);
    drag->setMimeData(payload);
    drag->exec(Qt::CopyAction);
}

void WindowList::tellFailure(const std::optional<QString>& problem)
{
    // No problem means the export has nothing to report.
    if (problem)
        Q_EMIT failed(*problem);
}

// --- What the rows' menus do -----------------------------------------------------------------------
// Each looks the entry up again: the menu may have stayed open while the history changed.

void WindowList::transformEntry(const QUuid& id, TextTransform transform)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        chooseTransformed(*item, transform);
}

void WindowList::assignEntry(const QUuid& id, const std::optional<QString>& collection)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        m_services.store.assign(*item, collection);
}

void WindowList::newCollectionFor(const QUuid& id)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        Q_EMIT namePromptWanted(NamePrompt{NamePrompt::NewCollection{*item}});
}

QList<QuickAction> WindowList::quickActionsFor(const QUuid& id)
{
    const std::optional<ClipItem> item = m_services.store.item(id);
    return item && m_quick ? m_quick->quickActions(*item) : QList<QuickAction>{};
}

void WindowList::toggleBasketFor(const QUuid& id)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        m_services.basket.toggle(*item);
}

void WindowList::previewEntry(const QUuid& id)
{
    if (!m_services.store.item(id))
        return;
    // The selection comes first: WindowLayout shows a preview only when an entry is selected.
    setSelection(id);
    Q_EMIT previewWanted(id);
}

void WindowList::chooseEntry(const QUuid& id)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        choose(*item);
}

void WindowList::togglePinFor(const QUuid& id)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        m_services.store.togglePin(*item);
}

void WindowList::deleteEntry(const QUuid& id)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        m_services.store.deleteItem(*item);
}

void WindowList::ignoreAppOf(const QUuid& id)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        ignoreApp(*item);
}

void WindowList::runAIAction(const QUuid& id, const AIActionItem& action)
{
    // Passes on the ids alone, after checking that the entry still exists.
    if (m_services.store.item(id))
        Q_EMIT aiActionWanted(id, action.id);
}

void WindowList::noteFor(const QUuid& id)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        Q_EMIT namePromptWanted(NamePrompt{NamePrompt::Note{*item}});
}

void WindowList::setDeleteTimerFor(const QUuid& id, std::optional<double> seconds)
{
    if (const std::optional<ClipItem> item = m_services.store.item(id))
        m_services.store.setDeleteTimer(*item, seconds, m_services.clock.now());
}

// Nothing when the entry is gone, when the store has no picture for it, or when the bytes cannot
// be read as an image.
std::optional<QImage> WindowList::pictureOf(const QUuid& id)
{
    const std::optional<ClipItem> item = m_services.store.item(id);
    if (!item)
        return std::nullopt;
    const std::optional<QByteArray> bytes = m_services.store.imageData(*item);
    if (!bytes)
        return std::nullopt;
    QImage image = QImage::fromData(*bytes);
    return image.isNull() ? std::nullopt : std::optional<QImage>(image);
}

void WindowList::openWithDesktop(const QUrl& url)
{
    Q_EMIT openUrlWanted(url);
}

void WindowList::saveTextOf(const QUuid& id)
{
    const std::optional<ClipItem> item = m_services.store.item(id);
    if (!item)
        return;
    // The text was taken from the store before the user is asked for a path, so a change of the
    // history meanwhile does not alter what is written.
    tellFailure(FileExport::save(
        [this](const QString& name, const QString& filter) { return m_services.host.chooseSavePath(name, filter); },
        tr("Larkspan entry.txt"), tr("Text files (*.txt)"), item->text.toUtf8()));
}

void WindowList::savePicture(const QImage& image)
{
    QByteArray png;
    // The buffer writes into png, so the picture is encoded in memory and FileExport gets plain
    // bytes, as it does for text.
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    tellFailure(FileExport::save(
        [this](const QString& name, const QString& filter) { return m_services.host.chooseSavePath(name, filter); },
        tr("Picture.png"), tr("PNG pictures (*.png)"), png));
}

} // namespace larkspan
