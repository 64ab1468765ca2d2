// Copy rules as stored in the settings: a rule that decodes, encoded and decoded again, is the
// same rule, and its summary can be shown.
#include "settings/ClipRule.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using larkspan::ClipRule;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    QJsonArray list = document.isArray() ? document.array() : QJsonArray{document.object()};
    for (const QJsonValue& value : list) {
        if (!value.isObject())
            continue;
        try {
            const ClipRule rule = ClipRule::fromJson(value.toObject());
            (void)rule.summary();
            if (!(ClipRule::fromJson(rule.toJson()) == rule))
                std::abort();
        } catch (const ClipRule::DecodingError&) {
        }
    }
    return 0;
}
