#pragma once

#include <QLocale>
#include <QString>

#include <optional>

namespace larkspan {

// The language a text is written in, and languages' names in English.
namespace TextLanguage {

struct Guess {
    QString code;      // BCP 47 language code ("fr", "zh-Hant")
    double confidence; // 0 to 1

    bool operator==(const Guess&) const = default;
};

// The single most likely language of the text, nothing when it cannot be told. The confidence is
// the share of the text's letters the recogniser gave that language, counted only when the
// recogniser calls its result reliable (an unreliable result has confidence 0). Any thread.
std::optional<Guess> dominant(const QString& text);

// True for the codes that name no language ("un", "und", empty).
bool isUndetermined(const QString& code);

// The language's name as an English locale gives it ("German" for "de"); empty when there is none.
QString englishName(const QString& code);

// The name in English of the language the user reads (the locale's language).
QString userLanguageName(const QLocale& locale = QLocale::system());

} // namespace TextLanguage

} // namespace larkspan
