#pragma once

#include "platform/KeyStore.h"

#include <QString>

namespace larkspan {

// A stand-alone key store for machines where no Secret Service answers: one file per account in a
// folder of its own (0700), each holding the raw secret with permissions 0600. An item, once
// stored, is never replaced.
class FileKeyStore final : public KeyStore {
public:
    // `folder`: where the items live; "$XDG_CONFIG_HOME/Larkspan" when empty.
    explicit FileKeyStore(QString folder = QString());

    QString name() const override;
    Result lookup(const QString& service, const QString& account) override;
    Result store(const QString& service, const QString& account, const QString& label,
                 const QByteArray& secret) override;

    QString pathFor(const QString& account) const;
    static QString defaultFolder();

private:
    QString m_folder;
};

} // namespace larkspan
