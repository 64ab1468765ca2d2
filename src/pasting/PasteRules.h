#pragma once

#include <QString>

#include <optional>

namespace larkspan {

class AppSettings;
struct ClipItem;
struct TextTransformContext;

// The paste rule of each destination application (the settings' appRules) and Safe Paste, the
// masking rule: what the paste road asks before it pastes, and what the Safe Paste offer and the
// settings page change. Main thread only, like the settings.
namespace PasteRules {

// The text to paste into the application when its paste rule applies to the entry; nothing means
// the entry is pasted unchanged. The rule's transform reads `context`.
std::optional<QString> pasteText(const AppSettings& settings, const ClipItem& item,
                                 const std::optional<QString>& bundleID, const TextTransformContext& context);
// True when the application has the masking rule.
bool usesSafePaste(const AppSettings& settings, const std::optional<QString>& bundleID);
// On stores the masking rule for the application (replacing its rule) and clears its declined
// offer; off removes the rule only when it is the masking one, and otherwise changes nothing.
void setSafePaste(AppSettings& settings, bool on, const QString& bundleID, const QString& name);

} // namespace PasteRules

} // namespace larkspan
