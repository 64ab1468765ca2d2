#pragma once

#include <QByteArray>
#include <QList>
#include <QRectF>
#include <QString>

namespace larkspan {

// One piece of text found in a picture (a line), with its position.
struct TextObservation {
    // A word of the best candidate: where it stands in `text` and in the picture.
    struct Word {
        qsizetype start = 0;
        qsizetype length = 0;
        QRectF box;
        // How sure the engine is of the word, 0–100; negative when it does not say.
        float confidence = -1;
        // The engine found the word in its language's dictionary.
        bool inDictionary = false;
        bool operator==(const Word&) const = default;
    };

    QStringList candidates; // ranked, best first; may be empty
    // Picture coordinates normalised to 0…1 on both axes, origin at the bottom left.
    QRectF box;
    QList<Word> words; // of candidates.first()

    bool operator==(const TextObservation&) const = default;

    // The box of the characters [start, start + length) of the best candidate: the union of the
    // boxes of the words it touches; the whole line's box when no word is known.
    QRectF boxOf(qsizetype start, qsizetype length) const
    {
        QRectF united;
        for (const Word& word : words)
            if (word.start < start + length && start < word.start + word.length)
                united = united.isNull() ? word.box : united.united(word.box);
        return united.isNull() ? box : united;
    }
};

// Reads the text in a picture. Implementations are safe to call from any thread (calls may run at
// the same time on different threads) and block the calling thread while they work.
class TextRecognizer {
public:
    virtual ~TextRecognizer() = default;

    // The lines of text in the picture, in reading order. Throws larkspan::Error when the bytes
    // are no picture or recognition fails. `languageCorrection` asks for dictionary correction
    // where the engine offers it.
    virtual QList<TextObservation> recognize(const QByteArray& picture, bool languageCorrection) = 0;
};

} // namespace larkspan
