#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace larkspan {

// Turns a text into the token ids the sentence encoder reads: a basic pass (clean, space out CJK
// ideographs, lower-case, strip accents, split words and punctuation), then a greedy longest-match
// split of every word into vocabulary pieces, framed by the start and end ids.
// A plain value, read-only after construction; safe to read from any thread.
class WordPieceTokenizer {
public:
    WordPieceTokenizer() = default;
    // `lines` are the vocabulary lines in file order; line n is token id n (a repeated line keeps
    // its last id).
    explicit WordPieceTokenizer(const QStringList& lines);

    // Ids for `text`: [start, pieces…, end], at most `maxLength` ids when maxLength >= 2.
    std::vector<int32_t> encode(QStringView text, qsizetype maxLength) const;

    // The words of the basic pass (needs no vocabulary).
    static QStringList words(QStringView text);

    // Ids of the pieces of one word; [unknown] when it cannot be split or is over 100 characters.
    std::vector<int32_t> pieces(const QString& word) const;

    // Number of distinct tokens in the vocabulary.
    qsizetype distinctTokenCount() const { return m_vocabulary.size(); }
    // Largest id this tokenizer can produce.
    int32_t largestId() const { return m_largestId; }

    int32_t unknown() const { return m_unknown; }
    int32_t start() const { return m_start; }
    int32_t end() const { return m_end; }

    // Id of a token (compared by canonical equivalence), or -1.
    int32_t idOf(const QString& token) const;

private:
    QHash<QString, int32_t> m_vocabulary; // keys in NFC
    int32_t m_unknown = 100;
    int32_t m_start = 101;
    int32_t m_end = 102;
    int32_t m_largestId = 102;
};

} // namespace larkspan
