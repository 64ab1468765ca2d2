#include "platform/ImageClassifier.h"

namespace larkspan {

namespace {

// No image classifier is available on this system: every picture gets no classifications, so
// pictures carry no labels.
class NoImageClassifier : public ImageClassifier {
public:
    QList<Classification> classify(const QByteArray&) override { return {}; }
};

} // namespace

ImageClassifier& ImageClassifier::system()
{
    static NoImageClassifier classifier;
    return classifier;
}

} // namespace larkspan
