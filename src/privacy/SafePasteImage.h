#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>

#include <memory>

namespace larkspan {

// Covers the private details written in a picture. The picture tools provide the real one; it
// recognises the picture's text (waiting at most 10 s), finds the details of each line without person
// names and draws a black box over each. It may throw a larkspan::Error whose description is shown.
class PictureRedactor {
public:
    struct Result {
        QByteArray png; // the covered picture, or the unchanged data when nothing was found
        int boxes = 0;
    };
    virtual ~PictureRedactor() = default;
    virtual Result redact(const QByteArray& picture) const = 0;
};

// The outcome of masking a picture before it is pasted.
struct MaskedImage {
    enum class Outcome { masked, nothingToMask, failed };

    Outcome outcome = Outcome::nothingToMask;
    QByteArray png;  // masked only
    int count = 0;   // masked only: areas covered, at least 1
    QString message; // failed only: the sentence for the user

    static MaskedImage masked(QByteArray png, int count) { return {Outcome::masked, std::move(png), count, {}}; }
    static MaskedImage nothingToMask() { return {}; }
    static MaskedImage failed(QString message) { return {Outcome::failed, {}, 0, std::move(message)}; }
    bool operator==(const MaskedImage&) const = default;
};

namespace SafePasteImage {

// Masks the picture with `redactor` on a background thread, which keeps the redactor alive; the
// future gives the outcome. Without a redactor the picture fails to mask (so nothing unmasked is
// pasted).
QFuture<MaskedImage> prepare(const QByteArray& picture, std::shared_ptr<const PictureRedactor> redactor);

// The outcome of one redaction, run on the calling thread (none: failed).
MaskedImage run(const QByteArray& picture, const PictureRedactor* redactor);

} // namespace SafePasteImage

} // namespace larkspan
