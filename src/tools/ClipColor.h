#pragma once

#include <QString>

#include <optional>

namespace larkspan {

// A colour copied as text: "#F80", "#ff8800", "rgb(255, 136, 0)" or "hsl(32, 100%, 50%)".
struct ClipColor {
    int red = 0;
    int green = 0;
    int blue = 0;

    bool operator==(const ClipColor&) const = default;

    static std::optional<ClipColor> parse(const QString& text);

    QString rgb() const; // "rgb(255, 136, 0)"
    QString hsl() const; // "hsl(32, 100%, 50%)"
};

} // namespace larkspan
