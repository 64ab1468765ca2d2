#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace larkspan {

// Says what a picture shows, as ranked identifiers of a classification vocabulary. Safe to call
// from any thread; blocks while it works.
class ImageClassifier {
public:
    struct Classification {
        QString identifier;
        // The classifier is sure enough of it: a recall of at least 0.01 at a precision of 0.9.
        bool confident = false;
        bool operator==(const Classification&) const = default;
    };

    virtual ~ImageClassifier() = default;

    // Ranked, most likely first. Throws larkspan::Error when the bytes are no picture or the
    // classification fails.
    virtual QList<Classification> classify(const QByteArray& picture) = 0;
};

} // namespace larkspan
