#include "ai/TextLanguage.h"

#include "modules/TextModule.h"
#include "support/OptionalModule.h"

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
    // The recogniser (CLD2) lives in the text module, opened on first use; without it no
    // language can be told.
    TextModule* module = Modules::text();
    if (!module)
        return std::nullopt;
    const TextModule::LanguageSummary summary = module->language(utf8);
    if (!summary.known || isUndetermined(summary.code))
        return std::nullopt;
    return Guess{summary.code, summary.reliable ? summary.share : 0.0};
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
