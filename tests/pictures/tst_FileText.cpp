/*
 * Checks how text is drawn out of plain, RTF, PDF and picture files, mostly by writing small files
 * into a temporary folder and running them through the local extract wrapper. Recognition is
 * passed in as a function, so a test can count its calls, script its answers, make it throw, or
 * fail when it is reached at all. Failures are compared by their message, which failureOf catches
 * and returns as a string. The PDF tests share one in-process document reader, and one test runs a
 * real recogniser from end to end.
 */
#include "PictureFixtures.h"
#include "common/TestEnv.h"
#include "pictures/FileText.h"
#include "pictures/HeifImage.h"
#include "pictures/RtfText.h"
#include "pictures/TextRecognition.h"
#include "reader/DirectReading.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace larkspan::test {
namespace {

// Turns an expected Error into its message. Work that succeeds yields a fixed phrase instead, so a
// missing failure shows up as a plain mismatch in EXPECT_EQ. Exceptions of other types pass
// through to the test framework.
QString failureOf(const std::function<void()>& work)
{
    try {
        work();
    } catch (const Error& error) {
        return error.errorDescription();
    }
    return QStringLiteral("(no failure)");
}

// PDF documents are read in this process here (the program reads them in its reader process).
DirectReading::Documents documents;

QString extract(const QString& path, const FileText::Recognize& ocr)
{
    return FileText::extract(path, ocr, &documents);
}

// Recognition that must not be reached.
QString noRecognition(const QByteArray&)
{
    // ADD_FAILURE marks the test as failed without stopping it, so an empty text is still returned
    // and the caller runs on.
    ADD_FAILURE() << "text recognition was called";
    return {};
}

class FileTextTest : public ::testing::Test {
protected:
    // Writing to a name used before replaces its content, since WriteOnly truncates. The file
    // closes when it goes out of scope, so the bytes are on disk before the caller reads the path.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // Makes a file of an exact size. Without a fill character only the length is set and no data
    // is written, which keeps a file just over the limit cheap to make.
    QString sized(const QString& name, qint64 size, char fill = 0)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        if (fill)
            file.write(QByteArray(qsizetype(size), fill));
        else
            EXPECT_TRUE(file.resize(size));
        return path;
    }

    // A PDF whose pages hold the given texts as real text, or as pictures of them (scanned).
    QString pdf(const QString& name, const QStringList& pages, bool scanned,
                QPageSize size = QPageSize(QPageSize::Letter))
    {
        const QString path = m_dir.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(size);
        // At 72 dots per inch one painter unit is one point, so the coordinates and the font size
        // below are in points.
        writer.setResolution(72);
        QPainter painter(&writer);
        for (int i = 0; i < pages.size(); ++i) {
            // The painter already begins on a first page; calling newPage for it too would leave a
            // blank page in front.
            if (i > 0)
                writer.newPage();
            if (scanned) {
                painter.drawImage(QRectF(36, 36, 540, 120), textPicture({pages[i]}, 40, 1200));
            } else {
                QFont font(QStringLiteral("DejaVu Sans"));
                font.setPixelSize(14);
                painter.setFont(font);
                painter.drawText(QPointF(72, 100), pages[i]);
            }
        }
        // Ending the painter completes the document, so the file is whole when its path is
        // returned.
        painter.end();
        return path;
    }

    // Each test gets a fixture of its own and so an empty folder, which is removed with its files
    // afterwards.
    QTemporaryDir m_dir;
};

TEST_F(FileTextTest, KnowsWhatItCanRead)
{
    // The paths need not exist, because the answer comes from the name alone. Case is ignored, and
    // only the last suffix counts: "x.tar.gz" is judged as "gz".
    const struct {
        const char* path;
        bool readable;
    } cases[] = {
        {"/a/report.pdf", true}, {"/a/report.Pdf", true}, {"/a/letter.rtf", true}, {"/a/scan.PNG", true},
        {"/a/photo.heic", true}, {"/a/notes.md", true},   {"/a/data.vcf", true},   {"/a/archive.zip", false},
        {"/a/Makefile", false},  {"/a/photo.jpeg", true}, {"/a/x.tar.gz", false},  {"/a/script.sh", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileText::canRead(QString::fromUtf8(c.path)), c.readable) << c.path;
    // These counts pin the two lists, so adding or removing an extension means changing the number
    // here too.
    EXPECT_EQ(FileText::imageExtensions.size(), 9);
    EXPECT_EQ(FileText::plainExtensions.size(), 20);
}

TEST_F(FileTextTest, PlainFilesDecodeAsUtf8ThenLatin1)
{
    EXPECT_EQ(extract(write(u"a.txt"_s, "\n  Grüße  \n"), noRecognition), u"Grüße"_s);
    // The byte E9 would open a three-byte UTF-8 sequence, but a semicolon cannot continue one. The
    // file is therefore not valid UTF-8 and is read as Latin-1.
    EXPECT_EQ(extract(write(u"b.csv"_s, "caf\xe9;cr\xe8me"), noRecognition), u"café;crème"_s);
    // Extensions in neither list are still read as plain text.
    EXPECT_EQ(extract(write(u"c.conf"_s, "key=value"), noRecognition), u"key=value"_s);
    // An empty file and one of white space alone end in the same failure, not in an empty result.
    for (const char* blank : {"", " \n\t\r\n  "})
        EXPECT_EQ(failureOf([&] { extract(write(u"d.txt"_s, blank), noRecognition); }),
                  u"No text found in that file."_s);
}

TEST_F(FileTextTest, SizeLimitsAndTheCharacterCap)
{
    // Exactly the limit is read (and cut to 500,000 characters); one byte more is refused, for
    // every kind of file, before anything is read.
    const QString atLimit = extract(sized(u"limit.txt"_s, FileText::kMaxFileBytes, 'a'), noRecognition);
    EXPECT_EQ(atLimit.size(), FileText::kMaxCharacters);
    for (const QString& name : {u"big.txt"_s, u"big.pdf"_s, u"big.png"_s, u"big.rtf"_s})
        EXPECT_EQ(failureOf([&] { extract(sized(name, FileText::kMaxFileBytes + 1), noRecognition); }),
                  u"That file is too big to read here."_s)
            << name.toStdString();

    QString flags;
    // One flag is two code points, each a surrogate pair: four UTF-16 units, or eight bytes in
    // UTF-8. 600,000 of them exceed the cap, and the cut must count whole flags, since counting
    // code units would keep a quarter as many.
    for (int i = 0; i < 600'000; ++i)
        flags += u"🇩🇪"_s;
    const QString cut = extract(write(u"flags.txt"_s, flags.toUtf8()), noRecognition);
    EXPECT_EQ(cut.size(), 4 * FileText::kMaxCharacters); // 500,000 flags of four code units each
}

TEST_F(FileTextTest, OnlyRegularFilesAreReadAndLinksAreNotFollowed)
{
    // The target is a readable text file, so the refusal can only come from the link itself.
    const QString target = write(u"real.txt"_s, "private");
    const QString link = m_dir.filePath(u"link.txt"_s);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()), 0);
    EXPECT_EQ(failureOf([&] { extract(link, noRecognition); }),
              u"That file is a symbolic link; choose the file it points to."_s);

    // The folder and the pipe below carry a .txt name so that the extension cannot be what gets
    // them refused.
    const QString folder = m_dir.filePath(u"folder.txt"_s);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_EQ(failureOf([&] { extract(folder, noRecognition); }), u"That isn't a file that can be read."_s);

    // A FIFO without a writer: refused at once, never waited on.
    const QString fifo = m_dir.filePath(u"pipe.txt"_s);
    // An ordinary blocking open of a pipe for reading waits until a writer appears, so a mistake
    // here would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(failureOf([&] { extract(fifo, noRecognition); }), u"That isn't a file that can be read."_s);

    // A missing file reports the system's own message for ENOENT, not one of the fixed sentences.
    const QString missing = failureOf([&] { extract(m_dir.filePath(u"none.txt"_s), noRecognition); });
    EXPECT_EQ(missing, QString::fromLocal8Bit(std::strerror(ENOENT)));
}

TEST_F(FileTextTest, RtfDocumentsGiveTheirBodyText)
{
    const QString text = extract(QStringLiteral(LARKSPAN_TEST_FIXTURES "/escapes.rtf"), noRecognition);
    EXPECT_EQ(text, u"Café crème {braces} and a backslash \\\n€ costs 😀 東京\nTab\tend\nQuote “here”—done"_s);
    EXPECT_EQ(failureOf([&] { extract(write(u"bad.rtf"_s, "not rtf at all"), noRecognition); }),
              u"No text found in that file."_s);
}

TEST(RtfTextTest, ReadsEscapesGroupsAndCodePages)
{
    const struct {
        QByteArray rtf;
        QString text;
    } cases[] = {
        {R"({\rtf1 plain \b bold\b0  text})", u"plain bold text"_s},
        {R"({\rtf1\ansi\ansicpg1251 \'cf\'f0\'e8\'e2\'e5\'f2})", u"Привет"_s},
        {R"({\rtf1\ansi\ansicpg932 \'93\'fa\'96\'7b})", u"日本"_s},
        {R"({\rtf1\ansi \'80 \'e9})", u"€ é"_s},                    // no code page named: Windows-1252
        {R"({\rtf1\uc2 \u26481\'93\'8c!})", u"東!"_s},              // two fallback bytes skipped
        {R"({\rtf1\uc1{\uc3 \u26481 abc}\u20140 xy})", u"東京y"_s}, // \uc is per group
        {R"({\rtf1 a \bin5 {}\\ b})", u"a b"_s},                    // binary data holds no text or syntax
        {R"({\rtf1 a\bin99999)", u"a"_s},                           // longer than the document
        {R"({\rtf1 {\*\fldinst HYPERLINK "x"}{\fldrslt shown}})", u"shown"_s},
        {R"({\rtf1 {\fonttbl{\f0 Arial;}}{\*\foo bar}{\header top}body})", u"body"_s},
        {R"({\rtf1 one\par two\line three\tab four})", u"one\ntwo\nthree\tfour"_s},
        {R"({\rtf1 \u-10179?\u-8704?})", u"😀"_s},
        {R"({\rtf1 \u-10179? cut})", u"\uFFFD cut"_s}, // a lone surrogate is not text
        {R"({\rtf1 \'zz\'4)", u"zz4"_s},               // damaged escapes are dropped
        {R"({\rtf1 unclosed {group)", u"unclosed group"_s},
        {"plain text", u""_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RtfText::plainText(c.rtf, 1000), c.text) << c.rtf.toStdString();
}

TEST(RtfTextTest, StaysWithinItsBounds)
{
    QByteArray deep = "{\\rtf1 ";
    // None of these groups is closed. The text must still come out, so depth may neither exhaust
    // the stack nor lose what is inside.
    for (int i = 0; i < 100'000; ++i)
        deep += '{';
    deep += "inside";
    EXPECT_EQ(RtfText::plainText(deep, 1000), u"inside"_s);
    const QByteArray longText = "{\\rtf1 " + QByteArray(10'000, 'x') + "}";
    EXPECT_EQ(RtfText::plainText(longText, 100).size(), 100);
    // The number is far beyond 16 bits: it gives no character, yet its fallback "?" is still
    // skipped.
    EXPECT_EQ(RtfText::plainText("{\\rtf1 \\u999999999999999999?ok}", 100), u"ok"_s);
}

TEST_F(FileTextTest, PdfTextLayerIsReturnedTrimmed)
{
    // The first page alone has 37 characters, enough for the text layer to be used, so recognition
    // must stay untouched.
    const QString path = pdf(u"text.pdf"_s, {u"Quarterly report for the north region"_s, u"Second page"_s}, false);
    const QString text = extract(path, noRecognition);
    EXPECT_TRUE(text.startsWith(u"Quarterly report for the north region"_s)) << text.toStdString();
    EXPECT_TRUE(text.contains(u"Second page"_s));
    EXPECT_EQ(text, text.trimmed());
}

TEST_F(FileTextTest, AShortTextLayerCountsAsScanned)
{
    // 20 characters: read as pictures, and those 20 are not part of the result.
    int calls = 0;
    // The counter in the answer shows that the single page was recognised once and that nothing of
    // its layer was added.
    const QString text = extract(pdf(u"short.pdf"_s, {u"Twenty characters ok"_s}, false),
                                 [&](const QByteArray&) { return u"recognised %1"_s.arg(++calls); });
    EXPECT_EQ(text, u"recognised 1"_s);
    // 21 characters: the text layer itself.
    EXPECT_EQ(extract(pdf(u"long.pdf"_s, {u"Twenty-one characters"_s}, false), noRecognition),
              u"Twenty-one characters"_s);
}

TEST_F(FileTextTest, AShortTextLayerStaysWhenRecognitionFindsNothing)
{
    // With 13 characters this layer is short enough to be sent to recognition. It is the fallback
    // when that returns nothing, only blanks, or throws; recognised text replaces it.
    const QString path = pdf(u"short-layer.pdf"_s, {u"Total: 42 EUR"_s}, false);
    const struct {
        const char* name;
        FileText::Recognize ocr;
        QString expected;
    } cases[] = {
        {"recognition gives nothing", [](const QByteArray&) { return QString(); }, u"Total: 42 EUR"_s},
        {"recognition gives blanks", [](const QByteArray&) { return u" \n "_s; }, u"Total: 42 EUR"_s},
        {"recognition fails", [](const QByteArray&) -> QString { throw Error(u"No text found in that image."_s); },
         u"Total: 42 EUR"_s},
        {"recognition finds text", [](const QByteArray&) { return u"Total: 42 EUR, paid"_s; },
         u"Total: 42 EUR, paid"_s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(extract(path, c.ocr), c.expected) << c.name;
}

TEST_F(FileTextTest, ScannedPdfsAreRecognisedPageByPageUpToTen)
{
    QStringList pages;
    for (int i = 1; i <= 12; ++i)
        pages << u"Page %1"_s.arg(i);
    QList<QSize> sizes;
    int calls = 0;
    const QString text = extract(pdf(u"scan.pdf"_s, pages, true), [&](const QByteArray& png) {
        sizes << QImage::fromData(png).size();
        // Counted before the throw, so the failing third page is among the ten calls and later
        // pages keep their numbers.
        ++calls;
        if (calls == 3)
            throw Error(u"No text found in that image."_s); // a page that fails is left out
        return u"text of page %1"_s.arg(calls);
    });
    EXPECT_EQ(calls, 10);
    QStringList expected;
    for (int i = 1; i <= 10; ++i)
        if (i != 3)
            expected << u"text of page %1"_s.arg(i);
    EXPECT_EQ(text, expected.join(u"\n\n"_s));
    // A Letter page is 612 × 792 points, and 2.5 times that is 1530 × 1980 pixels.
    for (const QSize& size : sizes)
        EXPECT_EQ(size, QSize(1530, 1980));
}

TEST_F(FileTextTest, PagesRenderAtTheirScale)
{
    // The expected sizes follow a scale of 2.5, lowered where the longer side would pass 2000. A4
    // would be 2105 high, so it is scaled by 2000 / 842, and 595 becomes 1413. A side of 3000
    // shrinks to 2000, taking 1000 to 667.
    EXPECT_EQ(FileText::renderedSize({612, 792}), QSize(1530, 1980));
    EXPECT_EQ(FileText::renderedSize({595, 842}), QSize(1413, 2000));
    EXPECT_EQ(FileText::renderedSize({3000, 1000}), QSize(2000, 667));
    EXPECT_TRUE(FileText::renderedSize({0, 0}).isEmpty());
    QFile a4(pdf(u"a4.pdf"_s, {u"A4"_s, u"A4"_s}, true, QPageSize(QPageSize::A4)));
    ASSERT_TRUE(a4.open(QIODevice::ReadOnly));
    const QList<QByteArray> images = FileText::pdfPageImages(a4.readAll(), documents);
    ASSERT_EQ(images.size(), 2);
    EXPECT_EQ(QImage::fromData(images[0]).size(), QSize(1413, 2000));
}

TEST_F(FileTextTest, DamagedPdfsHaveNoText)
{
    // The catalog names object 9 as its page tree, but the file has no such object. With no page
    // to draw, recognition is not called either.
    const QString damaged = write(u"damaged.pdf"_s, "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 9 0 R >>\ngarbage");
    EXPECT_EQ(failureOf([&] { extract(damaged, noRecognition); }), u"No text found in that file."_s);
    // Called directly, the two helpers answer unreadable bytes with an empty result; the failure
    // message comes from extract.
    EXPECT_TRUE(FileText::pdfPageImages(QByteArray("not a pdf"), documents).isEmpty());
    EXPECT_TRUE(FileText::pdfTextLayer(QByteArray(), documents).isEmpty());
}

TEST_F(FileTextTest, ScannedPdfWithRealRecognition)
{
    // Being static, the recogniser can be used in the lambda without a capture.
    static DirectReading::Recognizer recognizer;
    const auto ocr = [](const QByteArray& png) {
        return TextRecognition::joined(TextRecognition::observations(png, true, 240, WorkPriority::userInitiated,
                                                                     TextRecognition::with(recognizer)));
    };
    const QString text = extract(pdf(u"invoice.pdf"_s, {u"INVOICE 4821 PAID"_s}, true), ocr);
    // Only the first two words are required, so a misread last word does not fail the test.
    EXPECT_TRUE(text.contains(u"INVOICE 4821"_s)) << text.toStdString();
}

TEST_F(FileTextTest, PicturesGoToRecognitionWhateverTheCase)
{
    const QByteArray picture = encodedPicture(textPicture({u"hello"_s}));
    QByteArray seen;
    const QString text = extract(write(u"shot.PNG"_s, picture), [&](const QByteArray& bytes) {
        seen = bytes;
        return u"  hello \n"_s;
    });
    EXPECT_EQ(text, u"hello"_s);
    // Recognition receives the file's own bytes, not a picture decoded and encoded again.
    EXPECT_EQ(seen, picture);
    // The recognition's own failure passes on unchanged.
    EXPECT_EQ(failureOf([&] {
                  extract(write(u"shot.jpg"_s, picture),
                          [](const QByteArray&) -> QString { throw Error(u"No text found in that image."_s); });
              }),
              u"No text found in that image."_s);
}

TEST_F(FileTextTest, HeicPicturesDecodeWhenTheBuildReadsThem)
{
    if (!HeifImage::available())
        GTEST_SKIP() << "built without libheif";
    // Bytes that are not HEIF give a null image rather than an exception.
    EXPECT_TRUE(HeifImage::decode(QByteArray("not heif")).isNull());
}

TEST_F(FileTextTest, ExtractInBackgroundCarriesTheFailure)
{
    // The failure is kept in the future and thrown again by waitForFinished, where failureOf can
    // catch it. The document reader is passed by pointer and has to outlive the work; the shared
    // one does.
    auto future = FileText::extractInBackground(write(u"e.txt"_s, "   "), noRecognition, &documents);
    EXPECT_EQ(failureOf([&] { future.waitForFinished(); }), u"No text found in that file."_s);
    EXPECT_EQ(FileText::extractInBackground(write(u"f.txt"_s, "fine"), noRecognition, &documents).result(), u"fine"_s);
}

} // namespace
} // namespace larkspan::test
