// The connector's grants as stored in the settings: a grant that decodes, encoded and decoded
// again, is the same grant (scope, dates and the optional fields included), and its scope alone
// round-trips too.
#include "settings/APIGrant.h"

#include <QByteArray>
#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTime>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::APIGrant;
using larkspan::APIScope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    const QJsonArray list = document.isArray() ? document.array() : QJsonArray{document.object()};
    for (const QJsonValue& value : list) {
        const std::optional<APIGrant> grant = APIGrant::fromJson(value, now);
        if (!grant)
            continue;
        const QJsonObject encoded = grant->toJson();
        const std::optional<APIGrant> again = APIGrant::fromJson(encoded, now.addYears(1));
        if (!again || !(*again == *grant) || again->toJson() != encoded)
            std::abort();
        const std::optional<APIScope> scope = APIScope::fromJson(grant->scope.toJson());
        if (!scope || !(*scope == grant->scope))
            std::abort();
        (void)grant->isExpired(now);
    }
    return 0;
}
