#pragma once

#include <QMutex>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace larkspan {

// One settings domain: an INI file read and written through QSettings, with a registration domain
// held in memory (values that apply only while a key has nothing stored, and are never written).
// Safe to use from any thread.
class DefaultsStore {
public:
    explicit DefaultsStore(const QString& iniPath);
    DefaultsStore(const DefaultsStore&) = delete;
    DefaultsStore& operator=(const DefaultsStore&) = delete;

    QString fileName() const;
    // False when the file cannot be written (a read-only folder, a folder in its place).
    bool isWritable() const;

    // The stored value, or nothing when the key has none. Registered defaults are not consulted.
    std::optional<QVariant> stored(const QString& key) const;
    bool contains(const QString& key) const { return stored(key).has_value(); }
    // The stored value, else the registered default, else an invalid variant.
    QVariant object(const QString& key) const;

    // Boolean reading: a stored Boolean or number is used; text "true"/"yes"/"false"/"no" or a
    // number in text converts; anything else reads as false. Registered default when nothing is stored.
    bool boolValue(const QString& key) const;
    // Integer reading: a stored integer, or text holding one; anything else reads as nothing.
    std::optional<qint64> integerValue(const QString& key) const;

    void registerDefaults(const QVariantMap& values);

    // Writes at once (the file is synced), so the domain always holds what the settings show.
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Removes every stored key (the registration domain stays).
    void removeAll();

    // The readings used above, for a value already in hand.
    static std::optional<bool> readBool(const QVariant& value);
    static std::optional<qint64> readInteger(const QVariant& value);

private:
    mutable QMutex m_lock;
    std::unique_ptr<QSettings> m_settings;
    QVariantMap m_registered;
};

} // namespace larkspan
