// Text recognition with Tesseract (English), in liblarkspan-ocr.so.
#include "modules/ModuleEntry.h"
#include "modules/OcrModule.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

// Tesseract parallelises with OpenMP, some of its loops with a team size of their own (which
// omp_set_num_threads would not lower). Readings run on pool threads, several at once, and each
// made a team of its own, whose threads wait for each other by spinning: a reading of a few lines
// took 10 to 30 s instead of under one on a machine whose cores were all busy. No level of
// parallel regions is made active, so each runs on the reading thread alone. OMP_THREAD_LIMIT
// would do the same, but libgomp reads the environment when it is loaded, before main (Qt Core's
// BLAKE2 library brings it). The symbol is weak: a build of Tesseract without OpenMP leaves it
// unresolved.
extern "C" void omp_set_max_active_levels(int) __attribute__((weak));

namespace larkspan {

namespace {

// The engines not reading now, taken by the next reading on any thread. Those left at the end
// are ended before Tesseract's own caches are destroyed (it warns of a leak for each dictionary
// an engine still holds then): the end is registered after the first engine was made, so it runs
// before the destructors of what that engine made. Never destroyed itself: a reading still
// running at the end gives its engine back afterwards, which is then left alone.
struct Engines {
    std::mutex lock;
    std::vector<tesseract::TessBaseAPI*> idle;
    bool endRegistered = false;
    bool ended = false;
};

Engines& engines()
{
    static Engines* all = new Engines;
    return *all;
}

void endIdleEngines()
{
    Engines& all = engines();
    const std::lock_guard<std::mutex> hold(all.lock);
    all.ended = true;
    for (tesseract::TessBaseAPI* api : all.idle) {
        api->End();
        delete api;
    }
    all.idle.clear();
}

// An engine for the calling thread to read with until it is given back; nullptr when Tesseract's
// English data is missing.
tesseract::TessBaseAPI* takeEngine()
{
    Engines& all = engines();
    {
        const std::lock_guard<std::mutex> hold(all.lock);
        if (!all.idle.empty()) {
            tesseract::TessBaseAPI* api = all.idle.back();
            all.idle.pop_back();
            return api;
        }
    }
    auto fresh = std::make_unique<tesseract::TessBaseAPI>();
    if (fresh->Init(nullptr, "eng") != 0)
        return nullptr;
    fresh->SetPageSegMode(tesseract::PSM_AUTO);
    const std::lock_guard<std::mutex> hold(all.lock);
    if (!all.endRegistered)
        all.endRegistered = std::atexit(endIdleEngines) == 0;
    return fresh.release();
}

void giveBack(tesseract::TessBaseAPI* api)
{
    api->Clear();
    Engines& all = engines();
    const std::lock_guard<std::mutex> hold(all.lock);
    if (!all.ended)
        all.idle.push_back(api);
}

struct Borrowed {
    tesseract::TessBaseAPI* api = takeEngine();
    ~Borrowed()
    {
        if (api)
            giveBack(api);
    }
};

class TesseractOcr final : public OcrModule {
public:
    bool recognize(const QImage& gray, int minLineConfidence, QList<TextObservation>* lines, QString* error) override
    {
        thread_local const bool alone = [] {
            if (omp_set_max_active_levels)
                omp_set_max_active_levels(0);
            return true;
        }();
        Q_UNUSED(alone)
        const Borrowed engine;
        tesseract::TessBaseAPI* api = engine.api;
        if (!api) {
            *error = QStringLiteral("Text recognition is not available (the English data of Tesseract is missing).");
            return false;
        }
        const double width = gray.width();
        const double height = gray.height();
        api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        api->SetSourceResolution(96);
        if (api->Recognize(nullptr) != 0) {
            *error = QStringLiteral("The text in the picture could not be read.");
            return false;
        }

        auto normalised = [&](int left, int top, int right, int bottom) {
            return QRectF(left / width, 1.0 - bottom / height, (right - left) / width, (bottom - top) / height);
        };

        TextObservation line;
        double confidenceSum = 0;
        int wordCount = 0;
        auto finishLine = [&] {
            if (wordCount > 0 && confidenceSum / wordCount >= minLineConfidence && !line.candidates.isEmpty())
                *lines << line;
            line = TextObservation();
            confidenceSum = 0;
            wordCount = 0;
        };

        std::unique_ptr<tesseract::ResultIterator> it(api->GetIterator());
        if (it) {
            do {
                if (it->Empty(tesseract::RIL_WORD))
                    continue;
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
                    finishLine();
                std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
                const QString text = QString::fromUtf8(word.get()).trimmed();
                if (text.isEmpty())
                    continue;
                if (line.candidates.isEmpty())
                    line.candidates << QString();
                QString& best = line.candidates.first();
                if (!best.isEmpty())
                    best += QLatin1Char(' ');
                int left = 0, top = 0, right = 0, bottom = 0;
                it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom);
                const QRectF box = normalised(left, top, right, bottom);
                const float confidence = it->Confidence(tesseract::RIL_WORD);
                line.words << TextObservation::Word{best.size(), text.size(), box, confidence,
                                                    it->WordIsFromDictionary()};
                best += text;
                line.box = line.box.isNull() ? box : line.box.united(box);
                confidenceSum += confidence;
                ++wordCount;
            } while (it->Next(tesseract::RIL_WORD));
        }
        finishLine();
        return true;
    }
};

} // namespace

} // namespace larkspan

LARKSPAN_MODULE_EXPORT void* larkspan_ocr_module(int version)
{
    static larkspan::TesseractOcr module;
    return version == LARKSPAN_MODULE_VERSION ? static_cast<larkspan::OcrModule*>(&module) : nullptr;
}
