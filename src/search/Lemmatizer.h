#pragma once

#include <QString>

#include <memory>

struct sb_stemmer;

namespace larkspan {

// Reduces a lower-case word to the form under which its variants are found ("running" → "run").
// One instance serves one thread at a time.
class Lemmatizer {
public:
    virtual ~Lemmatizer() = default;
    // The base form of `word`; the word itself when there is none.
    virtual QString lemma(const QString& word) = 0;
};

// The Snowball English stemmer.
class SnowballLemmatizer final : public Lemmatizer {
public:
    SnowballLemmatizer();
    ~SnowballLemmatizer() override;
    SnowballLemmatizer(const SnowballLemmatizer&) = delete;
    SnowballLemmatizer& operator=(const SnowballLemmatizer&) = delete;

    QString lemma(const QString& word) override;

private:
    sb_stemmer* m_stemmer = nullptr;
};

} // namespace larkspan
