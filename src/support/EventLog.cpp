/*
 * Keeps a bounded list of timestamped lines in memory and mirrors it to an optional file. The
 * constructor loads earlier lines, record() appends and rewrites the whole file, and recent()
 * copies from the end; the latter two share one lock.
 */
#include "support/EventLog.h"

#include "support/SecureFile.h"

#include <QFile>
#include <QStringDecoder>

namespace larkspan {

EventLog::EventLog(std::optional<QString> file) : m_file(std::move(file))
{
    if (!m_file)
        return;
    QFile f(*m_file);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = f.readAll();
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Naming the type QString forces the decoding here; decode() returns a lazy object, and
    // hasError() below would otherwise be asked too early.
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return;
    m_lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (m_lines.size() > maxLines)
        m_lines = m_lines.mid(m_lines.size() - maxLines);
}

QString EventLog::withoutLineBreaks(const QString& message)
{
    QString out;
    out.reserve(message.size());
    for (QChar c : message) {
        const char16_t u = c.unicode();
        if ((u >= 0x000A && u <= 0x000D) || u == 0x0085 || u == 0x2028 || u == 0x2029)
            continue;
        out.append(c);
    }
    return out;
}

void EventLog::record(const QString& message, const QDateTime& at)
{
    const QString cleaned = withoutLineBreaks(message);
    std::lock_guard guard(m_lock);
    // Compares only the text after the 21-character time, so a repeat keeps its first time; A, B,
    // A stays three lines.
    if (!m_lines.isEmpty() && m_lines.last().mid(timePrefixLength) == cleaned)
        return;
    m_lines.append(at.toUTC().toString(Qt::ISODate) + QLatin1Char(' ') + cleaned);
    while (m_lines.size() > maxLines)
        m_lines.removeFirst();
    if (!m_file)
        return;
    // Written under the lock, so concurrent calls cannot save an older list last.
    const QByteArray bytes = (m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    SecureFile::write(bytes, *m_file, nullptr); // a failure keeps the lines in memory
}

QStringList EventLog::recent(int count) const
{
    std::lock_guard guard(m_lock);
    if (count <= 0)
        return {};
    if (count >= m_lines.size())
        return m_lines;
    return m_lines.mid(m_lines.size() - count);
}

} // namespace larkspan
