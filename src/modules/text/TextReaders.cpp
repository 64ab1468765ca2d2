// Telephone numbers (libphonenumber) and the language of a text (CLD2), in liblarkspan-text.so.
#include "modules/ModuleEntry.h"
#include "modules/TextModule.h"

#include <cld2/public/compact_lang_det.h>
#include <cld2/public/encodings.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>

#include <set>
#include <string>

namespace larkspan {

namespace {

using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;

class TextReaders final : public TextModule {
public:
    // Collecting into a std::set means the codes come out sorted and without duplicates.
    QStringList phoneRegions() override
    {
        std::set<std::string> regions;
        PhoneNumberUtil::GetInstance()->GetSupportedRegions(&regions);
        QStringList codes;
        codes.reserve(qsizetype(regions.size()));
        for (const std::string& region : regions)
            codes << QString::fromStdString(region);
        return codes;
    }

    // The region is used to read numbers written without a country code; those starting with "+"
    // and a country code do not depend on it.
    QList<PhoneMatch> findPhones(QByteArrayView utf8, const QByteArray& region) override
    {
        QList<PhoneMatch> found;
        // The view need not end in a zero byte, so the copy is made from pointer and size. VALID
        // accepts only numbers that fit a known numbering pattern, not everything of a plausible
        // length. The last argument limits how many failed candidates are tried before the matcher
        // gives up on the text.
        PhoneNumberMatcher matcher(*PhoneNumberUtil::GetInstance(), std::string(utf8.data(), size_t(utf8.size())),
                                   region.toStdString(), PhoneNumberMatcher::VALID, 65535);
        while (matcher.HasNext()) {
            PhoneNumberMatch match;
            if (!matcher.Next(&match))
                break;
            found.append(
                {qsizetype(match.start()), qsizetype(match.length()), QString::fromStdString(match.raw_string())});
        }
        return found;
    }

    LanguageSummary language(QByteArrayView utf8) override
    {
        // No hints are given, so the text alone decides.
        CLD2::CLDHints hints{nullptr, nullptr, CLD2::UNKNOWN_ENCODING, CLD2::UNKNOWN_LANGUAGE};
        CLD2::Language languages[3];
        int percents[3] = {0, 0, 0};
        double scores[3] = {0, 0, 0};
        int textBytes = 0;
        bool reliable = false;
        int validPrefix = 0;
        // `true` says that the input is plain text, so markup is not skipped. This variant checks
        // the UTF-8 first: at an invalid byte it gives up and returns UNKNOWN_LANGUAGE, which
        // makes `known` false below.
        const CLD2::Language language =
            CLD2::ExtDetectLanguageSummaryCheckUTF8(utf8.data(), int(utf8.size()), true, &hints, 0, languages, percents,
                                                    scores, nullptr, &textBytes, &reliable, &validPrefix);
        LanguageSummary summary;
        summary.known = language != CLD2::UNKNOWN_LANGUAGE;
        summary.code = QString::fromLatin1(CLD2::LanguageCode(language));
        // The summary language need not be the first of the three, and percents[0] belongs to
        // languages[0]. If they agree, 87 percent becomes 0.87; if not, the share is 0.
        summary.share = languages[0] == language ? percents[0] / 100.0 : 0.0;
        summary.reliable = reliable;
        return summary;
    }
};

} // namespace

} // namespace larkspan

// Returns nullptr when the versions differ; otherwise a static object that the caller must not
// delete.
LARKSPAN_MODULE_EXPORT void* larkspan_text_module(int version)
{
    static larkspan::TextReaders module;
    return version == LARKSPAN_MODULE_VERSION ? static_cast<larkspan::TextModule*>(&module) : nullptr;
}
