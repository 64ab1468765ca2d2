#pragma once

#include "platform/KeyboardLayouts.h"

#include <QByteArray>

typedef struct _XDisplay Display;

namespace larkspan {

// Enabled layouts of the X server: the layout list of the root window property _XKB_RULES_NAMES
// (rules, model, layouts, variants, options; NUL-separated), each XKB layout mapped to its language.
class X11KeyboardLayouts final : public KeyboardLayouts {
public:
    // `displayName` empty means $DISPLAY.
    explicit X11KeyboardLayouts(QByteArray displayName = {});
    ~X11KeyboardLayouts() override;

    QSet<QString> enabledLanguages() override;

    // "us,ru(phonetic),gr" -> {"en", "ru", "el"}.
    static QSet<QString> languagesForLayouts(const QString& layouts);
    // One XKB layout name ("gr", "il", "ru") to its language code; empty when unknown.
    static QString languageOfLayout(const QString& layout);

private:
    QByteArray m_displayName;
    Display* m_display = nullptr;
};

} // namespace larkspan
