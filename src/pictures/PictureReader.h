#pragma once

#include <QByteArray>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace larkspan {

class AppSettings;
class ClipboardStore;
class TextRecognizer;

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
    // program reads with its text recognizer (readPictureTextWith); without one a picture has no
    // text. Both read with a 20 s limit in the background.
    std::function<QFuture<QString>(const QByteArray&)> readPictureText = defaultReadPictureText();
    std::function<QFuture<QStringList>(const QByteArray&)> labelPicture = defaultLabelPicture();
    static std::function<QFuture<QString>(const QByteArray&)> readPictureTextWith(TextRecognizer& recognizer);
    static std::function<QFuture<QString>(const QByteArray&)> defaultReadPictureText();
    static std::function<QFuture<QStringList>(const QByteArray&)> defaultLabelPicture();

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
    void readNextPicture();
    void readPictureLabels(std::shared_ptr<PictureCycle> cycle);
    void finishPictureCycle(std::shared_ptr<PictureCycle> cycle);
    void endPictureRun();

    ClipboardStore& m_store;
    AppSettings& m_settings;
    bool m_readingPictures = false;
    QHash<QString, int> m_pictureFailures; // picture hash -> failed attempts (this process only)
    std::shared_ptr<QPromise<void>> m_pictureRun;
};

} // namespace larkspan
