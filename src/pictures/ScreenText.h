#pragma once

#include "pictures/TextRecognition.h"

#include <QByteArray>
#include <QFuture>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace larkspan {

// Reads the text in a part of the screen the user selects: lets the user drag a rectangle
// (through `selectRegion`, the selection overlay), then recognises the text of the picture taken.
// The picture stays in memory and is never written to a file. One capture at a time. Main thread.
class ScreenText : public QObject {
    Q_OBJECT

public:
    // Shows the selection and gives the picture of the chosen rectangle, or a null image when the
    // user cancelled.
    using SelectRegion = std::function<QFuture<QImage>()>;
    // Picture bytes (PNG) to their text; fails with a sentence for the user.
    using Recognize = std::function<QFuture<QString>(const QByteArray&)>;

    ScreenText(SelectRegion selectRegion, Recognize recognize, QObject* parent = nullptr);

    // The text of the selected rectangle. Nothing when a capture is already running (at once; the
    // running one goes on), when the user cancelled, or when the picture cannot be encoded. Fails
    // with the recognition's error ("No text found in that image." when there is none).
    // `onCaptured` runs once the rectangle was taken, before reading starts.
    QFuture<std::optional<QString>> capture(std::function<void()> onCaptured);

    bool isRunning() const { return m_running; }

    // Reading with a text recognizer: 10 s, at user-initiated priority, "No text found in that
    // image." when nothing was read.
    static Recognize recognizeWith(TextRecognition::Perform perform, double timeoutSeconds = kReadingSeconds);

    static constexpr double kReadingSeconds = 10;

private:
    SelectRegion m_selectRegion;
    Recognize m_recognize;
    bool m_running = false;
};

} // namespace larkspan
