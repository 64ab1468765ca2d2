/*
 * Recognises a colour written as hex, rgb() or hsl() text and writes colours back in the last two
 * forms. parse() trims the text and tries one anchored pattern per notation, so the colour must be
 * the whole text. HSL input is converted to 0-255 channels at once, so a parsed colour keeps no
 * trace of its notation. hsl() does the reverse conversion and rounds to whole degrees and
 * percents, so a round trip may shift a channel slightly.
 */
#include "tools/ClipColor.h"

#include "base/TextUnits.h"
#include "tools/ToolText.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace larkspan {

namespace {

// Capture groups of the first match that took part, in group order; nothing without a match.
std::optional<QStringList> groups(const std::optional<IcuRegex>& pattern, const QString& text)
{
    if (!pattern)
        return std::nullopt;
    const auto match = pattern->firstMatch(text);
    if (!match)
        return std::nullopt;
    QStringList out;
    // Groups that took no part are skipped, so callers check the count before indexing.
    for (const auto& g : match->groups)
        if (g)
            out.append(text.mid(g->start, g->length()));
    return out;
}

// Decimal value of a group of ASCII digits only.
std::optional<int> asciiNumber(const QString& digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    int value = 0;
    // ICU's \d also matches digits of other scripts, which are refused here. Callers pass at most
    // three digits, so the value can't overflow.
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

int roundHalfAway(double v)
{
    return int(std::round(v)); // std::round rounds halves away from zero
}

ClipColor fromHSL(double h, double s, double l)
{
    const double c = (1 - std::fabs(2 * l - 1)) * s;
    const double q = h / 60.0;
    // `q` modulo 2, written out with trunc. At 360 it is 0, so the last branch gives the same red
    // as a hue of 0.
    const double mod2 = q - 2 * std::trunc(h / 120.0);
    const double x = c * (1 - std::fabs(mod2 - 1));
    const double m = l - c / 2;
    double r = 0, g = 0, b = 0;
    if (h < 60) {
        r = c;
        g = x;
    } else if (h < 120) {
        r = x;
        g = c;
    } else if (h < 180) {
        g = c;
        b = x;
    } else if (h < 240) {
        g = x;
        b = c;
    } else if (h < 300) {
        r = x;
        b = c;
    } else {
        r = c;
        b = x;
    }
    return {roundHalfAway((m + r) * 255), roundHalfAway((m + g) * 255), roundHalfAway((m + b) * 255)};
}

} // namespace

std::optional<ClipColor> ClipColor::parse(const QString& text)
{
    const QString trimmed = ToolText::trimmed(text);
    if (TextUnits::graphemeCount(trimmed) > 40)
        return std::nullopt;

    static const auto hex = IcuRegex::compile(QStringLiteral("^#([0-9a-fA-F]{3}|[0-9a-fA-F]{6})$"));
    if (auto g = groups(hex, trimmed); g && !g->isEmpty()) {
        // Three digits are doubled one by one: "F80" becomes "FF8800".
        QString digits = g->first();
        if (digits.size() == 3)
            digits = QString(digits[0]).repeated(2) + QString(digits[1]).repeated(2) + QString(digits[2]).repeated(2);
        bool ok = false;
        const uint v = digits.toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        return ClipColor{int((v >> 16) & 255), int((v >> 8) & 255), int(v & 255)};
    }

    static const auto rgbPattern =
        IcuRegex::compile(QStringLiteral("^rgb\\(\\s*(\\d{1,3})\\s*[, ]\\s*(\\d{1,3})\\s*[, ]\\s*(\\d{1,3})\\s*\\)$"));
    if (auto g = groups(rgbPattern, trimmed); g && g->size() == 3) {
        const auto r = asciiNumber(g->at(0));
        const auto gr = asciiNumber(g->at(1));
        const auto b = asciiNumber(g->at(2));
        // A channel over 255 falls through; the HSL pattern can't match such text either, so the
        // result is nothing.
        if (r && gr && b && *r <= 255 && *gr <= 255 && *b <= 255)
            return ClipColor{*r, *gr, *b};
    }

    static const auto hslPattern = IcuRegex::compile(
        QStringLiteral("^hsl\\(\\s*(\\d{1,3})\\s*[, ]\\s*(\\d{1,3})%\\s*[, ]\\s*(\\d{1,3})%\\s*\\)$"));
    if (auto g = groups(hslPattern, trimmed); g && g->size() == 3) {
        const auto h = asciiNumber(g->at(0));
        const auto s = asciiNumber(g->at(1));
        const auto l = asciiNumber(g->at(2));
        if (h && s && l && *h <= 360 && *s <= 100 && *l <= 100)
            return fromHSL(*h, *s / 100.0, *l / 100.0);
        return std::nullopt;
    }
    return std::nullopt;
}

QString ClipColor::rgb() const
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(red).arg(green).arg(blue);
}

QString ClipColor::hsl() const
{
    const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
    const double mx = std::max({r, g, b});
    const double mn = std::min({r, g, b});
    const double l = (mx + mn) / 2;
    double h = 0, s = 0;
    // Greys keep hue and saturation 0, because `d` would be 0 for them and the hue divides by it.
    if (mx != mn) {
        const double d = mx - mn;
        s = (l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn)) * 100;
        // Adding 6 keeps the hue from going negative: 255, 0, 128 gives 5.498 * 60, shown as 330.
        if (r == mx)
            h = ((g - b) / d + (g < b ? 6 : 0)) * 60;
        else if (g == mx)
            h = ((b - r) / d + 2) * 60;
        else
            h = ((r - g) / d + 4) * 60;
    }
    return QStringLiteral("hsl(%1, %2%, %3%)").arg(roundHalfAway(h)).arg(roundHalfAway(s)).arg(roundHalfAway(l * 100));
}

} // namespace larkspan
