/*
 * Answers a short text such as "5 km" with a line that shows the value in a second unit. The text
 * is trimmed and checked for length, a regular expression splits off the leading number, and the
 * lowercased rest is looked up in a fixed table that holds the names, the symbols and the
 * conversion. A step that fails ends the attempt with nullopt, so the caller gets a whole line or
 * nothing.
 */
#include "tools/UnitConverter.h"

#include "base/TextUnits.h"
#include "tools/Calculator.h"
#include "tools/ToolText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace larkspan::UnitConverter {

namespace {

// `names` must be lowercase, since they are compared exactly with lowercased input. `symbol` is
// printed after the number that was typed, `to` after the result.
struct Unit {
    std::vector<QString> names;
    QString symbol;
    QString to;
    std::function<double(double)> convert;
};

std::function<double(double)> times(double factor)
{
    return [factor](double v) { return v * factor; };
}

// Built on the first call and shared from then on. Each entry converts one way, with the way back
// in an entry of its own. A name should stand in one entry only, because the first match wins.
// Temperatures need their own functions: they have an offset as well as a factor.
const std::vector<Unit>& units()
{
    static const std::vector<Unit> table = {
        {{u"km"_s, u"kilometer"_s, u"kilometers"_s, u"kilometre"_s, u"kilometres"_s},
         u"km"_s,
         u"mi"_s,
         times(0.621371192)},
        {{u"mi"_s, u"mile"_s, u"miles"_s}, u"mi"_s, u"km"_s, times(1.609344)},
        {{u"m"_s, u"meter"_s, u"meters"_s, u"metre"_s, u"metres"_s}, u"m"_s, u"ft"_s, times(3.280839895)},
        {{u"ft"_s, u"foot"_s, u"feet"_s}, u"ft"_s, u"m"_s, times(0.3048)},
        {{u"cm"_s, u"centimeter"_s, u"centimeters"_s, u"centimetre"_s, u"centimetres"_s},
         u"cm"_s,
         u"in"_s,
         [](double v) { return v / 2.54; }},
        {{u"in"_s, u"inch"_s, u"inches"_s}, u"in"_s, u"cm"_s, times(2.54)},
        {{u"kg"_s, u"kilo"_s, u"kilos"_s, u"kilogram"_s, u"kilograms"_s}, u"kg"_s, u"lb"_s, times(2.20462262)},
        {{u"lb"_s, u"lbs"_s, u"pound"_s, u"pounds"_s}, u"lb"_s, u"kg"_s, times(0.45359237)},
        {{u"g"_s, u"gram"_s, u"grams"_s}, u"g"_s, u"oz"_s, times(0.0352739619)},
        {{u"oz"_s, u"ounce"_s, u"ounces"_s}, u"oz"_s, u"g"_s, times(28.3495231)},
        {{u"l"_s, u"liter"_s, u"liters"_s, u"litre"_s, u"litres"_s}, u"L"_s, u"gal"_s, times(0.264172052)},
        {{u"gal"_s, u"gallon"_s, u"gallons"_s}, u"gal"_s, u"L"_s, times(3.78541178)},
        {{u"ml"_s, u"milliliter"_s, u"milliliters"_s, u"millilitre"_s, u"millilitres"_s},
         u"ml"_s,
         u"fl oz"_s,
         times(0.0338140227)},
        {{u"fl oz"_s, u"floz"_s}, u"fl oz"_s, u"ml"_s, times(29.5735296)},
        {{QStringLiteral("°c"), u"c"_s, u"celsius"_s, u"degc"_s, u"deg c"_s},
         QStringLiteral("°C"),
         QStringLiteral("°F"),
         [](double v) { return v * 9 / 5 + 32; }},
        {{QStringLiteral("°f"), u"f"_s, u"fahrenheit"_s, u"degf"_s, u"deg f"_s},
         QStringLiteral("°F"),
         QStringLiteral("°C"),
         [](double v) { return (v - 32) * 5 / 9; }},
        {{u"km/h"_s, u"kph"_s, u"kmh"_s}, u"km/h"_s, u"mph"_s, times(0.621371192)},
        {{u"mph"_s}, u"mph"_s, u"km/h"_s, times(1.609344)},
    };
    return table;
}

// Two decimals at most, without trailing zeros: 3.10685596 gives "3.11", 2.5 gives "2.5" and 5
// gives "5". The length limit in convert() keeps the digits within the buffer.
QString rounded(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    QString s = QString::fromLatin1(buffer);
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    // A small negative result such as -0.001 prints as "-0.00" and is cut down to "-0" above.
    if (s == QStringLiteral("-0"))
        s = QStringLiteral("0");
    return s;
}

} // namespace

std::optional<QString> convert(const QString& text)
{
    const QString trimmed = ToolText::trimmed(text);
    if (TextUnits::graphemeCount(trimmed) > 40)
        return std::nullopt;
    // Compiled once. The space after the number is optional, so "5km" works as well as "5 km".
    static const auto number = IcuRegex::compile(QStringLiteral("^-?\\d+([.,]\\d+)?\\s*"));
    const auto match = number ? number->firstMatch(trimmed) : std::nullopt;
    if (!match)
        return std::nullopt;
    // The decimal reader takes only a point, so "2,5" becomes "2.5". A comma is always a decimal
    // mark here: "1,000 km" counts as 1 km.
    const QString numberText = ToolText::trimmed(QStringView(trimmed).mid(0, match->range.end)).replace(u',', u'.');
    const QString unitText = ToolText::lower(ToolText::trimmed(QStringView(trimmed).mid(match->range.end)));
    if (unitText.isEmpty())
        return std::nullopt;
    // \d also matches other scripts' digits, which the decimal reader does not take.
    const std::string ascii = numberText.toStdString();
    double value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    // The reader must consume the whole number; stopping early would convert just a part of what
    // was typed.
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    for (const Unit& unit : units()) {
        if (std::find(unit.names.begin(), unit.names.end(), unitText) == unit.names.end())
            continue;
        const double result = unit.convert(value);
        if (!std::isfinite(result))
            return std::nullopt;
        // For "5 km": 5 * 0.621371192 = 3.10685596, which gives "5 km = 3.11 mi".
        return Calculator::format(value) + u' ' + unit.symbol + QStringLiteral(" = ") + rounded(result) + u' '
               + unit.to;
    }
    return std::nullopt;
}

} // namespace larkspan::UnitConverter
