#pragma once

#include "pictures/PictureCopyFacts.h"
#include "platform/TextRecognizer.h"

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

namespace larkspan {

class AppSettings;
class ClipboardStore;

// What reading the text in a picture gave: the text and, when the reader has them, the lines it was
// read from, which the labelling then takes instead of reading the picture a second time, or the
// labels themselves, read from the same decode of the picture (then nothing more is asked).
struct PictureText {
    PictureText(QString text = {}, std::shared_ptr<const QList<TextObservation>> lines = {},
                std::optional<QStringList> labels = std::nullopt)
        : text(std::move(text)), lines(std::move(lines)), labels(std::move(labels))
    { }
    QString text;
    std::shared_ptr<const QList<TextObservation>> lines;
    std::optional<QStringList> labels;
};

// Reads the text in the history's pictures and labels them, in the background, one picture at a
// time, and writes what it found back into the store. Used on the main thread; only the two
// awaited operations run elsewhere.
class PictureReader : public QObject {
    Q_OBJECT

public:
    // `store` and `settings` must outlive the reader.
    PictureReader(ClipboardStore& store, AppSettings& settings, QObject* parent = nullptr);
    ~PictureReader() override;

    // Reads the text in a picture / labels a picture; replaceable (tests, other hosts). The
    // program reads both in its reader process (reader/ReaderTools.h: pictureText, pictureLabels),
    // text and labels from one decode of the picture, with 20 s for each; a text recognizer alone
    // reads text and no labels; without either a picture has no text and no labels.
    // Both are handed what the picture's copy told (notePictureCopy; nothing when it was not
    // noted), for its labels. The labelling is handed the lines that the text reading of the same
    // cycle found (null when the text was known already or came without them); it is not asked
    // when the text reading gave the labels too. A reading that ends the reader process (a crash,
    // an abort, its time or memory limit: a final ReaderFailure) marks the entry, which is never
    // read again.
    using ReadText = std::function<QFuture<PictureText>(const QByteArray&, const PictureCopyFacts&)>;
    using Label = std::function<QFuture<QStringList>(const QByteArray&, std::shared_ptr<const QList<TextObservation>>,
                                                     const PictureCopyFacts&)>;
    ReadText readPictureText = defaultReadPictureText();
    Label labelPicture = defaultLabelPicture();
    static ReadText readPictureTextWith(TextRecognizer& recognizer);
    static ReadText defaultReadPictureText();
    static Label defaultLabelPicture();

    // Pictures read before the labels of `kLabelsVersion` existed were stored with no labels: those
    // lose their empty label list, once (noted in the store's folder, in kLabelsVersionFile, after
    // the change is written), so that the next run labels them; their text is kept. Call after
    // the history is loaded, before the first reading run.
    void relabelOnce();
    static constexpr int kLabelsVersion = 1;
    static inline const QString kLabelsVersionFile = QStringLiteral("picture-labels");

    // What the copy of the picture with `hash` told, kept in memory until the picture is labelled
    // (at most kRememberedCopies pictures, the oldest forgotten first): a picture labelled after a
    // restart is labelled from its pixels alone.
    void notePictureCopy(const QString& hash, const PictureCopyFacts& facts);
    static constexpr int kRememberedCopies = 256;

    // One reading run over the pictures that still need it, in history order. The future
    // finishes when the run ends; a start while a run is under way, or with the setting off, is
    // finished at once.
    QFuture<void> readTextInPictures();
    // Removes every stored picture text and label (saved once).
    void forgetPictureText();

    static constexpr int kMaxPictureFailures = 3;
    static constexpr int kMaxPictureTextCharacters = 5000;
    static constexpr double kPictureReadingSeconds = 20;

private:
    struct PictureCycle;
    // A reading's failure into the cycle: a final one (the reader ended on it) is noted as such.
    static void noteFailure(PictureCycle& cycle, std::exception_ptr error);
    void readNextPicture();
    void readPictureLabels(std::shared_ptr<PictureCycle> cycle);
    void finishPictureCycle(std::shared_ptr<PictureCycle> cycle);
    void endPictureRun();

    ClipboardStore& m_store;
    AppSettings& m_settings;
    bool m_readingPictures = false;
    bool m_runReadAny = false;             // the run under way has finished a cycle
    QHash<QString, int> m_pictureFailures; // picture hash -> failed attempts (this process only)
    // (A failure that ends the reader is marked in the entry instead: see labelPicture.)
    std::shared_ptr<QPromise<void>> m_pictureRun;
    QHash<QString, PictureCopyFacts> m_copyFacts; // picture hash -> what its copy told
    QList<QString> m_copyOrder;                   // the hashes of m_copyFacts, oldest first
};

} // namespace larkspan
