#include "tools/UnitConverter.h"

#include "base/TextUnits.h"
#include "tools/Calculator.h"
#include "tools/ToolText.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace larkspan::UnitConverter {

namespace {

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

const std::vector<Unit>& units()
{
    static const std::vector<Unit> table = {
        {{"km", "kilometer", "kilometers", "kilometre", "kilometres"}, "km", "mi", times(0.621371192)},
        {{"mi", "mile", "miles"}, "mi", "km", times(1.609344)},
        {{"m", "meter", "meters", "metre", "metres"}, "m", "ft", times(3.280839895)},
        {{"ft", "foot", "feet"}, "ft", "m", times(0.3048)},
        {{"cm", "centimeter", "centimeters", "centimetre", "centimetres"}, "cm", "in",
         [](double v) { return v / 2.54; }},
        {{"in", "inch", "inches"}, "in", "cm", times(2.54)},
        {{"kg", "kilo", "kilos", "kilogram", "kilograms"}, "kg", "lb", times(2.20462262)},
        {{"lb", "lbs", "pound", "pounds"}, "lb", "kg", times(0.45359237)},
        {{"g", "gram", "grams"}, "g", "oz", times(0.0352739619)},
        {{"oz", "ounce", "ounces"}, "oz", "g", times(28.3495231)},
        {{"l", "liter", "liters", "litre", "litres"}, "L", "gal", times(0.264172052)},
        {{"gal", "gallon", "gallons"}, "gal", "L", times(3.78541178)},
        {{"ml", "milliliter", "milliliters", "millilitre", "millilitres"}, "ml", "fl oz", times(0.0338140227)},
        {{"fl oz", "floz"}, "fl oz", "ml", times(29.5735296)},
        {{QStringLiteral("°c"), "c", "celsius", "degc", "deg c"}, QStringLiteral("°C"), QStringLiteral("°F"), [](double v) { return v * 9 / 5 + 32; }},
        {{QStringLiteral("°f"), "f", "fahrenheit", "degf", "deg f"}, QStringLiteral("°F"), QStringLiteral("°C"), [](double v) { return (v - 32) * 5 / 9; }},
        {{"km/h", "kph", "kmh"}, "km/h", "mph", times(0.621371192)},
        {{"mph"}, "mph", "km/h", times(1.609344)},
    };
    return table;
}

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
    static const auto number = IcuRegex::compile(QStringLiteral("^-?\\d+([.,]\\d+)?\\s*"));
    const auto match = number ? number->firstMatch(trimmed) : std::nullopt;
    if (!match)
        return std::nullopt;
    const QString numberText = ToolText::trimmed(QStringView(trimmed).mid(0, match->range.end)).replace(u',', u'.');
    const QString unitText = ToolText::lower(ToolText::trimmed(QStringView(trimmed).mid(match->range.end)));
    if (unitText.isEmpty())
        return std::nullopt;
    // \d also matches other scripts' digits, which the decimal reader does not take.
    const std::string ascii = numberText.toStdString();
    double value = 0;
    const auto [end, ec] = std::from_chars(ascii.data(), ascii.data() + ascii.size(), value);
    if (ec != std::errc() || end != ascii.data() + ascii.size() || !std::isfinite(value))
        return std::nullopt;
    for (const Unit& unit : units()) {
        if (std::find(unit.names.begin(), unit.names.end(), unitText) == unit.names.end())
            continue;
        const double result = unit.convert(value);
        if (!std::isfinite(result))
            return std::nullopt;
        return Calculator::format(value) + u' ' + unit.symbol + QStringLiteral(" = ") + rounded(result) + u' ' + unit.to;
    }
    return std::nullopt;
}

} // namespace larkspan::UnitConverter
