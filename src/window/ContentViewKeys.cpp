/*
 * Turns key presses and row commands into changes of the selection, the store, the basket and the
 * prompts. Keys come in through handleKey(), which tries the shown screen, the header, undo,
 * Return, Space and the arrows in that order, then leaves the rest to handleCommandKey(). Choosing
 * an entry runs through choose(), which may divert to chooseTransformed(); both hand the result to
 * m_onSelect and confirm on the row if it answers false. The selection is kept as an id and looked
 * up in the filtered rows at each use, so it survives reordering.
 */
#include "window/ContentView.h"

#include "pasting/PasteStack.h"
#include "pasting/SafePasteEvents.h"
#include "settings/AppSettings.h"
#include "tools/TextTransform.h"
#include "window/ActionRunner.h"
#include "window/ApplicableTransforms.h"
#include "window/HistoryListModel.h"
#include "window/KeyPress.h"

#include <QPointer>

namespace larkspan {

namespace {

// The X key code of the key that is Z on a Latin layout: Ctrl+Z where the layout has no Latin letters.
constexpr quint32 undoKeyCode = 52;

// Images and files are left out, as masking works on an entry's text.
bool maskableKind(ClipKind kind)
{
    return kind == ClipKind::link || kind == ClipKind::email || kind == ClipKind::code || kind == ClipKind::text
           || kind == ClipKind::secret;
}

} // namespace

// --- Selection -----------------------------------------------------------------------------------

std::optional<ClipItem> ContentView::selectedItem() const
{
    if (!m_selection)
        return std::nullopt;
    // The selected id may be filtered out at the moment; that counts as no selection.
    const int row = filteredPosition(*m_selection);
    if (row < 0)
        return std::nullopt;
    return filteredAt(row);
}

int ContentView::selectedRow() const
{
    return m_selection ? filteredPosition(*m_selection) : -1;
}

void ContentView::moveSelection(int offset)
{
    const QList<qsizetype>& rows = filteredRows();
    // Must come before the clamp, whose upper bound would be -1 with no rows, below its lower one.
    if (rows.isEmpty())
        return;
    const int current = m_selection ? filteredPosition(*m_selection) : -1;
    // Without a selection current is -1, so Down gives 0 and Up gives -2, clamped to 0: both land
    // on the first row. On the last of 5 rows, Down gives 5, clamped back to 4.
    const int target = std::clamp(current + offset, 0, int(rows.size()) - 1);
    setSelection(store().at(rows.at(target)).id);
}

// --- Keys ----------------------------------------------------------------------------------------

WindowTypes::KeyOutcome ContentView::handleKeyEvent(int key, int modifiers, quint32 nativeScanCode, const QString& text)
{
    KeyPress press;
    press.key = key;
    press.modifiers = Qt::KeyboardModifiers(modifiers);
    press.nativeScanCode = nativeScanCode;
    press.text = text;
    return handleKey(press);
}

ContentView::KeyOutcome ContentView::handleKey(const KeyPress& press)
{
    const Qt::KeyboardModifiers held = press.held();

    if (press.key == Qt::Key_Escape && held == Qt::NoModifier) {
        // The shown screen's own way back comes first; only the main content closes the popover.
        switch (m_screen) {
        case Screen::help: setShowHelp(false); return KeyOutcome::handled;
        case Screen::settings: setShowSettings(false); return KeyOutcome::handled;
        case Screen::welcome:
        case Screen::lock: return KeyOutcome::closeWindow;
        case Screen::main: break;
        }
        // One press closes one layer: the comparison, then the preview, and the popover only when
        // neither is open.
        if (m_comparing) {
            setComparing(std::nullopt);
            return KeyOutcome::handled;
        }
        if (m_isPreviewing) {
            setIsPreviewing(false);
            return KeyOutcome::handled;
        }
        Q_EMIT closeRequested();
        return KeyOutcome::closeWindow;
    }
    if (m_screen != Screen::main)
        return KeyOutcome::ignored;

    // The header's keys.
    if (held == Qt::ControlModifier && press.key == Qt::Key_Slash) {
        openHelp();
        return KeyOutcome::handled;
    }
    if (held == Qt::ControlModifier && press.key == Qt::Key_Comma) {
        openSettings();
        return KeyOutcome::handled;
    }

    // The store's undo while its notice shows, even with the search field's own undo at hand.
    const bool isZ = press.key == Qt::Key_Z
                     || (press.nativeScanCode == undoKeyCode && !(press.key >= Qt::Key_A && press.key <= Qt::Key_Z));
    // The physical key counts only when the layout gives no Latin letter for it. On a German
    // layout that key types Y, so Ctrl+Y there is not taken for undo. Without a notice the press
    // goes on, and the search field can use it for its own undo.
    if (held == Qt::ControlModifier && isZ && store().undoNotice()) {
        undo();
        return KeyOutcome::handled;
    }

    const bool isReturn = press.key == Qt::Key_Return || press.key == Qt::Key_Enter;
    // Alt is let through because choose() reads it itself, to mask the text or treat an image
    // differently.
    if (isReturn && (held == Qt::NoModifier || held == Qt::AltModifier)) {
        if (m_tab != Tab::history)
            return KeyOutcome::handled;
        // While the release note shows over an empty query, the first Return acknowledges it and
        // the next one chooses the selected entry.
        if (m_query.isEmpty() && whatsNewNote()) {
            whatsNewGotIt();
            return KeyOutcome::handled;
        }
        // A question or a command that no entry matches as typed goes to the model.
        if (!m_query.isEmpty() && exactCount() == 0 && m_actionRunner->canAsk()) {
            m_actionRunner->ask();
            return KeyOutcome::handled;
        }
        if (const auto item = selectedItem())
            choose(*item);
        return KeyOutcome::handled;
    }
    if (press.key == Qt::Key_Space && held == Qt::NoModifier) {
        // Once the query has text, Space belongs to the typing.
        if (m_tab != Tab::history || !m_query.isEmpty())
            return KeyOutcome::ignored;
        // Opening the preview needs a selected entry; closing it doesn't, so it can't get stuck
        // open when the selection is gone.
        if (!m_isPreviewing && !selectedItem())
            return KeyOutcome::ignored;
        setIsPreviewing(!m_isPreviewing);
        return KeyOutcome::handled;
    }
    if ((press.key == Qt::Key_Down || press.key == Qt::Key_Up) && held == Qt::NoModifier) {
        moveSelection(press.key == Qt::Key_Down ? 1 : -1);
        return KeyOutcome::handled;
    }
    if (m_tab != Tab::history)
        return KeyOutcome::ignored;
    return handleCommandKey(press) ? KeyOutcome::handled : KeyOutcome::ignored;
}

bool ContentView::handleCommandKey(const KeyPress& press)
{
    if (press.holdsExactly(Qt::AltModifier)) {
        const auto n = press.positionDigit();
        // Alt+2 takes suggestions at index 1, provided there are at least two. A digit beyond the
        // suggestions falls through and is reported as not handled.
        if (n && *n >= 1 && *n <= 3) {
            const QList<ClipItem> shown = suggestions();
            if (shown.size() >= *n) {
                choose(shown.at(*n - 1));
                return true;
            }
        }
        return false;
    }
    if (!press.holdsExactly(Qt::ControlModifier))
        return false;
    if (press.isDeleteKey()) {
        // With text in the search field the key deletes a word there instead.
        if (!m_query.isEmpty() || !selectedItem())
            return false;
        deleteSelected();
        return true;
    }
    const auto n = press.positionDigit();
    // The count is checked first, so the dereference below is sound: Ctrl+3 needs three filtered
    // rows and chooses index 2.
    if (n && *n >= 1 && *n <= 9 && filteredCount() >= *n) {
        choose(*filteredAt(*n - 1));
        return true;
    }
    return false;
}

void ContentView::deleteSelected()
{
    const std::optional<ClipItem> item = selectedItem();
    if (!item)
        return;
    const int position = filteredPosition(item->id);
    // The selection moves before the deletion, while the entry still has a position to step from.
    // It goes to the next row, or to the previous one from the last: of 5 rows, 4 steps to 3. With
    // a single row the clamp keeps it where it is.
    moveSelection(position == filteredCount() - 1 ? -1 : 1);
    store().deleteItem(*item);
}

// --- Choosing ------------------------------------------------------------------------------------

bool ContentView::pasteStackTakes(const ClipItem& item) const
{
    // Secrets, images, files and empty texts are refused, as is everything when no select handler
    // is set. The answer decides which label the row shows.
    return bool(m_onSelect) && pasteStack().isActive() && !item.sensitiveReason() && !item.imageHash()
           && !item.fileURLs() && !item.text.isEmpty();
}

void ContentView::choose(const ClipItem& item)
{
    setSelection(item.id);
    // Alt is asked for at the moment of choosing rather than taken from a key press, so it works
    // the same for rows chosen by other means.
    const bool alt = m_services.modifiers && m_services.modifiers().testFlag(Qt::AltModifier);
    const ClipKind kind = item.kind();
    // The request goes out before the entry is handed over, and the image then takes the ordinary
    // road below.
    if (alt && kind == ClipKind::image && m_services.safePasteEvents)
        Q_EMIT m_services.safePasteEvents->forceNext();
    // If masking finds nothing to do in the text, Alt has no effect and the entry goes out as it
    // is.
    if (alt && maskableKind(kind)
        && TextTransform(TextTransform::maskPrivate).isApplicable(item.text, m_transforms->context())) {
        chooseTransformed(item, TextTransform::maskPrivate);
        return;
    }
    setCopiedLabel(item);
    Q_EMIT pasteChosen();
    // No answer means nothing happened, true means the entry was taken with no confirmation due,
    // and false leads to the mark on the row.
    const std::optional<bool> taken = m_onSelect ? m_onSelect(item) : std::nullopt;
    // Without a paste road nothing happened, so nothing is confirmed.
    if (!taken || *taken)
        return;
    markCopied(item.id);
}

void ContentView::chooseTransformed(const ClipItem& item, const TextTransform& transform)
{
    TextTransformContext context = m_transforms->context();
    // Set on a local copy, so the shared context stays without placeholders.
    context.placeholders = m_services.placeholders;
    const std::optional<QString> text = transform.apply(item.text, context);
    if (!text)
        return;
    // The event carries the original text, not the masked result.
    if (transform == TextTransform::maskPrivate && m_services.safePasteEvents)
        Q_EMIT m_services.safePasteEvents->masked(item.text);
    const ClipItem made = ClipItem::create(*text, now());
    setCopiedLabel(made);
    const std::optional<bool> taken = m_onSelect ? m_onSelect(made) : std::nullopt;
    if (!taken || *taken)
        return;
    // The mark goes on the entry the text came from; the one made here was never put in the list,
    // so its id matches no row.
    markCopied(item.id);
}

void ContentView::setCopiedLabel(const ClipItem& item)
{
    const QString label = pasteStackTakes(item) ? QStringLiteral("Added to stack") : QStringLiteral("Copied");
    if (m_copiedLabel == label)
        return;
    m_copiedLabel = label;
    Q_EMIT copiedChanged();
    m_model->rowStateChanged({HistoryListModel::CopiedLabelRole});
}

void ContentView::markCopied(const QUuid& id)
{
    m_copiedID = id;
    Q_EMIT copiedChanged();
    m_model->rowStateChanged({HistoryListModel::CopiedRole, HistoryListModel::CopiedLabelRole});
    QPointer<ContentView> self(this);
    m_clock->singleShot(Clock::Duration(copiedLabelMs), this, [self, id] {
        // If another entry was chosen meanwhile, the id differs and this older timer must leave
        // the newer mark alone.
        if (!self || self->m_copiedID != id)
            return;
        self->m_copiedID.reset();
        Q_EMIT self->copiedChanged();
        self->m_model->rowStateChanged({HistoryListModel::CopiedRole});
    });
}

void ContentView::chooseRow(int row)
{
    if (const auto item = filteredAt(row))
        choose(*item);
}

void ContentView::chooseSelected()
{
    if (const auto item = selectedItem())
        choose(*item);
}

std::function<void()> ContentView::ignoreAction(const ClipItem& item)
{
    // An entry without a known source app gives an empty function, which callers must test before
    // calling.
    if (!item.sourceBundleID() || !item.sourceApp())
        return {};
    QPointer<ContentView> self(this);
    const QString bundle = *item.sourceBundleID();
    const QString name = *item.sourceApp();
    return [self, bundle, name] {
        if (!self)
            return;
        // The list is read when the action runs, not when it is made, so apps ignored in between
        // are kept. An app already listed just gets its name replaced.
        QMap<QString, QString> ignored = self->settings().ignoredApps();
        ignored.insert(bundle, name);
        // The setting writes the whole list under its key at once.
        self->settings().setIgnoredApps(ignored);
    };
}

// --- Row actions ---------------------------------------------------------------------------------

void ContentView::previewRow(int row)
{
    if (const auto item = filteredAt(row)) {
        // Selected first, so the preview opens on this row and not on the one selected before.
        setSelection(item->id);
        setIsPreviewing(true);
    }
}

void ContentView::togglePinRow(int row)
{
    if (const auto item = filteredAt(row))
        store().togglePin(*item);
}

void ContentView::deleteRow(int row)
{
    if (const auto item = filteredAt(row))
        store().deleteItem(*item);
}

void ContentView::toggleBasket(const ClipItem& item)
{
    QList<QUuid> ids = m_basket;
    // An entry already in the basket is taken out, otherwise it goes last. The basket thus keeps
    // the order of adding, and an entry removed and added again moves to the end.
    if (!ids.removeOne(item.id))
        ids.append(item.id);
    setBasket(ids);
}

void ContentView::toggleBasketRow(int row)
{
    if (const auto item = filteredAt(row))
        toggleBasket(*item);
}

void ContentView::typeOutRow(int row)
{
    if (const auto item = filteredAt(row); item && m_onTypeOut)
        m_onTypeOut(*item);
}

void ContentView::newCollectionRow(int row)
{
    // The prompt is given the entry rather than the row number, which may point elsewhere by the
    // time a name is entered.
    if (const auto item = filteredAt(row))
        setNamePrompt(NamePrompt{NamePrompt::NewCollection{*item}});
}

void ContentView::noteRow(int row)
{
    if (const auto item = filteredAt(row))
        setNamePrompt(NamePrompt{NamePrompt::Note{*item}});
}

void ContentView::assignRow(int row, const QString& collection)
{
    // An empty name takes the entry out of its collection.
    if (const auto item = filteredAt(row))
        store().assign(*item, collection.isEmpty() ? std::nullopt : std::optional<QString>(collection));
}

void ContentView::deleteTimerRow(int row, double seconds)
{
    // A negative number clears the timer: -1 passes no value, while 3600 passes an hour and 0 is
    // passed on as 0.
    if (const auto item = filteredAt(row))
        store().setDeleteTimer(*item, seconds < 0 ? std::nullopt : std::optional<double>(seconds), now());
}

void ContentView::ignoreAppRow(int row)
{
    if (const auto item = filteredAt(row)) {
        if (const auto action = ignoreAction(*item))
            action();
    }
}

} // namespace larkspan
