/*
 * Keeps settings in an INI file through QSettings, with registered defaults held in memory behind
 * it. object() asks the file first and the defaults second, and the typed readers interpret what
 * it finds, since values read from an INI file commonly arrive as strings. One mutex guards both
 * the file object and the defaults, and every change is synced before the call returns.
 */
#include "settings/DefaultsStore.h"

#include <QFileInfo>
#include <QMutexLocker>

namespace larkspan {

DefaultsStore::DefaultsStore(const QString& iniPath)
    : m_settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{ }

QString DefaultsStore::fileName() const
{
    QMutexLocker locker(&m_lock);
    return m_settings->fileName();
}

bool DefaultsStore::isWritable() const
{
    QMutexLocker locker(&m_lock);
    return m_settings->isWritable();
}

std::optional<QVariant> DefaultsStore::stored(const QString& key) const
{
    QMutexLocker locker(&m_lock);
    // Tells an absent key from one stored with an empty value.
    if (!m_settings->contains(key))
        return std::nullopt;
    return m_settings->value(key);
}

QVariant DefaultsStore::object(const QString& key) const
{
    // stored() takes m_lock itself, so it runs before the locker below. A key found in neither
    // place gives an invalid QVariant, which the typed readers turn into nothing.
    if (auto v = stored(key))
        return *v;
    QMutexLocker locker(&m_lock);
    return m_registered.value(key);
}

// Text is trimmed and matched without regard to case, then tried as a number: " Yes " and "2" are
// true, "0.0" is false, "maybe" gives nothing.
std::optional<bool> DefaultsStore::readBool(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double: return value.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed().toLower();
        if (text == QLatin1String("true") || text == QLatin1String("yes"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("no"))
            return false;
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (ok)
            return number != 0.0;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

// Fractions are not rounded: the text "3.5" and a QVariant holding a double both give nothing.
std::optional<qint64> DefaultsStore::readInteger(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool: return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: return value.toLongLong();
    case QMetaType::QString: {
        bool ok = false;
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (ok)
            return number;
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

bool DefaultsStore::boolValue(const QString& key) const
{
    // Absent and unreadable values both become false; integerValue() leaves that case to its
    // caller.
    return readBool(object(key)).value_or(false);
}

std::optional<qint64> DefaultsStore::integerValue(const QString& key) const
{
    return readInteger(object(key));
}

// Merges into the earlier defaults: a repeated key takes the new value, the others stay. Nothing
// is written to the file.
void DefaultsStore::registerDefaults(const QVariantMap& values)
{
    QMutexLocker locker(&m_lock);
    for (auto it = values.begin(); it != values.end(); ++it)
        m_registered.insert(it.key(), it.value());
}

void DefaultsStore::setValue(const QString& key, const QVariant& value)
{
    QMutexLocker locker(&m_lock);
    m_settings->setValue(key, value);
    // Writes now instead of waiting for QSettings to do so from the event loop.
    m_settings->sync();
}

// Afterwards object() answers with the registered default again, if there is one.
void DefaultsStore::remove(const QString& key)
{
    QMutexLocker locker(&m_lock);
    m_settings->remove(key);
    m_settings->sync();
}

// Clears the stored values only; the registered defaults stay in force.
void DefaultsStore::removeAll()
{
    QMutexLocker locker(&m_lock);
    m_settings->clear();
    m_settings->sync();
}

} // namespace larkspan
