/*
 * Holds a copy of the previewed entry together with the reveal and editing state that goes with
 * it. setItem() replaces the copy and settles that state; the getters derive their values from the
 * copy when asked, except the details line, which setItem() works out in advance. Commands such as
 * edit() and save() change the state and tell it through stateChanged, while storing, pasting and
 * closing are requested through signals for others to carry out.
 */
#include "window/PreviewPane.h"

#include "base/TextUnits.h"
#include "window/ClipRow.h"
#include "window/EntryMask.h"

#include <QLocale>

namespace larkspan {

PreviewPane::PreviewPane(QObject* parent) : QObject(parent) { }

void PreviewPane::setItem(const std::optional<ClipItem>& item)
{
    // The same entry unchanged (or still none): nothing it shows changes.
    if (item == m_item)
        return;
    const bool sameEntry = item && m_item && item->id == m_item->id;
    const bool wasSecret = isSecret();
    m_item = item;
    m_details = m_item ? details(*m_item) : QString();
    // Taken before the reset below, which would wipe out the signs that the state had been in use.
    const bool before = m_revealed || m_editing || !m_draft.isEmpty();
    if (!sameEntry) {
        resetState();
    } else {
        // canEdit() already judges the new entry, since m_item was replaced above. The draft
        // stays, but canSave() refuses it while editing is off.
        if (m_editing && !canEdit())
            m_editing = false;
        // Only the step from plain to secret masks again; a secret the user has revealed stays
        // open when the same entry is updated.
        if (!wasSecret && isSecret())
            m_revealed = false;
    }
    Q_EMIT itemChanged();
    if (before || !sameEntry)
        Q_EMIT stateChanged();
}

void PreviewPane::resetState()
{
    m_revealed = false;
    m_editing = false;
    m_draft.clear();
}

QString PreviewPane::kind() const
{
    return m_item ? toString(m_item->kind()) : QString();
}

QString PreviewPane::symbol() const
{
    return m_item ? ClipRowText::symbol(m_item->kind()) : QString();
}

QString PreviewPane::headerTitle() const
{
    if (m_item && m_item->sensitiveReason())
        return *m_item->sensitiveReason();
    return tr("Preview");
}

QString PreviewPane::maskText() const
{
    return m_item ? EntryMask::mask(m_item->text.toString()) : QString();
}

QStringList PreviewPane::filePaths() const
{
    return m_item && m_item->fileURLs() ? *m_item->fileURLs() : QStringList();
}

bool PreviewPane::monospaced() const
{
    return m_item && m_item->kind() == ClipKind::code;
}

bool PreviewPane::isSecret() const
{
    return m_item && m_item->sensitiveReason().has_value();
}

bool PreviewPane::isImage() const
{
    return m_item && m_item->kind() == ClipKind::image;
}

bool PreviewPane::isFile() const
{
    return m_item && m_item->kind() == ClipKind::file;
}

bool PreviewPane::offersEdit() const
{
    return m_item && !m_item->imageHash() && !m_item->fileURLs() && !m_item->sensitiveReason();
}

bool PreviewPane::canEdit() const
{
    // The limit itself is included: 262,144 units can be edited, 262,145 cannot.
    return offersEdit() && m_item->text.size() <= kEditLimit;
}

QString PreviewPane::editUnavailableReason() const
{
    if (offersEdit() && !canEdit())
        return tr("This text is too long to edit here.");
    return {};
}

void PreviewPane::setDraft(const QString& draft)
{
    if (draft == m_draft)
        return;
    m_draft = draft;
    Q_EMIT stateChanged();
}

void PreviewPane::reveal()
{
    if (!isSecret() || m_revealed)
        return;
    m_revealed = true;
    Q_EMIT stateChanged();
}

void PreviewPane::edit()
{
    if (!canEdit())
        return;
    m_draft = m_item->text;
    m_editing = true;
    Q_EMIT stateChanged();
}

void PreviewPane::save()
{
    if (!canSave())
        return;
    // Copied before the first signal, because a slot on stateChanged may call setItem(), which can
    // swap the entry and clear the draft.
    const QUuid id = m_item->id;
    const QString text = m_draft;
    m_editing = false;
    Q_EMIT stateChanged();
    Q_EMIT saveRequested(id, text);
}

void PreviewPane::cancel()
{
    if (!m_editing)
        return;
    // The draft is left as it is; the next edit() overwrites it with the entry's text.
    m_editing = false;
    Q_EMIT stateChanged();
}

void PreviewPane::paste()
{
    if (m_item)
        Q_EMIT pasteRequested();
}

void PreviewPane::close()
{
    Q_EMIT closeRequested();
}

QString PreviewPane::formatDate(const QDateTime& date)
{
    const QLocale locale;
    const QDateTime local = date.toLocalTime();
    const QString day = locale.toString(local.date(), QStringLiteral("MMM d, yyyy"));
    // The locale's short time, without seconds where it shows them.
    QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
    // Turns "h:mm:ss AP" into "h:mm AP" and "HH.mm.ss" into "HH.mm"; a format without seconds
    // passes unchanged.
    timeFormat.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return day + QStringLiteral(", ") + locale.toString(local.time(), timeFormat);
}

QString PreviewPane::details(const ClipItem& item)
{
    QStringList pieces;
    const ClipKind kind = item.kind();
    if (kind != ClipKind::image && kind != ClipKind::file)
        pieces << QString::number(TextUnits::graphemeCount(item.text.toString())) + tr(" characters");
    // A missing source is left out along with its separator, as join() puts dots only between
    // pieces that exist.
    if (item.sourceApp())
        pieces << *item.sourceApp();
    pieces << formatDate(item.date);
    return pieces.join(QStringLiteral(" · "));
}

} // namespace larkspan
