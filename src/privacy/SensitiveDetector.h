#pragma once

#include "privacy/AppIdentity.h"
#include "privacy/IcuRegex.h"

#include <QList>
#include <QStringList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

namespace larkspan {

// Decides whether a copied text is a secret and names its kind in a short English reason ("Private key",
// "GitHub token", "Card number", "One-time code", …). Pure functions of their arguments over tables built
// once; safe from any thread.
namespace SensitiveDetector {

// Only this many characters (grapheme clusters) at the start of a text are searched for patterns and
// tested as a card number.
inline constexpr qsizetype examinedCharacters = 20000;

struct PatternRow {
    QString reason;
    IcuRegex expression;
    // A quick test that a text can hold a match at all (every match contains one of these literals,
    // or, when there are none, a decimal digit); texts that fail it are not searched.
    QStringList mustContainOneOf;
};

// The ordered pattern table; the first row that matches gives the reason.
const QList<PatternRow>& patterns();

// The applications whose copies may be a bare one-time code: mail clients and messengers.
const AppIdentitySet& codeSourceApps();

// The reason the text is a secret, or absent. `sourceApp` is the identity of the application the copy
// came from (absent when there is none); only copies from `codeSourceApps` can be a bare one-time code.
std::optional<QString> detect(QStringView text, const std::optional<QString>& sourceApp = std::nullopt);

// The part of detect() that depends on the source: a bare one-time code (4 to 8 digits) copied
// from one of `codeSourceApps`. detect() is detectInPrefix() followed by this.
std::optional<QString> oneTimeCode(QStringView text, const std::optional<QString>& sourceApp);

// The same for text recognised in a picture: no one-time-code rule, but a card number that fills a line
// of its own is found anywhere in the text.
std::optional<QString> detectInPictureText(QStringView text);

// True when the text, trimmed, is 13 to 19 digits (with blanks or hyphens between, 23 characters at
// most) that pass the Luhn check.
bool isCardNumber(QStringView text);

// The pattern rows and the card test on the examined prefix of the text (steps shared by every caller).
std::optional<QString> detectInPrefix(QStringView text);

// The lines of a text split at every line-break character (LF, VT, FF, CR, CR LF, NEL, LS, PS),
// as ranges without their breaks.
QList<TextRange> lineRanges(QStringView text);

} // namespace SensitiveDetector

} // namespace larkspan
