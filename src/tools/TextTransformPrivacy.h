#pragma once

#include <QString>

#include <functional>
#include <optional>

// The two transforms that hand over to the privacy code: masking private details with Safe Paste
// placeholders, and removing invisible characters.
namespace larkspan::TextTransformPrivacy {

// The user's "maskNames" choice, as the program's settings hold it. The transforms are values
// without a context, so the program names the source once at start-up (unset: off).
void setMaskNamesSource(std::function<bool()> maskNames);

// Whether the personal-detail finder finds anything; person names count only when the user's
// "maskNames" choice is on.
bool hasPrivateDetails(const QString& text);
// The text masked with the shared placeholder map; nothing when there was nothing to mask.
std::optional<QString> masked(const QString& text);

qsizetype invisibleCount(const QString& text);
QString withoutInvisible(const QString& text);

} // namespace larkspan::TextTransformPrivacy
