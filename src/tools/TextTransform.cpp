#include "tools/TextTransform.h"

#include "tools/Calculator.h"
#include "tools/KeyboardLayoutFix.h"
#include "tools/TableConverter.h"
#include "tools/TextTransformPrivacy.h"
#include "tools/ToolText.h"
#include "tools/UnitConverter.h"

#include <QHash>

#include <array>

namespace larkspan {

namespace {

constexpr std::array<const char16_t*, 33> kTitles = {
    u"UPPERCASE",
    u"lowercase",
    u"Title Case",
    u"Trim whitespace",
    u"Single line",
    u"url-slug",
    u"URL-encode",
    u"Pretty-print JSON",
    u"Remove tracking from link",
    u"Quoted reply",
    u"Escape for JSON",
    u"Markdown link",
    u"camelCase",
    u"snake_case",
    u"Sort lines",
    u"Remove duplicate lines",
    u"Plain text (no formatting)",
    u"Base64 encode",
    u"Base64 decode",
    u"URL-decode",
    u"SHA-256 hash",
    u"Timestamp to date",
    u"Decode login token (JWT)",
    u"Calculate",
    u"Convert units",
    u"Table to CSV",
    u"Table to Markdown",
    u"Table to HTML",
    u"Fix keyboard language (Greek)",
    u"Fix keyboard language (Russian)",
    u"Fix keyboard language (Hebrew)",
    u"Mask private details",
    u"Remove hidden characters",
};

const KeyboardLayout* layoutOf(TextTransform::Case c)
{
    switch (c) {
    case TextTransform::fixKeyboardGreek: return &KeyboardLayout::greek();
    case TextTransform::fixKeyboardRussian: return &KeyboardLayout::russian();
    case TextTransform::fixKeyboardHebrew: return &KeyboardLayout::hebrew();
    default: return nullptr;
    }
}

bool tableApplies(const QString& text, TableConverter::Format target)
{
    const auto table = TableConverter::parse(text);
    return table && table->format != target;
}

} // namespace

std::optional<TextTransform> TextTransform::fromTitle(const QString& title)
{
    static const QHash<QString, Case> byTitle = [] {
        QHash<QString, Case> h;
        for (size_t i = 0; i < kTitles.size(); ++i)
            h.insert(QString::fromUtf16(kTitles[i]), Case(i));
        return h;
    }();
    const auto it = byTitle.find(title);
    if (it == byTitle.end())
        return std::nullopt;
    return TextTransform(*it);
}

QString TextTransform::rawValue() const
{
    return QString::fromUtf16(kTitles[size_t(m_case)]);
}

const QList<TextTransform>& TextTransform::allCases()
{
    static const QList<TextTransform> all = [] {
        QList<TextTransform> list;
        for (size_t i = 0; i < kTitles.size(); ++i)
            list.append(TextTransform(Case(i)));
        return list;
    }();
    return all;
}

QString TextTransform::menuTitle(const QString& text) const
{
    const KeyboardLayout* layout = layoutOf(m_case);
    if (!layout)
        return rawValue();
    const auto direction = KeyboardLayoutFix::direction(text, *layout);
    if (!direction)
        return rawValue();
    const QString target = *direction == KeyboardLayoutFix::Direction::nativeToLatin ? QStringLiteral("English") : layout->name;
    return target + QStringLiteral(" (fix keyboard language)");
}

bool TextTransform::isApplicable(const QString& text) const
{
    switch (m_case) {
    case upper:
    case lower:
    case title:
    case slug:
    case urlEncode:
    case quote:
    case jsonString:
    case camelCase:
    case snakeCase:
    case plainText:
    case base64Encode:
    case sha256:
        return true;
    case trim:
        return ToolText::trimmed(text) != text;
    case singleLine:
        return ToolText::containsLineBreak(text);
    case prettyJSON:
        return apply(text).has_value();
    case stripTracking: {
        const auto link = strippedLink(text);
        return link && *link != text;
    }
    case markdownLink:
        return webLink(text).has_value();
    case sortLines:
    case uniqueLines:
        return ToolText::nonEmptyLines(text).size() > 1;
    case base64Decode:
        return base64Decoded(text).has_value();
    case urlDecode: {
        // Offered only when decoding works, so the menu never holds an item that does nothing.
        static const auto escape = IcuRegex::compile(QStringLiteral("%[0-9A-Fa-f]{2}"));
        return ToolText::matches(escape, text) && apply(text).has_value();
    }
    case timestamp:
        return timestampDate(text).has_value();
    case jwt:
        return jwtJSON(text).has_value();
    case calculate:
        return Calculator::evaluate(text).has_value();
    case convertUnits:
        return UnitConverter::convert(text).has_value();
    case tableToCSV:
        return tableApplies(text, TableConverter::Format::csv);
    case tableToMarkdown:
        return tableApplies(text, TableConverter::Format::markdown);
    case tableToHTML:
        return tableApplies(text, TableConverter::Format::html);
    case fixKeyboardGreek:
    case fixKeyboardRussian:
    case fixKeyboardHebrew:
        return KeyboardLayoutFix::fix(text, *layoutOf(m_case)).has_value();
    case maskPrivate:
        return TextTransformPrivacy::hasPrivateDetails(text);
    case stripInvisible:
        return TextTransformPrivacy::invisibleCount(text) > 0;
    }
    return false;
}

QString toString(TextTransform transform)
{
    return transform.rawValue();
}

std::optional<TextTransform> textTransformFromString(const QString& title)
{
    return TextTransform::fromTitle(title);
}

} // namespace larkspan
