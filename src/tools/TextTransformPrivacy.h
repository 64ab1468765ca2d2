#pragma once

#include <QString>

#include <optional>

namespace larkspan {
class NameTagger;
class PlaceholderMap;
} // namespace larkspan

// The two transforms that hand over to the privacy code: masking private details with Safe Paste
// placeholders, and removing invisible characters.
namespace larkspan::TextTransformPrivacy {

// Whether the personal-detail finder finds anything; person names count only with `names` (a
// recogniser, passed while the user's "maskNames" choice is on).
bool hasPrivateDetails(const QString& text, const NameTagger* names);
// The text masked with placeholders that `placeholders` remembers; nothing when there was nothing
// to mask.
std::optional<QString> masked(const QString& text, PlaceholderMap& placeholders, const NameTagger* names);

qsizetype invisibleCount(const QString& text);
QString withoutInvisible(const QString& text);

} // namespace larkspan::TextTransformPrivacy
