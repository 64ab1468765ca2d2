/*
 * Builds character tables for retyping text between a US keyboard and a Greek, Russian or Hebrew
 * one. Each layout is a constant made on first use from parallel strings of keys, and the table
 * methods expand those pairs into lookup maps. The maps are built anew on every call, so a caller
 * walking a text should fetch them once.
 */
#include "tools/KeyboardLayout.h"

#include "tools/ToolText.h"

#include <unicode/uchar.h>

namespace larkspan {

namespace {
// Pairs the strings by position, one UTF-16 unit a key, so inserting a character in one string
// alone shifts the pairs after it; the surplus of the longer one is dropped.
std::vector<KeyboardLayout::Pair> pairs(const char16_t* latin, const char16_t* native)
{
    std::vector<KeyboardLayout::Pair> out;
    const QString l = QString::fromUtf16(latin);
    const QString n = QString::fromUtf16(native);
    for (qsizetype i = 0; i < l.size() && i < n.size(); ++i)
        out.emplace_back(QString(l[i]), QString(n[i]));
    return out;
}
} // namespace

QHash<QString, QString> KeyboardLayout::toNative() const
{
    QHash<QString, QString> table;
    for (const auto& [latin, native] : letterKeys) {
        table.insert(latin, native);
        // In a script without case both e and E give the same letter, so Latin capitals are
        // converted too.
        table.insert(ToolText::upper(latin), hasCase ? ToolText::upper(native) : native);
    }
    for (const auto& [latin, native] : punctuationOnLetterKeys)
        table.insert(latin, native);
    return table;
}

QHash<QString, QString> KeyboardLayout::toLatin() const
{
    QHash<QString, QString> table;
    for (const auto& [latin, native] : letterKeys) {
        table.insert(native, latin);
        if (hasCase)
            table.insert(ToolText::upper(native), ToolText::upper(latin));
    }
    // Capitals on punctuation keys lose their Shift: Russian ж and Ж both become a semicolon.
    for (const auto& [latin, native] : punctuationKeys) {
        table.insert(native, latin);
        if (hasCase)
            table.insert(ToolText::upper(native), latin);
    }
    // Goes last, since insert replaces what the pairs above have set.
    for (auto it = extraToLatin.begin(); it != extraToLatin.end(); ++it)
        table.insert(it.key(), it.value());
    return table;
}

// Kept apart from toNative() because these marks may also be meant as punctuation; fix() converts
// them only between two letters.
QHash<QString, QString> KeyboardLayout::punctuationToNative() const
{
    QHash<QString, QString> table;
    for (const auto& [latin, native] : punctuationKeys)
        table.insert(latin, native);
    return table;
}

const KeyboardLayout& KeyboardLayout::greek()
{
    static const KeyboardLayout layout = [] {
        KeyboardLayout l;
        l.id = QStringLiteral("greek");
        l.name = QStringLiteral("Greek");
        l.languages = {QStringLiteral("el")};
        l.letterKeys = pairs(u"abcdefghijklmnoprstuvwxyz", u"αβψδεφγηιξκλμνοπρστθωςχυζ");
        l.punctuationOnLetterKeys = {{QStringLiteral("q"), QStringLiteral(";")},
                                     {QStringLiteral("Q"), QStringLiteral(":")}};
        l.hasCase = true;
        // σ and ς share the capital Σ, and the w pair comes after s, so without this entry Σ would
        // turn into W instead of S.
        l.extraToLatin = {{QString(QChar(0x03C2)), QStringLiteral("w")}, {QString(QChar(0x03A3)), QStringLiteral("S")}};
        l.foldsAccents = true;
        l.isNative = [](char32_t s) {
            // The alphabetic test drops signs in these ranges that are no letters, such as the
            // tonos U+0384.
            return ((s >= 0x0370 && s <= 0x03FF) || (s >= 0x1F00 && s <= 0x1FFF)) && u_isUAlphabetic(UChar32(s));
        };
        return l;
    }();
    return layout;
}

const KeyboardLayout& KeyboardLayout::russian()
{
    static const KeyboardLayout layout = [] {
        KeyboardLayout l;
        l.id = QStringLiteral("russian");
        l.name = QStringLiteral("Russian");
        l.languages = {QStringLiteral("ru")};
        l.letterKeys = pairs(u"qwertyuiopasdfghjklzxcvbnm", u"йцукенгшщзфывапролдячсмить");
        l.punctuationKeys = pairs(u"[];',.`", u"хъжэбюё");
        l.hasCase = true;
        l.isNative = [](char32_t s) { return s >= 0x0400 && s <= 0x04FF && u_isUAlphabetic(UChar32(s)); };
        return l;
    }();
    return layout;
}

const KeyboardLayout& KeyboardLayout::hebrew()
{
    static const KeyboardLayout layout = [] {
        KeyboardLayout l;
        l.id = QStringLiteral("hebrew");
        l.name = QStringLiteral("Hebrew");
        l.languages = {QStringLiteral("he"), QStringLiteral("iw")};
        l.letterKeys = pairs(u"ertyuiopasdfghjklzxcvbnm", u"קראטוןםפשדגכעיחלךזסבהנמצ");
        l.punctuationKeys = pairs(u";,.", u"ףתץ");
        l.hasCase = false;
        // The range spans 27 letters, final forms included: 24 on letter keys and 3 on punctuation
        // keys.
        l.isNative = [](char32_t s) { return s >= 0x05D0 && s <= 0x05EA; };
        return l;
    }();
    return layout;
}

} // namespace larkspan
