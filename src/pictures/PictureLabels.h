#pragma once

#include "platform/ImageClassifier.h"

#include <QByteArray>
#include <QFuture>
#include <QStringList>

#include <functional>

namespace larkspan {

// A few short words that say what a picture shows, from an image classifier (the program's own,
// PictureClassifier, which says "QR code", "barcode", "text" and "screenshot").
namespace PictureLabels {

// Picture bytes to cleaned labels; blocks; throws on failure.
using Classify = std::function<QStringList(const QByteArray&)>;

// The step over an image classifier: its confident identifiers, cleaned (the classifier must
// outlive the work).
Classify with(ImageClassifier& classifier);
// Without a classifier: no labels for any picture.
QStringList none(const QByteArray& picture);

// Labels of the picture, at most 8; fails with VisionCall::TimedOut when `timeoutSeconds` pass
// first, or with the classifier's error. May be called from the main thread.
QFuture<QStringList> labels(const QByteArray& picture, double timeoutSeconds, Classify classify = none);

// Underscores become spaces, blanks and tabs are trimmed; empty ones and ones equal to an earlier
// one in lower case are dropped; the first 8 remain.
QStringList clean(const QStringList& identifiers);

// The classifier's confident identifiers, cleaned.
QStringList fromClassifications(const QList<ImageClassifier::Classification>& classifications);

inline constexpr int kMaxLabels = 8;

} // namespace PictureLabels

} // namespace larkspan
