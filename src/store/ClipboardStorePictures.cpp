// Picture entries: their sealed picture and thumbnail files, thumbnails for the rows, background
// reads of the picture data, sealing of plain files, and the matches the window's search shows.
#include "store/ClipboardStore.h"

#include "store/StoreKeys.h"
#include "base/TextUnits.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QLocale>
#include <QRegularExpression>
#include <QtConcurrent/QtConcurrentRun>

namespace larkspan {

namespace {

// Blanks (spaces and tabs, not line breaks) off both ends.
QString trimBlanks(const QString& text)
{
    // The kept text is the half-open range from start to end. The second loop stops at start, so a
    // text of nothing but blanks gives an empty string.
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t'))
        ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    return text.mid(start, end - start);
}

// Lowercases both sides by the default locale and looks for a plain substring. Diacritics still
// count here, unlike in foldedForSearch().
bool containsIgnoringCase(const QString& text, const QString& term)
{
    return QLocale().toLower(text).contains(QLocale().toLower(term));
}

// The text without diacritics, mapping each of its code units to one of the original's.
QString foldedForSearch(const QString& text, QList<qsizetype>& origin)
{
    QString out;
    origin.clear();
    // Goes one code unit at a time so that each output unit can be traced back. For "éa" with a
    // precomposed é, the é splits into e and an accent, the accent is dropped, and the result is
    // "ea" with origin 0, 1, 2.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QString decomposed = QString(text[i]).normalized(QString::NormalizationForm_D);
        for (const QChar c : decomposed) {
            if (c.category() == QChar::Mark_NonSpacing)
                continue;
            // QChar lowercasing gives exactly one unit for one unit, which keeps out and origin in
            // step.
            out.append(c.toLower());
            origin.append(i);
        }
    }
    // One entry past the end, so that an index equal to the folded length also maps to a position
    // in the original.
    origin.append(text.size());
    return out;
}

} // namespace

// The first 16 bytes of the SHA-256 digest as 32 hex digits. It names the picture's files, so
// identical bytes lead to the same files.
QString ClipboardStore::pictureHash(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).left(16).toHex());
}

// Goes by the leading signature bytes alone. The result is a string literal, so the pointer stays
// valid, and null means that decodePicture() does not try the data at all.
const char* ClipboardStore::builtInFormat(const QByteArray& data)
{
    if (data.startsWith("\x89PNG\r\n\x1a\n"))
        return "png";
    if (data.startsWith("BM"))
        return "bmp";
    return nullptr;
}

// Decodes copied picture data, but only after its header's size was checked against the pixel
// limit (a small file can declare billions of pixels); null when it is no picture or too large.
QImage ClipboardStore::decodePicture(const QByteArray& data, QString* problem)
{
    const char* format = builtInFormat(data);
    if (!format)
        return {};
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    // The format named, and no other tried: no plug-in reads the bytes here.
    QImageReader reader(&buffer, format);
    reader.setAutoDetectImageFormat(false);
    // This limit is static in Qt: it applies to image readers throughout the process, not just to
    // this one.
    reader.setAllocationLimit(kDecodeLimitMB);
    // Asks for the size from the header, before any pixels are decoded.
    const QSize declared = reader.size();
    // Widened to 64 bits before multiplying: 70000 by 70000 is 4.9 billion, which a 32-bit int
    // cannot hold.
    if (declared.isValid() && qint64(declared.width()) * declared.height() > kPixelLimit) {
        *problem = QStringLiteral("a picture with too many pixels was not saved");
        return {};
    }
    QImage image = reader.read();
    // Checked again on the decoded image, since the header may not have given a valid size. These
    // failures leave the problem text as it was, so callers treat them as "no picture" without a
    // message.
    if (image.isNull() || qint64(image.width()) * image.height() > kPixelLimit)
        return {};
    return image;
}

// For callers without a place for the message: the problem, if there is one, goes to record().
QImage ClipboardStore::decodePicture(const QByteArray& data) const
{
    QString problem;
    QImage image = decodePicture(data, &problem);
    if (!problem.isEmpty())
        record(problem);
    return image;
}

// Does the work that needs no store state: checks, decoding, thumbnail and hash. A caller that has
// already decoded the data passes the image to save a second decode; it must belong to the same
// data, as this is not checked. The original bytes are what is kept and hashed, not a re-encoded
// image.
std::optional<ClipboardStore::PreparedPicture> ClipboardStore::preparePicture(const QByteArray& data, QString* problem,
                                                                              const QImage& decoded)
{
    // The byte size comes first, so oversized data is neither decoded nor hashed.
    if (data.size() > kLargestPicture) {
        *problem = QStringLiteral("a very large image was not saved");
        return std::nullopt;
    }
    const QImage image = decoded.isNull() ? decodePicture(data, problem) : decoded;
    if (image.isNull())
        return std::nullopt;
    const auto thumb = thumbnailPNG(image, kThumbnailSide);
    if (!thumb) {
        *problem = QStringLiteral("a picture was not saved: its thumbnail could not be written");
        return std::nullopt;
    }
    return PreparedPicture{data, image.size(), *thumb, pictureHash(data)};
}

std::optional<QUuid> ClipboardStore::addPicture(const QByteArray& data, const std::optional<QString>& sourceApp,
                                                const std::optional<QString>& sourceBundleID)
{
    QString problem;
    const std::optional<PreparedPicture> prepared = preparePicture(data, &problem);
    if (!prepared) {
        // An empty problem means the data was simply no picture that can be decoded, which is not
        // worth a record.
        if (!problem.isEmpty())
            record(problem);
        return std::nullopt;
    }
    return addPreparedPicture(*prepared, sourceApp, sourceBundleID);
}

std::optional<QUuid> ClipboardStore::addPreparedPicture(const PreparedPicture& picture,
                                                        const std::optional<QString>& sourceApp,
                                                        const std::optional<QString>& sourceBundleID)
{
    // The name ends in .png whatever the format: BMP data is stored unchanged under it too.
    const QString path = imagesDirectory() + QLatin1Char('/') + picture.hash + QStringLiteral(".png");
    // The name comes from the content, so a file already there holds the same picture and both
    // writes are skipped.
    if (!QFileInfo(path).isFile()) {
        // An entry whose files are missing would paste nothing: both files are written, or
        // neither is kept and there is no entry.
        if (!writeSealed(picture.data, path)) {
            record(QStringLiteral("a picture was not saved: its file could not be written"));
            return std::nullopt;
        }
        const QString thumbPath = imagesDirectory() + QLatin1Char('/') + picture.hash + QStringLiteral("-thumb.png");
        if (!writeSealed(picture.thumbnail, thumbPath)) {
            // Without this, the next copy of the same picture would find the file, skip both
            // writes and get an entry without a thumbnail.
            QFile::remove(path);
            record(QStringLiteral("a picture was not saved: its thumbnail could not be written"));
            return std::nullopt;
        }
    }

    ClipItem item = ClipItem::create(
        QStringLiteral("Image %1\u00d7%2").arg(picture.size.width()).arg(picture.size.height()), m_clock.now());
    item.setSourceApp(sourceApp);
    item.setSourceBundleID(sourceBundleID);
    item.setImageHash(picture.hash);
    return insert(std::move(item));
}

std::optional<QByteArray> ClipboardStore::thumbnailPNG(const QImage& image, int maxSide)
{
    const int w = image.width(), h = image.height();
    if (w <= 0 || h <= 0 || maxSide <= 0)
        return std::nullopt;
    // Capped at 1, so small pictures are not enlarged. With maxSide 200, a 1000 by 500 picture
    // gets scale 0.2 and becomes 200 by 100.
    const double scale = std::min(double(maxSide) / std::max(w, h), 1.0);
    // At least one pixel each way: a 4000 by 3 picture at maxSide 200 has a scaled height of 0.15,
    // which would round to 0.
    const QSize size(std::max(1, qRound(w * scale)), std::max(1, qRound(h * scale)));
    // The aspect ratio is already worked into the size, so the scaler may ignore it.
    const QImage small =
        size == image.size() ? image : image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer out(&png);
    out.open(QIODevice::WriteOnly);
    if (small.isNull() || !small.save(&out, "PNG"))
        return std::nullopt;
    return png;
}

// Looks in the cache by picture hash first and reads the sealed thumbnail file on a miss. Failures
// are not cached, so a later call tries the file again.
std::optional<QImage> ClipboardStore::thumbnail(const ClipItem& item)
{
    // The hash becomes part of a path, so anything but a plain file name is refused before it is
    // joined to the folder.
    if (!item.imageHash() || !StoreKeys::isPlainFileName(*item.imageHash()))
        return std::nullopt;
    if (const QImage* cached = m_thumbnailCache.object(*item.imageHash()))
        return *cached;
    const auto bytes =
        readSealed(imagesDirectory() + QLatin1Char('/') + *item.imageHash() + QStringLiteral("-thumb.png"));
    if (!bytes)
        return std::nullopt;
    QImage image;
    if (!image.loadFromData(*bytes) || image.isNull())
        return std::nullopt;
    // The cache takes ownership of its own copy, with its bytes as the cost. An insertion may
    // evict or refuse the object, which is why the local image is returned and not the cached
    // pointer.
    m_thumbnailCache.insert(*item.imageHash(), new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    return image;
}

// Reads and unseals on the calling thread; imageDataInBackground() does the same work on a pool
// thread.
std::optional<QByteArray> ClipboardStore::imageData(const ClipItem& item) const
{
    if (!item.imageHash() || !StoreKeys::isPlainFileName(*item.imageHash()))
        return std::nullopt;
    return readSealed(imagesDirectory() + QLatin1Char('/') + *item.imageHash() + QStringLiteral(".png"));
}

// A missing text or label list leaves the stored one alone, so this cannot clear them;
// forgetPictureText() does that. An id that is no longer in the list is ignored, as the entry may
// be gone by the time a result arrives.
void ClipboardStore::setPictureText(const QUuid& id, const std::optional<QString>& text,
                                    const std::optional<QStringList>& labels)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    ClipItem item = m_items.at(index);
    const ClipItem before = item;
    if (text)
        item.setImageText(text);
    if (labels)
        item.setImageLabels(labels);
    // An unchanged entry causes neither a publish nor a write of the history.
    if (item == before)
        return;
    setItemAt(index, std::move(item));
    publish();
    save();
}

void ClipboardStore::setReadFailure(const QUuid& id, const QString& reason)
{
    const qsizetype index = indexOf(id);
    // Reporting the same reason again changes nothing and so saves nothing.
    if (index < 0 || m_items.at(index).readFailure() == reason)
        return;
    ClipItem item = m_items.at(index);
    item.setReadFailure(reason);
    setItemAt(index, std::move(item));
    publish();
    save();
}

// Clears text and labels from all entries, with one publish and one save after the loop instead of
// one per entry.
void ClipboardStore::forgetPictureText()
{
    bool any = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const ClipItem& item = m_items.at(i);
        if (!item.imageText() && !item.imageLabels())
            continue;
        ClipItem changedItem = item;
        changedItem.setImageText(std::nullopt);
        changedItem.setImageLabels(std::nullopt);
        setItemAt(i, std::move(changedItem));
        any = true;
    }
    if (!any)
        return;
    publish();
    save();
}

// Turns an empty label list back into no list at all; entries with labels or without a list are
// left alone. Returns true when at least one entry changed.
bool ClipboardStore::forgetEmptyPictureLabels()
{
    bool any = false;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        const ClipItem& item = m_items.at(i);
        if (!item.imageLabels() || !item.imageLabels()->isEmpty())
            continue;
        ClipItem changedItem = item;
        changedItem.setImageLabels(std::nullopt);
        setItemAt(i, std::move(changedItem));
        any = true;
    }
    if (!any)
        return false;
    publish();
    save();
    return true;
}

QFuture<std::optional<QByteArray>> ClipboardStore::imageDataInBackground(const ClipItem& item) const
{
    if (!item.imageHash() || !StoreKeys::isPlainFileName(*item.imageHash()))
        return QtFuture::makeReadyFuture(std::optional<QByteArray>());
    const QString path = imagesDirectory() + QLatin1Char('/') + *item.imageHash() + QStringLiteral(".png");
    // The task gets its own copies of the path and the key and does not capture the store, so it
    // does not depend on the store's members while it runs on another thread.
    std::optional<Vault> vault;
    if (m_vault)
        vault = *m_vault;
    return QtConcurrent::run(
        [path, vault = std::move(vault)] { return readSealedFile(path, vault ? &*vault : nullptr); });
}

void ClipboardStore::encryptExistingImages()
{
    if (!m_vault)
        return;
    QDir folder(imagesDirectory());
    if (!folder.exists())
        return;
    // Picks up the thumbnails as well, since their names also end in .png.
    const QStringList names = folder.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString& name : names) {
        if (QFileInfo(name).suffix() != QLatin1String("png"))
            continue;
        const QString path = folder.filePath(name);
        // Read without the key: sealed files cost four bytes of reading at each start.
        const SecureFile::ReadResult stored = SecureFile::read(path, nullptr);
        // Skips files that are already sealed and those that could not be read, so repeated runs
        // do not seal anything twice.
        if (stored.outcome != SecureFile::ReadOutcome::Plain)
            continue;
        writeSealed(stored.bytes, path); // sealed, atomically, 0600; a failure leaves the file plain
    }
}

// Returns the matching labels in their stored order and spelling: "ca" against cat, tree and car
// gives "cat, car". A blank term matches nothing.
std::optional<QString> ClipboardStore::labelMatch(const std::optional<QStringList>& labels, const QString& term)
{
    const QString t = trimBlanks(term);
    if (!labels || t.isEmpty())
        return std::nullopt;
    QStringList kept;
    for (const QString& label : *labels)
        if (containsIgnoringCase(label, t))
            kept << label;
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QStringLiteral(", "));
}

// Returns the first line containing the term, trimmed, or a window of at most width characters
// around the match when the line is longer. The ellipses come on top of that width.
std::optional<QString> ClipboardStore::pictureMatch(const std::optional<QString>& text, const QString& term, int width)
{
    const QString t = trimBlanks(term);
    if (!text || t.isEmpty())
        return std::nullopt;
    static const QRegularExpression lineBreaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    const QStringList lines = text->split(lineBreaks, Qt::SkipEmptyParts);
    QString line;
    bool found = false;
    for (const QString& candidate : lines) {
        // Diacritics count in choosing the line; they are folded away only later, to place the
        // window.
        if (containsIgnoringCase(candidate, t)) {
            line = trimBlanks(candidate);
            found = true;
            break;
        }
    }
    if (!found)
        return std::nullopt;
    if (TextUnits::graphemeCount(line) <= width)
        return line;

    // Where the term stands, ignoring case and diacritics, in code units of the line.
    QList<qsizetype> origin, termOrigin;
    const QString foldedLine = foldedForSearch(line, origin);
    const QString foldedTerm = foldedForSearch(t, termOrigin);
    const qsizetype at = foldedLine.indexOf(foldedTerm);
    // The two searches lowercase differently, one by locale and one per code unit, so the folded
    // term may not be found. The whole line is then returned uncut.
    if (at < 0)
        return line;
    const qsizetype matchStart = origin[at];

    // Counted in user-perceived characters from here on.
    const qsizetype before = TextUnits::graphemeCount(QStringView(line).left(matchStart));
    const qsizetype total = TextUnits::graphemeCount(line);
    // Leaves up to 20 characters of context before the match. With width 60, a line of 100 and a
    // match at 50, start is 30 and length 60, so characters 30 to 89 show with an ellipsis on both
    // sides.
    const qsizetype start = before - std::min<qsizetype>(20, before);
    const qsizetype length = std::min<qsizetype>(width, total - start);
    const QString head = TextUnits::graphemePrefix(line, start);
    // The size of head is in code units, which turns the character count start into an offset that
    // does not split a character.
    const QString window = TextUnits::graphemePrefix(QStringView(line).mid(head.size()), length);
    QString out;
    if (start > 0)
        out += QChar(0x2026);
    out += window;
    if (start + length < total)
        out += QChar(0x2026);
    return out;
}

} // namespace larkspan
