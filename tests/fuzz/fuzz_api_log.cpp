// The connector's activity log (its plain content, after the vault opened it): the whole file
// through the log's own loading, and each entry that decodes written and read back unchanged.
#include "connector/LocalAPILog.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::LocalAPILog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isArray()) {
        for (const QJsonValue& value : document.array()) {
            const std::optional<LocalAPILog::Entry> entry = LocalAPILog::Entry::fromJson(value);
            if (!entry)
                continue;
            const std::optional<LocalAPILog::Entry> again = LocalAPILog::Entry::fromJson(entry->toJson());
            if (!again || again->toJson() != entry->toJson())
                std::abort();
        }
    }
    // The loading itself, over a file of these bytes (set aside when it does not decode).
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("api-log.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(bytes);
    file.close();
    {
        LocalAPILog log(path, nullptr);
        (void)log.count();
    }
    QDir(folder.path()).removeRecursively();
    QDir().mkpath(folder.path());
    return 0;
}
