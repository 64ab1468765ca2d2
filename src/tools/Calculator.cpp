/*
 * Evaluates arithmetic in copied text with a recursive-descent parser. evaluate() rejects texts
 * that are too long or shaped like dates and phone numbers, rewrites typographic operators to
 * ASCII, and runs the parser over the graphemes. Control descends from expression() through
 * term(), unary() and power() to primary(), each level binding tighter, and they share one
 * position. An empty optional from any level ends the whole evaluation. A value reaches format()
 * if the input was used up, a binary operator was seen and the result is finite.
 */
#include "tools/Calculator.h"

#include "base/TextUnits.h"
#include "tools/ToolText.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace larkspan::Calculator {

namespace {

constexpr int kMaxLength = 200;
constexpr int kMaxNumberLength = 30;
// Parentheses, signs and exponents share this limit, which bounds the recursion for input such as
// a long row of "(" or "-".
constexpr int kMaxDepth = 39;

QString normalized(const QString& text)
{
    // Drops a comma between a digit and a group of exactly three digits: "1,250" becomes "1250",
    // while "1,25" keeps its comma and is later refused as having leftovers.
    static const auto thousands = IcuRegex::compile(QStringLiteral("(?<=\\d),(?=\\d{3}(?!\\d))"));
    static const auto letterTimes = IcuRegex::compile(QStringLiteral("(?<=\\d)\\s+[xX]\\s+(?=[\\d(])"));
    QString s = text;
    s.replace(u'×', u'*');
    s.replace(u'÷', u'/');
    s.replace(QChar(0x2212), u'-');
    s.replace(QChar(0x2013), u'-');
    s.replace(QStringLiteral("**"), QStringLiteral("^"));
    s = ToolText::replaceAll(thousands, s, QStringLiteral(""));
    s = ToolText::replaceAll(letterTimes, s, QStringLiteral(" * "));
    return s;
}

struct Parser {
    QStringList characters;
    qsizetype position = 0;
    int depth = 0;
    bool sawOperator = false;

    // The character at `position` after skipping white space, or an empty string at the end.
    QString skipSpaces()
    {
        while (position < characters.size() && ToolText::isWhiteSpace(ToolText::firstScalar(characters[position])))
            ++position;
        return position < characters.size() ? characters[position] : QString();
    }

    // Each successful call needs one leave(). Callers make it right after the nested call, before
    // they test its result, so the depth stays balanced.
    bool enter()
    {
        if (depth + 1 > kMaxDepth)
            return false;
        ++depth;
        return true;
    }
    void leave() { --depth; }

    std::optional<double> expression()
    {
        auto value = term();
        if (!value)
            return std::nullopt;
        // Looping instead of recursing groups from the left: 10 - 2 - 3 gives 5, not 11.
        for (;;) {
            const QString c = skipSpaces();
            if (c != QStringLiteral("+") && c != QStringLiteral("-"))
                return value;
            ++position;
            auto rhs = term();
            if (!rhs)
                return std::nullopt;
            *value = c == QStringLiteral("+") ? *value + *rhs : *value - *rhs;
            sawOperator = true;
        }
    }

    std::optional<double> term()
    {
        auto value = unary();
        if (!value)
            return std::nullopt;
        // Dividing by zero yields infinity or NaN and isn't stopped here; evaluate() tests the
        // final value for being finite.
        for (;;) {
            const QString c = skipSpaces();
            if (c != QStringLiteral("*") && c != QStringLiteral("/"))
                return value;
            ++position;
            auto rhs = unary();
            if (!rhs)
                return std::nullopt;
            *value = c == QStringLiteral("*") ? *value * *rhs : *value / *rhs;
            sawOperator = true;
        }
    }

    // A sign applies to the whole power after it, so -2^2 gives -4. Signs don't set `sawOperator`,
    // so a lone "-5" is not a calculation.
    std::optional<double> unary()
    {
        const QString c = skipSpaces();
        if (c == QStringLiteral("-") || c == QStringLiteral("+")) {
            ++position;
            if (!enter())
                return std::nullopt;
            auto value = unary();
            leave();
            if (!value)
                return std::nullopt;
            return c == QStringLiteral("-") ? -*value : *value;
        }
        return power();
    }

    std::optional<double> power()
    {
        auto base = primary();
        if (!base)
            return std::nullopt;
        // Percent divides the number before it by 100, without regard to what it is added to: 200
        // + 10% gives 200.1. It doesn't set `sawOperator` either.
        while (skipSpaces() == QStringLiteral("%")) {
            ++position;
            *base /= 100.0;
        }
        if (skipSpaces() == QStringLiteral("^")) {
            ++position;
            if (!enter())
                return std::nullopt;
            // The exponent goes through unary(), which allows 2^-1 and groups from the right:
            // 2^3^2 is 2^9, or 512.
            auto exponent = unary();
            leave();
            if (!exponent)
                return std::nullopt;
            *base = std::pow(*base, *exponent);
            sawOperator = true;
        }
        return base;
    }

    std::optional<double> primary()
    {
        const QString c = skipSpaces();
        if (c == QStringLiteral("(")) {
            ++position;
            if (!enter())
                return std::nullopt;
            auto value = expression();
            leave();
            if (!value || skipSpaces() != QStringLiteral(")"))
                return std::nullopt;
            ++position;
            return value;
        }
        std::string run;
        // A second point ends the number, so "1.2.3 + 4" stops after "1.2" and the rest counts as
        // leftovers.
        bool sawPoint = false;
        while (position < characters.size()) {
            const QString& ch = characters[position];
            if (ch.size() != 1)
                break;
            const char16_t u = ch[0].unicode();
            if (u >= u'0' && u <= u'9') {
                run.push_back(char(u));
            } else if (u == u'.' && !sawPoint) {
                sawPoint = true;
                run.push_back('.');
            } else {
                break;
            }
            ++position;
        }
        if (run.empty() || run == "." || run.size() > size_t(kMaxNumberLength))
            return std::nullopt;
        double value = 0;
        const auto [end, ec] = std::from_chars(run.data(), run.data() + run.size(), value);
        if (ec != std::errc() || end != run.data() + run.size())
            return std::nullopt;
        return value;
    }
};

} // namespace

std::optional<QString> evaluate(const QString& text)
{
    const QString trimmed = ToolText::trimmed(text);
    if (trimmed.isEmpty() || TextUnits::graphemeCount(trimmed) > kMaxLength)
        return std::nullopt;
    // Tested before normalising: digit groups joined by bare hyphens, such as "555-1234", or three
    // short groups, such as "12/14/2026", are no calculations. "10 - 4" with spaces goes on to the
    // parser.
    static const auto hyphenGroups = IcuRegex::compile(QStringLiteral("^\\d+(-\\d+)+$"));
    static const auto dottedGroups = IcuRegex::compile(QStringLiteral("^\\d{1,4}([/.]\\d{1,4}){2}$"));
    if (ToolText::matches(hyphenGroups, trimmed) || ToolText::matches(dottedGroups, trimmed))
        return std::nullopt;

    Parser parser;
    parser.characters = ToolText::graphemes(normalized(trimmed));
    const auto value = parser.expression();
    if (!value)
        return std::nullopt;
    parser.skipSpaces();
    if (parser.position < parser.characters.size() || !parser.sawOperator || !std::isfinite(*value))
        return std::nullopt;
    return format(*value);
}

QString format(double value)
{
    if (value == 0)
        value = 0; // no "-0"
    char buffer[64];
    // Whole doubles below 1e15 are exact, so their digits can be printed in full.
    if (std::trunc(value) == value && std::fabs(value) < 1e15) {
        std::snprintf(buffer, sizeof buffer, "%.0f", value);
        return QString::fromLatin1(buffer);
    }
    std::snprintf(buffer, sizeof buffer, "%.10g", value);
    QString s = QString::fromLatin1(buffer);
    // Must come before the trimming of zeros, which would turn "1.5e+20" into "1.5e+2".
    if (s.contains(u'e'))
        return s;
    if (s.contains(u'.')) {
        while (s.endsWith(u'0'))
            s.chop(1);
        if (s.endsWith(u'.'))
            s.chop(1);
    }
    return s;
}

} // namespace larkspan::Calculator
