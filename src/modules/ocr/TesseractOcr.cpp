// Text recognition with Tesseract (English), in liblarkspan-ocr.so.
#include "modules/ModuleEntry.h"
#include "modules/OcrModule.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <memory>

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

struct EngineDeleter {
    void operator()(tesseract::TessBaseAPI* api) const
    {
        api->End();
        delete api;
    }
};

// The calling thread's engine; nullptr when Tesseract's English data is missing.
tesseract::TessBaseAPI* engine()
{
    thread_local std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter> api;
    if (!api) {
        if (omp_set_max_active_levels)
            omp_set_max_active_levels(0);
        auto fresh = std::unique_ptr<tesseract::TessBaseAPI, EngineDeleter>(new tesseract::TessBaseAPI);
        if (fresh->Init(nullptr, "eng") != 0)
            return nullptr;
        fresh->SetPageSegMode(tesseract::PSM_AUTO);
        api = std::move(fresh);
    }
    return api.get();
}

class TesseractOcr final : public OcrModule {
public:
    bool recognize(const QImage& gray, int minLineConfidence, QList<TextObservation>* lines, QString* error) override
    {
        tesseract::TessBaseAPI* api = engine();
        if (!api) {
            *error = QStringLiteral("Text recognition is not available (the English data of Tesseract is missing).");
            return false;
        }
        const double width = gray.width();
        const double height = gray.height();
        api->SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
        api->SetSourceResolution(96);
        if (api->Recognize(nullptr) != 0) {
            api->Clear();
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
                line.words << TextObservation::Word{best.size(), text.size(), box};
                best += text;
                line.box = line.box.isNull() ? box : line.box.united(box);
                confidenceSum += it->Confidence(tesseract::RIL_WORD);
                ++wordCount;
            } while (it->Next(tesseract::RIL_WORD));
        }
        finishLine();
        api->Clear();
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
