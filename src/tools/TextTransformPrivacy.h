#pragma once

#include <QString>

#include <optional>

namespace larkspan {
class PlaceholderMap;
}

// The two transforms that hand over to the privacy code: masking private details with Safe Paste
// placeholders, and removing invisible characters.
namespace larkspan::TextTransformPrivacy {

// Whether the personal-detail finder finds anything; person names count only with `maskNames` (the
// user's choice).
bool hasPrivateDetails(const QString& text, bool maskNames);
// The text masked with placeholders that `placeholders` remembers; nothing when there was nothing
// to mask.
std::optional<QString> masked(const QString& text, PlaceholderMap& placeholders, bool maskNames);

qsizetype invisibleCount(const QString& text);
QString withoutInvisible(const QString& text);

} // namespace larkspan::TextTransformPrivacy
