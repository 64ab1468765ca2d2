#pragma once

#include <QString>

#include <optional>

// The two transforms that hand over to the privacy code: masking private details with Safe Paste
// placeholders, and removing invisible characters.
namespace larkspan::TextTransformPrivacy {

// Whether the personal-detail finder finds anything; person names count only when the user's
// "maskNames" choice is on.
bool hasPrivateDetails(const QString& text);
// The text masked with the shared placeholder map; nothing when there was nothing to mask.
std::optional<QString> masked(const QString& text);

qsizetype invisibleCount(const QString& text);
QString withoutInvisible(const QString& text);

} // namespace larkspan::TextTransformPrivacy
