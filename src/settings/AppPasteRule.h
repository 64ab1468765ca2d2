#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace larkspan {

// The paste rule of one destination application: the text transform applied when pasting there.
// The transform "Mask private details" means Safe Paste is on for that application.
struct AppPasteRule {
    static QString maskPrivateTransform() { return QStringLiteral("Mask private details"); }

    QString name;      // the application's display name
    QString transform; // the title of a text transform

    bool operator==(const AppPasteRule&) const = default;
    bool isSafePaste() const { return transform == maskPrivateTransform(); }

    QJsonObject toJson() const;
    // "name" and "transform" are both required strings.
    static std::optional<AppPasteRule> fromJson(const QJsonValue& value);
};

inline size_t qHash(const AppPasteRule& r, size_t seed = 0)
{
    return qHashMulti(seed, r.name, r.transform);
}

} // namespace larkspan
