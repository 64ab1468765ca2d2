// What the real program wrote in the test's home, and the storage key it found there to seal it.
#pragma once

#include "platform/linux/FileKeyStore.h"
#include "store/ClipItem.h"
#include "platform/linux/SecretServiceKeyStore.h"
#include "support/AppPaths.h"
#include "support/EventLog.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QStringList>

#include <optional>

namespace larkspan::test {

// The storage key the program finds at its start (none when no key store answers).
inline std::optional<Vault> programVault()
{
    const AppPaths paths = AppPaths::standard();
    SecretServiceKeyStore secretService;
    FileKeyStore keyFile(paths.config);
    EventLog log(std::nullopt);
    return Vault::lookUpAndRecord({&secretService, &keyFile}, paths.keyLocationMarker(), log).vault;
}

// The entries of the history the program saved in `folder`, newest first; none while there is none
// that opens with `vault`.
inline std::optional<QList<ClipItem>> savedEntries(const QString& folder, const Vault* vault)
{
    const SecureFile::ReadResult stored = SecureFile::read(folder + QStringLiteral("/history.json"), vault);
    if (!stored.ok())
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(stored.bytes);
    if (!document.isArray())
        return std::nullopt;
    QList<ClipItem> entries;
    for (const QJsonValue& value : document.array())
        entries << ClipItem::fromJson(value.toObject(), ClipItem::DateForm::referenceSeconds);
    return entries;
}

// The texts of savedEntries().
inline std::optional<QStringList> savedTexts(const QString& folder, const Vault* vault)
{
    const std::optional<QList<ClipItem>> entries = savedEntries(folder, vault);
    if (!entries)
        return std::nullopt;
    QStringList texts;
    for (const ClipItem& item : *entries)
        texts << item.text.toString();
    return texts;
}

} // namespace larkspan::test
