#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace larkspan {

// What a text holds (liblarkspan-text.so): telephone numbers (libphonenumber) and the language
// it is written in (CLD2). See modules/ModuleEntry.h. Any thread.
class TextModule {
public:
    struct PhoneMatch {
        qsizetype start = 0;  // UTF-8 byte offset
        qsizetype length = 0; // in UTF-8 bytes
        QString raw;          // the number as written
    };
    // The regions (two-letter codes) the phone number matcher knows.
    virtual QStringList phoneRegions() = 0;
    // The valid numbers in UTF-8 text, read as written in `region` ("ZZ": only numbers in
    // international form).
    virtual QList<PhoneMatch> findPhones(QByteArrayView utf8, const QByteArray& region) = 0;

    struct LanguageSummary {
        bool known = false; // false: no language could be told
        QString code;       // the recogniser's code of the most likely language
        double share = 0;   // of the text's letters in that language, 0 to 1
        bool reliable = false;
    };
    // The most likely language of valid UTF-8 text.
    virtual LanguageSummary language(QByteArrayView utf8) = 0;

protected:
    ~TextModule() = default;
};

} // namespace larkspan

// Answers a larkspan::TextModule* (as void*, the one type every entry point is called through).
extern "C" void* larkspan_text_module(int version);
