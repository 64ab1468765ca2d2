// Speed of the picture tools on what users keep: the perceptual print of one picture, the
// similarity walk over a large history whose prints are already known, the RTF reader, and the
// reading of a copied screenshot (its text, codes and labels) in this process and through the
// reader process that the program reads pictures in.
//
// Compared against:
//  - BM_BaselinePixelSum: one read of every pixel (a sum of the channels), the floor for any
//    measure that looks at each pixel; BM_LabelPixels compares each with its neighbours in one
//    pass over the rows (flat areas and edges together), and on a page of characters on one
//    background (BM_LabelPixelsOfText, a terminal's worst case) follows every character's shape
//    span by span and pairs the same ones on each line;
//  - BM_TextPass: decoding the picture and recognising its text, which the picture reader does
//    anyway: the labels (BM_LabelGivenTextPass: codes and pixel measures of the same decode, given
//    the lines) are what reading a picture costs on top of it (goal: at most 12 %);
//  - BM_PictureInProcess: text, codes and labels of a picture from one decode, in this process:
//    BM_PictureThroughReader reads the same in the reader process (a running one, as while the
//    history's pictures are read), and the difference is what the process costs (goal: at most
//    10 % more);
//  - BM_BaselineDistances: the distances alone, over the same prints in a plain loop, the floor
//    for any walk that compares every picture; the walk's own cost is the difference;
//  - BM_BaselineCopyRtf: copying the RTF bytes into a QString (Latin-1), the floor for any reader
//    that looks at every byte once.
#include "pictures/PerceptualPrint.h"
#include "pictures/PictureClassifier.h"
#include "pictures/PictureSimilarity.h"
#include "pictures/RtfText.h"
#include "reader/DirectReading.h"
#include "reader/ReaderClient.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QUuid>

#include <unistd.h>

using namespace larkspan;

namespace {

QImage scene(quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(1280, 800, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int i = 0; i < 20; ++i)
        painter.fillRect(random.bounded(1200), random.bounded(700), 20 + random.bounded(400), 20 + random.bounded(300),
                         QColor::fromRgb(random.generate()));
    return image;
}

QList<float> randomPrint(QRandomGenerator& random)
{
    QList<float> print(PerceptualPrint::kLength);
    for (float& value : print)
        value = float(random.generateDouble() * 0.2 - 0.1);
    return print;
}

struct History {
    QList<ClipItem> items;
    ClipItem target;
    PictureSimilarity similarity;
};

History& history(int count)
{
    static std::map<int, std::unique_ptr<History>> made;
    auto& slot = made[count];
    if (!slot) {
        slot = std::make_unique<History>();
        QRandomGenerator random(11);
        for (int i = 0; i <= count; ++i) {
            ClipItem item;
            item.id = QUuid::createUuid();
            item.setImageHash(QString::number(i));
            slot->similarity.prints.insert(*item.imageHash(), randomPrint(random));
            (i == 0 ? slot->target : slot->items.emplace_back()) = item;
        }
    }
    return *slot;
}

void BM_PerceptualPrint(benchmark::State& state)
{
    const QImage image = scene(3);
    for (auto _ : state)
        benchmark::DoNotOptimize(PerceptualPrint::of(image));
}
BENCHMARK(BM_PerceptualPrint)->Unit(benchmark::kMillisecond);

void BM_SimilarWalkCached(benchmark::State& state)
{
    History& h = history(int(state.range(0)));
    for (auto _ : state) {
        auto future = h.similarity.similar(h.target, h.items, 12, [](const ClipItem&) {
            return QFuture<std::optional<QByteArray>>(); // never asked: every print is known
        });
        benchmark::DoNotOptimize(future.result());
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SimilarWalkCached)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_BaselineDistances(benchmark::State& state)
{
    History& h = history(int(state.range(0)));
    const QList<float> target = h.similarity.prints.value(*h.target.imageHash());
    for (auto _ : state) {
        int near = 0;
        for (const ClipItem& item : h.items)
            near += PerceptualPrint::distance(h.similarity.prints.value(*item.imageHash()), target) <= 0.8f;
        benchmark::DoNotOptimize(near);
    }
}
BENCHMARK(BM_BaselineDistances)->Arg(100000)->Unit(benchmark::kMillisecond);

QByteArray rtfDocument(int paragraphs)
{
    QByteArray rtf = "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0 Helvetica;}}{\\colortbl;\\red0\\green0\\blue0;}\n";
    for (int i = 0; i < paragraphs; ++i)
        rtf += "{\\b Heading " + QByteArray::number(i)
               + "}\\par Caf\\'e9 cr\\'e8me \\u8364? and plain words of a "
                 "paragraph that goes on for a while\\tab with a tab\\par\n";
    return rtf + "}";
}

void BM_RtfText(benchmark::State& state)
{
    const QByteArray rtf = rtfDocument(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(RtfText::plainText(rtf, 2'000'000));
    state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_RtfText)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_BaselineCopyRtf(benchmark::State& state)
{
    const QByteArray rtf = rtfDocument(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(QString::fromLatin1(rtf));
    state.SetBytesProcessed(state.iterations() * rtf.size());
}
BENCHMARK(BM_BaselineCopyRtf)->Arg(10000)->Unit(benchmark::kMillisecond);

// A screen-like picture of `width` × `height`: panels, frames and lines of text.
QImage screen(int width, int height)
{
    QImage image = scene(5).scaled(width, height);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int y = 40; y + 20 < height; y += 60)
        painter.drawText(30, y, QStringLiteral("The committee agreed to move the spring market to the square"));
    return image;
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void BM_LabelPixels(benchmark::State& state)
{
    const QImage image = screen(int(state.range(0)), int(state.range(1)));
    PictureClassifier::Evidence evidence;
    for (auto _ : state) {
        PictureClassifier::measurePixels(image, evidence);
        benchmark::DoNotOptimize(evidence);
    }
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}
BENCHMARK(BM_LabelPixels)->Args({1280, 800})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

// A screen full of characters on a white background, line after line.
QImage page(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setPixelSize(13);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int y = 16; y < height; y += 17)
        for (int x = 4; x + 600 < width; x += 620)
            painter.drawText(x, y, QStringLiteral("drwxr-xr-x  2 root root 4096 Dec 18 the quick brown fox jumps"));
    return image;
}

void BM_LabelPixelsOfText(benchmark::State& state)
{
    const QImage image = page(int(state.range(0)), int(state.range(1)));
    PictureClassifier::Evidence evidence;
    for (auto _ : state) {
        PictureClassifier::measurePixels(image, evidence);
        benchmark::DoNotOptimize(evidence);
    }
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}
BENCHMARK(BM_LabelPixelsOfText)->Args({1280, 800})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_BaselinePixelSum(benchmark::State& state)
{
    const QImage image = screen(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        quint64 sum = 0;
        for (int y = 0; y < image.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x)
                sum += qRed(row[x]) + qGreen(row[x]) + qBlue(row[x]);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * image.width() * image.height());
}
BENCHMARK(BM_BaselinePixelSum)->Args({1280, 800})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_TextPass(benchmark::State& state)
{
    const QByteArray picture = png(screen(int(state.range(0)), int(state.range(1))));
    DirectReading::read(picture, true, false, false); // the engine ready, as for the others
    for (auto _ : state)
        benchmark::DoNotOptimize(DirectReading::read(picture, true, false, false));
}
BENCHMARK(BM_TextPass)->Args({1280, 800})->Unit(benchmark::kMillisecond);

void BM_LabelGivenTextPass(benchmark::State& state)
{
    const QImage image = screen(int(state.range(0)), int(state.range(1)));
    const QList<TextObservation> lines = DirectReading::recognize(image);
    for (auto _ : state) {
        const QList<BarcodeReader::Barcode> codes = DirectReading::codes(image);
        benchmark::DoNotOptimize(PictureClassifier::judge(PictureClassifier::measure(image, &lines, codes)));
    }
}
BENCHMARK(BM_LabelGivenTextPass)->Args({1280, 800})->Args({3840, 2160})->Unit(benchmark::kMillisecond);

void BM_PictureInProcess(benchmark::State& state)
{
    const QByteArray picture = png(screen(int(state.range(0)), int(state.range(1))));
    DirectReading::read(picture, true, true, false);
    for (auto _ : state)
        benchmark::DoNotOptimize(DirectReading::read(picture, true, true, false));
}
BENCHMARK(BM_PictureInProcess)->Args({1280, 800})->Unit(benchmark::kMillisecond);

// The processor time a process has used, in milliseconds (user and system).
double processorMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The fields after the command's closing parenthesis: state is the 3rd, utime the 14th, stime the 15th.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

void BM_PictureThroughReader(benchmark::State& state)
{
    ReaderClient::Setup setup;
    setup.program = QStringLiteral(LARKSPAN_READER);
    ReaderClient reader(setup);
    const QByteArray picture = png(screen(int(state.range(0)), int(state.range(1))));
    reader.read(picture, true, true, false, QDeadlineTimer(120'000)); // a running process, its engines ready
    const qint64 pid = reader.processId();
    const double before = processorMs(pid);
    for (auto _ : state)
        benchmark::DoNotOptimize(reader.read(picture, true, true, false, QDeadlineTimer(120'000)));
    // The CPU column counts this process only (sending and receiving); the reading is the reader's.
    state.counters["reader_cpu_ms"] = benchmark::Counter(processorMs(pid) - before, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PictureThroughReader)->Args({1280, 800})->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv); // fonts and painting
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
