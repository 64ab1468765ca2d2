/*
 * Holds the catalogue side of the text transforms: their stored titles, the wording shown in a
 * menu and the test whether one fits a given text. One title table serves both directions, from
 * case to title and back, and also feeds the list of transforms. For links, dates, tokens and
 * encoded text the test calls the same readers that produce the result, so an offer and its
 * outcome rest on one reading of the text. The keyboard fixes also need the layouts from the
 * context.
 */
#include "tools/TextTransform.h"

#include "base/EnumNames.h"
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

// The titles are stored (paste rules keep them): they never change.
constexpr auto kTitles = enumNames<TextTransform::Case>({
    {TextTransform::upper, u"UPPERCASE"},
    {TextTransform::lower, u"lowercase"},
    {TextTransform::title, u"Title Case"},
    {TextTransform::trim, u"Trim whitespace"},
    {TextTransform::singleLine, u"Single line"},
    {TextTransform::slug, u"url-slug"},
    {TextTransform::urlEncode, u"URL-encode"},
    {TextTransform::prettyJSON, u"Pretty-print JSON"},
    {TextTransform::stripTracking, u"Remove tracking from link"},
    {TextTransform::quote, u"Quoted reply"},
    {TextTransform::jsonString, u"Escape for JSON"},
    {TextTransform::markdownLink, u"Markdown link"},
    {TextTransform::camelCase, u"camelCase"},
    {TextTransform::snakeCase, u"snake_case"},
    {TextTransform::sortLines, u"Sort lines"},
    {TextTransform::uniqueLines, u"Remove duplicate lines"},
    {TextTransform::plainText, u"Plain text (no formatting)"},
    {TextTransform::base64Encode, u"Base64 encode"},
    {TextTransform::base64Decode, u"Base64 decode"},
    {TextTransform::urlDecode, u"URL-decode"},
    {TextTransform::sha256, u"SHA-256 hash"},
    {TextTransform::timestamp, u"Timestamp to date"},
    {TextTransform::jwt, u"Decode login token (JWT)"},
    {TextTransform::calculate, u"Calculate"},
    {TextTransform::convertUnits, u"Convert units"},
    {TextTransform::tableToCSV, u"Table to CSV"},
    {TextTransform::tableToMarkdown, u"Table to Markdown"},
    {TextTransform::tableToHTML, u"Table to HTML"},
    {TextTransform::fixKeyboardGreek, u"Fix keyboard language (Greek)"},
    {TextTransform::fixKeyboardRussian, u"Fix keyboard language (Russian)"},
    {TextTransform::fixKeyboardHebrew, u"Fix keyboard language (Hebrew)"},
    {TextTransform::maskPrivate, u"Mask private details"},
    {TextTransform::stripInvisible, u"Remove hidden characters"},
});
// Two cases sharing a title could not be told apart when a stored title is read back. The count is
// of table rows, so a new case needs its title above and this number raised with it.
static_assert(kTitles.isOneToOne() && kTitles.size() == 33);

// Null marks a transform that is no keyboard fix. menuTitle relies on that, and isApplicable
// dereferences the result only for the three cases listed here.
const KeyboardLayout* layoutOf(TextTransform::Case c)
{
    switch (c) {
    case TextTransform::fixKeyboardGreek: return &KeyboardLayout::greek();
    case TextTransform::fixKeyboardRussian: return &KeyboardLayout::russian();
    case TextTransform::fixKeyboardHebrew: return &KeyboardLayout::hebrew();
    default: return nullptr;
    }
}

// Text already in the target format is not offered again: comma-separated rows get Markdown and
// HTML, while tab-separated rows get all three, as no transform targets tsv.
bool tableApplies(const QString& text, TableConverter::Format target)
{
    const auto table = TableConverter::parse(text);
    return table && table->format != target;
}

} // namespace

std::optional<TextTransform> TextTransform::fromTitle(const QString& title)
{
    if (const std::optional<Case> found = kTitles.value(title))
        return TextTransform(*found);
    return std::nullopt;
}

QString TextTransform::rawValue() const
{
    return kTitles.name(m_case);
}

const QList<TextTransform>& TextTransform::allCases()
{
    static const QList<TextTransform> all = [] {
        QList<TextTransform> list;
        for (Case c : kTitles.values())
            list.append(TextTransform(c));
        return list;
    }();
    return all;
}

// The direction is worked out from the text: native to Latin reads "English (fix keyboard
// language)", the other way names the layout. Without a direction the stored title stands in. This
// wording is for display only, since fromTitle knows just the stored titles.
QString TextTransform::menuTitle(const QString& text) const
{
    const KeyboardLayout* layout = layoutOf(m_case);
    if (!layout)
        return rawValue();
    const auto direction = KeyboardLayoutFix::direction(text, *layout);
    if (!direction)
        return rawValue();
    const QString target =
        *direction == KeyboardLayoutFix::Direction::nativeToLatin ? QStringLiteral("English") : layout->name;
    return target + QStringLiteral(" (fix keyboard language)");
}

bool TextTransform::isApplicable(const QString& text, const TextTransformContext& context) const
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
    case sha256: return true;
    case trim: return ToolText::trimmed(text) != text;
    case singleLine: return ToolText::containsLineBreak(text);
    case prettyJSON: return apply(text, context).has_value();
    // strippedLink also returns a link from which nothing was removed, hence the comparison. As it
    // trims too, a clean link with blanks around it still counts as changed.
    case stripTracking: {
        const auto link = strippedLink(text);
        return link && *link != text;
    }
    case markdownLink: return webLink(text).has_value();
    // With fewer than two lines that hold text there is nothing to reorder or compare.
    case sortLines:
    case uniqueLines: return ToolText::nonEmptyLines(text).size() > 1;
    case base64Decode: return base64Decoded(text).has_value();
    case urlDecode: {
        // Offered only when decoding works, so the menu never holds an item that does nothing.
        static const auto escape = IcuRegex::compile(QStringLiteral("%[0-9A-Fa-f]{2}"));
        // The pattern test comes first and spares the decoding: "100%" stops there, while "50%20%"
        // passes it and then fails to decode at the last sign.
        return ToolText::matches(escape, text) && apply(text, context).has_value();
    }
    case timestamp: return timestampDate(text).has_value();
    case jwt: return jwtJSON(text).has_value();
    case calculate: return Calculator::evaluate(text).has_value();
    case convertUnits: return UnitConverter::convert(text).has_value();
    case tableToCSV: return tableApplies(text, TableConverter::Format::csv);
    case tableToMarkdown: return tableApplies(text, TableConverter::Format::markdown);
    case tableToHTML: return tableApplies(text, TableConverter::Format::html);
    case fixKeyboardGreek:
    case fixKeyboardRussian:
    case fixKeyboardHebrew:
        return context.keyboards
               && KeyboardLayoutFix::fix(text, *layoutOf(m_case), context.keyboards->languages()).has_value();
    // apply cannot serve as the test here, because masking writes to the placeholder map.
    case maskPrivate: return TextTransformPrivacy::hasPrivateDetails(text, context.names.get());
    case stripInvisible: return TextTransformPrivacy::invisibleCount(text) > 0;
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
