#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>
#include <optional>

namespace larkspan {

class KeyboardLanguages;
class NameTagger;
class PlaceholderMap;

// What the transforms that depend on the user's machine and choices read. The default is a
// machine without enabled keyboard layouts (no keyboard-language fix), without a placeholder map
// (masking gives nothing) and with person names not counting as private details. The keyboard
// layouts and the name recogniser are shared: whether a transform applies to a long text is worked
// out on a worker thread, which keeps them alive.
struct TextTransformContext {
    std::shared_ptr<const KeyboardLanguages> keyboards; // the enabled keyboard layouts
    PlaceholderMap* placeholders = nullptr;             // where masking remembers its placeholders
    // Person names count as private details: the recogniser, while the user's "maskNames" choice
    // is on (none: names do not count).
    std::shared_ptr<const NameTagger> names;
};

// The catalogue of one-step text conversions offered on a text entry and applied by paste rules.
// The title of a transform is also its stored identity (paste rules keep it): titles never change.
class TextTransform {
public:
    enum Case {
        upper,
        lower,
        title,
        trim,
        singleLine,
        slug,
        urlEncode,
        prettyJSON,
        stripTracking,
        quote,
        jsonString,
        markdownLink,
        camelCase,
        snakeCase,
        sortLines,
        uniqueLines,
        plainText,
        base64Encode,
        base64Decode,
        urlDecode,
        sha256,
        timestamp,
        jwt,
        calculate,
        convertUnits,
        tableToCSV,
        tableToMarkdown,
        tableToHTML,
        fixKeyboardGreek,
        fixKeyboardRussian,
        fixKeyboardHebrew,
        maskPrivate,
        stripInvisible,
    };

    constexpr TextTransform(Case c) : m_case(c) { } // NOLINT: a transform is its case

    // The transform with exactly this title (case-sensitive); nothing for any other string.
    static std::optional<TextTransform> fromTitle(const QString& title);

    Case value() const { return m_case; }
    QString rawValue() const; // the title
    QString id() const { return rawValue(); }

    // All 33 transforms in the order the window offers them.
    static const QList<TextTransform>& allCases();

    // The title shown for `text`; differs from the title only for the keyboard-language fixes.
    QString menuTitle(const QString& text) const;

    // Whether the transform is offered for `text`. May parse the whole text: callers cache it.
    bool isApplicable(const QString& text, const TextTransformContext& context = {}) const;

    // The transform's result, or nothing when it does not apply to `text`. Only masking changes
    // anything outside the text (the context's placeholder map).
    std::optional<QString> apply(const QString& text, const TextTransformContext& context = {}) const;

    bool operator==(const TextTransform&) const = default;

    // Readers shared by apply and isApplicable.
    static std::optional<QUrl> webLink(const QString& text);
    static std::optional<QString> strippedLink(const QString& text);
    static std::optional<QDateTime> timestampDate(const QString& text);
    static std::optional<QString> jwtJSON(const QString& text);
    static std::optional<QString> base64Decoded(const QString& text);
    static QStringList words(const QString& text);
    // The query-parameter names removed by the link cleaner besides every "utm_" name.
    static const QSet<QString>& trackingNames();

private:
    Case m_case;
};

QString toString(TextTransform transform);
std::optional<TextTransform> textTransformFromString(const QString& title);

inline size_t qHash(TextTransform t, size_t seed = 0) noexcept
{
    return ::qHash(int(t.value()), seed);
}

} // namespace larkspan
