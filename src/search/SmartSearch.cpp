/*
 * Finds words close in meaning to those of a query: the text is split into letter runs, each run
 * that is long enough is looked up in the word embedding, and the answers that pass the filters
 * are merged into one ordered list. relatedTerms holds one process-wide mutex through the split,
 * the lookups and the sort, so calls from different threads follow one another. A null source
 * returns before the mutex is touched.
 */
#include "search/SmartSearch.h"

#include "platform/WordEmbedding.h"
#include "base/TextUnits.h"

#include <QMutex>
#include <QSet>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>

#include <algorithm>

namespace larkspan::SmartSearch {

namespace {

QMutex& lock()
{
    static QMutex mutex;
    return mutex;
}

bool startsWithLetter(QStringView cluster)
{
    if (cluster.isEmpty())
        return false;
    char32_t first = cluster[0].unicode();
    if (cluster[0].isHighSurrogate() && cluster.size() > 1 && cluster[1].isLowSurrogate())
        first = QChar::surrogateToUcs4(cluster[0], cluster[1]);
    // The cluster's first scalar alone decides, so a letter keeps the combining marks that follow
    // it.
    return u_hasBinaryProperty(UChar32(first), UCHAR_ALPHABETIC);
}

// Unicode scalar order of the canonical (NFC) forms; a prefix sorts first.
bool scalarLess(const QString& a, const QString& b)
{
    const auto x = TextUnits::scalars(a.normalized(QString::NormalizationForm_C));
    const auto y = TextUnits::scalars(b.normalized(QString::NormalizationForm_C));
    // Compares scalars because UTF-16 order differs: U+1F600 begins with the unit 0xD83D and would
    // sort before U+FF5E.
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

} // namespace

QStringList letterWords(const QString& text)
{
    const QString lower = text.toLower();
    QStringList words;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, lower);
    qsizetype start = 0;
    qsizetype runStart = -1;
    // toNextBoundary gives -1 past the end, which stops the loop. "Don't go" yields "don", "t" and
    // "go": the apostrophe closes the first run, the space the second, and the last is closed
    // after the loop.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        const bool letter = startsWithLetter(QStringView(lower).mid(start, end - start));
        if (letter && runStart < 0)
            runStart = start;
        if (!letter && runStart >= 0) {
            words << lower.mid(runStart, start - runStart);
            runStart = -1;
        }
        start = end;
    }
    if (runStart >= 0)
        words << lower.mid(runStart);
    return words;
}

QStringList relatedTerms(const QString& query, int neighbours, double maxDistance, WordEmbedding* source)
{
    if (!source)
        return {};
    QMutexLocker locker(&lock());
    QSet<QString> found;
    for (const QString& word : letterWords(query)) {
        if (TextUnits::graphemeCount(word) < 4)
            continue;
        for (const WordEmbedding::Neighbour& n : source->neighbours(word, neighbours))
            if (n.distance < maxDistance && !n.text.contains(u' '))
                found.insert(n.text);
    }
    QStringList sorted(found.begin(), found.end());
    std::sort(sorted.begin(), sorted.end(), scalarLess);
    return sorted;
}

} // namespace larkspan::SmartSearch
