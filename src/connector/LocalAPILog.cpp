/*
 * Keeps a bounded list of connector activity in memory and mirrors it to a JSON file, optionally
 * through a vault. Construction reads the file back; if its contents cannot be used, it is moved
 * out of the way and the list starts empty. Each change edits the list, asks for a save and then
 * signals. A save either writes at once or waits on one timer, and the write itself works on a
 * copy of the list in a queue. Destruction flushes, so a change still waiting on the timer is not
 * lost.
 */
#include "connector/LocalAPILog.h"

#include "store/ClipItem.h"
#include "support/SecureFile.h"
#include "support/Vault.h"
#include "base/TextUnits.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

#include <cmath>

namespace larkspan {

QJsonObject LocalAPILog::Entry::toJson() const
{
    return {
        {QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("date"), ClipJson::referenceSeconds(date)},
        {QStringLiteral("tool"), tool},
        {QStringLiteral("method"), method},
        {QStringLiteral("outcome"), outcome},
    };
}

// A missing key reads as an undefined value, which fails the type tests just as a wrong type does.
// Unknown extra keys are ignored.
std::optional<LocalAPILog::Entry> LocalAPILog::Entry::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    const QJsonValue id = o.value(QLatin1String("id"));
    const QJsonValue date = o.value(QLatin1String("date"));
    const QJsonValue tool = o.value(QLatin1String("tool"));
    const QJsonValue method = o.value(QLatin1String("method"));
    const QJsonValue outcome = o.value(QLatin1String("outcome"));
    if (!id.isString() || !date.isDouble() || !std::isfinite(date.toDouble()) || !tool.isString() || !method.isString()
        || !outcome.isString())
        return std::nullopt;
    Entry e;
    e.id = QUuid::fromString(id.toString());
    // Parsing gives a null id for malformed text too, so a null result is accepted only when the
    // text really spells the null id.
    if (e.id.isNull() && id.toString() != QLatin1String("00000000-0000-0000-0000-000000000000"))
        return std::nullopt;
    e.date = ClipJson::fromReferenceSeconds(date.toDouble());
    e.tool = tool.toString();
    e.method = method.toString();
    e.outcome = outcome.toString();
    return e;
}

LocalAPILog::LocalAPILog(const QString& file, const Vault* vault, QObject* parent)
    : QObject(parent), m_file(file), m_vault(vault)
{
    load();
}

LocalAPILog::~LocalAPILog()
{
    flush();
}

void LocalAPILog::load()
{
    if (m_file.isEmpty())
        return;
    const SecureFile::ReadResult stored = SecureFile::read(m_file, m_vault);
    switch (stored.outcome) {
    case SecureFile::ReadOutcome::Plain:
    case SecureFile::ReadOutcome::Opened: break;
    case SecureFile::ReadOutcome::Missing:
    case SecureFile::ReadOutcome::ReadError: return;
    case SecureFile::ReadOutcome::SealedWithoutKey:
        // Keep the file as it is; this run keeps its log in memory only.
        m_keepOffFile = true;
        return;
    case SecureFile::ReadOutcome::Damaged: moveAside(); return;
    }
    const QByteArray& data = stored.bytes;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) {
        moveAside();
        return;
    }
    // Entries gather in a separate list, so one bad entry sets the whole file aside and leaves
    // m_entries empty rather than half filled.
    QList<Entry> loaded;
    const QJsonArray array = doc.array();
    loaded.reserve(array.size());
    for (const QJsonValue& v : array) {
        auto entry = Entry::fromJson(v);
        if (!entry) {
            moveAside();
            return;
        }
        loaded.append(*entry);
    }
    m_entries = loaded;
}

void LocalAPILog::moveAside()
{
    const QString target = m_file + QStringLiteral(".unreadable");
    if (!QFileInfo::exists(target) && QFile::rename(m_file, target))
        return;
    // An earlier unreadable log is already there: keep both under a dated name.
    if (SecureFile::setAside(m_file, QStringLiteral("unreadable")))
        return;
    m_keepOffFile = true;
}

void LocalAPILog::record(const QString& tool, const QString& method, const QString& outcome, const QDateTime& date)
{
    // A caller's method or name can be anything it sent: only their starts are kept.
    m_entries.prepend(Entry{QUuid::createUuid(), date, TextUnits::graphemePrefix(tool, kMaxToolCharacters),
                            TextUnits::graphemePrefix(method, kMaxMethodCharacters), outcome});
    // The newest entry is at the front, so shrinking drops the oldest: with 200 entries held, a
    // new one makes 201 and the last is cut.
    if (m_entries.size() > kMaxEntries)
        m_entries.resize(kMaxEntries);
    save();
    Q_EMIT entriesChanged();
}

void LocalAPILog::clear()
{
    m_entries.clear();
    save();
    Q_EMIT entriesChanged();
}

void LocalAPILog::save()
{
    if (m_file.isEmpty() || m_keepOffFile)
        return;
    if (saveDelay <= 0) {
        writeNow();
        return;
    }
    // A running timer is left alone, not restarted, so steady changes cannot keep postponing the
    // write. With a delay of 0.5, the first change sets 500 ms and later ones within it join that
    // write.
    if (m_saveTimer.isActive())
        return;
    QPointer<LocalAPILog> self(this);
    m_saveTimer = Clock::system().singleShot(std::chrono::milliseconds(qint64(saveDelay * 1000)), this, [self] {
        if (self)
            self->writeNow();
    });
}

void LocalAPILog::writeNow()
{
    // When flush() calls this early, the timer is still pending and would otherwise cause a second
    // write of the same list.
    m_saveTimer.cancel();
    if (m_file.isEmpty() || m_keepOffFile)
        return;
    if (!m_writer)
        m_writer = std::make_unique<SerialQueue>(QStringLiteral("connector log"));
    // The list as it stands (200 short lines at most) goes to the queue; the queue encodes,
    // seals and writes it.
    m_writer->enqueue([entries = m_entries, file = m_file, vault = m_vault] {
        SecureFile::prepareDirectory(QFileInfo(file).path());
        QJsonArray array;
        for (const Entry& e : entries)
            array.append(e.toJson());
        SecureFile::write(QJsonDocument(array).toJson(QJsonDocument::Compact), file, vault);
    });
}

void LocalAPILog::flush()
{
    // An active timer means a change has not reached the queue yet, so it must be queued before
    // the wait below. Without a writer nothing was ever queued, and there is nothing to wait for.
    if (m_saveTimer.isActive())
        writeNow();
    if (m_writer)
        m_writer->flush();
}

} // namespace larkspan
