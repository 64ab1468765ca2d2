#include "ai/TextLanguage.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <string>

namespace larkspan::TextLanguage {

namespace {

// What the recogniser reads of a long text is its start; the rest would not change the answer.
constexpr qsizetype maxBytes = 64 * 1024;

} // namespace

bool isUndetermined(const QString& code)
{
    return code.isEmpty() || code == QLatin1String("un") || code == QLatin1String("und")
           || code == QLatin1String("xxx");
}

std::optional<Guess> dominant(const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    if (utf8.size() > maxBytes) {
        utf8.truncate(maxBytes);
        // Never end inside a character.
        while (!utf8.isEmpty() && (uchar(utf8.back()) & 0xC0) == 0x80)
            utf8.chop(1);
        if (!utf8.isEmpty() && uchar(utf8.back()) >= 0xC0)
            utf8.chop(1);
    }
    if (utf8.isEmpty())
        return std::nullopt;
    CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
    CLD2::Language languages[3];
    int percents[3] = {0, 0, 0};
    double scores[3] = {0, 0, 0};
    int textBytes = 0;
    bool reliable = false;
    int validPrefix = 0;
    const CLD2::Language language =
        CLD2::ExtDetectLanguageSummaryCheckUTF8(utf8.constData(), int(utf8.size()), true, &hints, 0, languages,
                                                percents, scores, nullptr, &textBytes, &reliable, &validPrefix);
    const QString code = QString::fromLatin1(CLD2::LanguageCode(language));
    if (language == CLD2::UNKNOWN_LANGUAGE || isUndetermined(code))
        return std::nullopt;
    const double share = languages[0] == language ? percents[0] / 100.0 : 0.0;
    return Guess{code, reliable ? share : 0.0};
}

QString englishName(const QString& code)
{
    if (isUndetermined(code))
        return {};
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = icu::Locale::forLanguageTag(code.toStdString(), status);
    if (U_FAILURE(status) || locale.isBogus() || !*locale.getLanguage())
        return {};
    icu::UnicodeString name;
    locale.getDisplayLanguage(icu::Locale::getEnglish(), name);
    const QString result(reinterpret_cast<const QChar*>(name.getBuffer()), name.length());
    // ICU gives the code itself back when it knows no name.
    if (result.isEmpty() || result == QString::fromLatin1(locale.getLanguage()))
        return {};
    return result;
}

QString userLanguageName(const QLocale& locale)
{
    const QString name = englishName(QLocale::languageToCode(locale.language()));
    return name.isEmpty() ? QStringLiteral("English") : name;
}

} // namespace larkspan::TextLanguage
