#pragma once

#include "settings/TypeOutSpeed.h"

#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// Typing text out as keystrokes: the two speeds and the plan of typing steps.
struct TypeOut {
    // How fast the text is typed (a setting, hence declared with the settings).
    using Speed = TypeOutSpeed;

    // One typing step: a short run of characters typed as one key event, or a press of Return or Tab.
    struct Step {
        enum class Kind { text, newline, tab };
        Kind kind = Kind::text;
        QString text; // text steps only; never empty

        static Step makeText(QString run) { return {Kind::text, std::move(run)}; }
        static Step newline() { return {Kind::newline, {}}; }
        static Step tab() { return {Kind::tab, {}}; }
        bool operator==(const Step&) const = default;
    };

    // Most UTF-16 units of a typed text step, and the wait after each step, at each speed.
    static int chunk(Speed speed) { return speed == Speed::slow ? 1 : 8; }
    static int stepDelayMs(Speed speed) { return speed == Speed::slow ? 30 : 12; }
    // Longest text (UTF-16 code units) that is typed out.
    static constexpr int maxLength = 20000;
    // Wait between activating the destination and the first step.
    static constexpr int startDelayMs = 350;

    // The plan for `text`. Characters (grapheme clusters) are never split: a run holds at most
    // `chunk` UTF-16 units (below 1 counts as 1) unless one character alone is longer. "\n", "\r\n"
    // and "\r" give newline steps, "\t" gives tab steps, characters holding a control scalar are
    // dropped.
    static QList<Step> steps(const QString& text, int chunk);
};

} // namespace larkspan
