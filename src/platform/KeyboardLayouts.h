#pragma once

#include <QSet>
#include <QString>

namespace larkspan {

// The keyboard layouts the user has enabled on the desktop, as ISO 639 language codes ("el", "ru",
// "he", "en" ...). Called with the caller's lock held; may be slow (talks to the display server).
class KeyboardLayouts {
public:
    virtual ~KeyboardLayouts() = default;
    virtual QSet<QString> enabledLanguages() = 0;
};

} // namespace larkspan
