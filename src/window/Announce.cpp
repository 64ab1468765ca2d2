/*
 * Builds the sentences a screen reader speaks and passes them on while one runs. A summary opens
 * with a lead chosen by the entry's kind, adds the details the entry has and ends with its copy
 * time, joined by commas. The count sentences keep no state. The announcer is separate: it takes
 * finished text and drops it unless the screen reader was switched on before.
 */
#include "window/Announce.h"

#include "base/TextUnits.h"
#include "window/RowClock.h"

#include <QStringList>

namespace larkspan {

namespace {

constexpr qsizetype kSpokenLimit = 140;

// The text on one line, cut to 140 characters followed by "…" when longer. Only as much of a long
// text as the cut needs is looked at.
QString clipped(const QString& text)
{
    // One grapheme above the limit is taken, so that a text of exactly 141 is still noticed: its
    // boundary equals its size and only the count below tells. The count follows the replacement
    // because "\r\n" is one grapheme but becomes two.
    const qsizetype boundary = TextUnits::graphemeBoundary(text, kSpokenLimit + 1);
    QString line = text.left(boundary);
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (boundary < text.size() || TextUnits::graphemeCount(line) > kSpokenLimit)
        return TextUnits::graphemePrefix(line, kSpokenLimit) + QStringLiteral("…");
    return line;
}

QString lead(const ClipItem& item)
{
    switch (item.kind()) {
    case ClipKind::link: return QStringLiteral("Link, ") + clipped(item.text);
    case ClipKind::email: return QStringLiteral("Email address, ") + clipped(item.text);
    case ClipKind::code: return QStringLiteral("Code, ") + clipped(item.text);
    case ClipKind::text: return clipped(item.text);
    case ClipKind::image: return QStringLiteral("Picture, ") + item.text;
    case ClipKind::file: return QStringLiteral("File, ") + item.text;
    // The secret's own text is left out; its reason is spoken instead, or "sensitive" when that is
    // missing or empty.
    case ClipKind::secret: {
        const QString reason = item.sensitiveReason().value_or(QString());
        return QStringLiteral("Hidden secret, ") + (reason.isEmpty() ? QStringLiteral("sensitive") : reason);
    }
    }
    return {};
}

} // namespace

QString Announce::accessibilitySummary(const ClipItem& item, const QDateTime& now)
{
    QStringList parts{lead(item)};
    if (item.pinned)
        parts.append(QStringLiteral("pinned"));
    if (item.collection())
        parts.append(QStringLiteral("in collection ") + *item.collection());
    if (item.note())
        parts.append(QStringLiteral("note: ") + *item.note());
    if (item.sourceApp())
        parts.append(QStringLiteral("from ") + *item.sourceApp());
    if (item.fromOtherDevice)
        parts.append(QStringLiteral("from another device"));
    parts.append(RowClock::copied(item.date, now));
    return parts.join(QStringLiteral(", "));
}

QString Announce::similar(int count)
{
    // A negative count reads like zero; 1 gives "1 similar entry found."
    if (count <= 0)
        return QStringLiteral("Nothing similar found.");
    return QString::number(count) + QStringLiteral(" similar ")
           + (count == 1 ? QStringLiteral("entry") : QStringLiteral("entries")) + QStringLiteral(" found.");
}

QString Announce::results(int count)
{
    if (count <= 0)
        return QStringLiteral("No results.");
    return QString::number(count) + QLatin1Char(' ')
           + (count == 1 ? QStringLiteral("result") : QStringLiteral("results")) + QLatin1Char('.');
}

void Announcer::setScreenReaderActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    Q_EMIT screenReaderActiveChanged();
}

void Announcer::post(const QString& text)
{
    if (text.isEmpty() || !m_active)
        return;
    // Stored before the signal, which also notifies lastAnnouncement, so a listener reading that
    // property gets the new text.
    m_last = text;
    Q_EMIT announced(text);
}

} // namespace larkspan
