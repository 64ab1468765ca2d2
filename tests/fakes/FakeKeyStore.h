#pragma once

#include "platform/KeyStore.h"

#include <QMap>

#include <optional>

namespace larkspan::test {

// A key store in memory. Holds items by (service, account); a forced status makes look-ups or
// stores fail the way a real store can (locked, unavailable, timed out …).
class FakeKeyStore final : public KeyStore {
public:
    explicit FakeKeyStore(QString name = QStringLiteral("fake store")) : m_name(std::move(name)) { }

    QString name() const override { return m_name; }
    Result lookup(const QString& service, const QString& account) override;
    Result store(const QString& service, const QString& account, const QString& label,
                 const QByteArray& secret) override;

    QMap<QPair<QString, QString>, QByteArray> items;
    std::optional<Status> forcedLookup; // answer every look-up with this status
    std::optional<Status> forcedStore;  // answer every store with this status
    int lookups = 0;
    int stores = 0;

private:
    QString m_name;
};

} // namespace larkspan::test
