/*
 * Runs words through libstemmer's English stemmer, converting them to UTF-8 and back.
 */
#include "search/Lemmatizer.h"

#include <libstemmer.h>

namespace larkspan {

// When this gives null, lemma() returns every word unchanged.
SnowballLemmatizer::SnowballLemmatizer() : m_stemmer(sb_stemmer_new("english", "UTF_8")) { }

SnowballLemmatizer::~SnowballLemmatizer()
{
    if (m_stemmer)
        sb_stemmer_delete(m_stemmer);
}

QString SnowballLemmatizer::lemma(const QString& word)
{
    if (!m_stemmer || word.isEmpty())
        return word;
    const QByteArray utf8 = word.toUtf8();
    const sb_symbol* stem =
        sb_stemmer_stem(m_stemmer, reinterpret_cast<const sb_symbol*>(utf8.constData()), int(utf8.size()));
    if (!stem)
        return word; // out of memory inside the stemmer: the word stands for itself
    // The stem lies in the stemmer's own buffer, which the next call reuses, so it is copied out
    // here.
    return QString::fromUtf8(reinterpret_cast<const char*>(stem), sb_stemmer_length(m_stemmer));
}

} // namespace larkspan
