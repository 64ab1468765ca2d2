/*
 * Cuts a text into grapheme clusters and gathers them into runs, which line breaks and tabs
 * interrupt, so that the steps replay the text in order.
 */
#include "pasting/TypeOut.h"

#include <QChar>
#include <QTextBoundaryFinder>

namespace larkspan {

namespace {

bool holdsControl(QStringView character)
{
    for (auto it = character.begin(); it != character.end();) {
        char32_t scalar = it->unicode();
        // Pairs are joined first, since the category belongs to the whole code point.
        if (QChar::isHighSurrogate(scalar) && it + 1 != character.end() && (it + 1)->isLowSurrogate()) {
            scalar = QChar::surrogateToUcs4(*it, *(it + 1));
            it += 2;
        } else {
            ++it;
        }
        if (QChar::category(scalar) == QChar::Other_Control)
            return true;
    }
    return false;
}

} // namespace

QList<TypeOut::Step> TypeOut::steps(const QString& text, int chunk)
{
    const qsizetype limit = chunk >= 2 ? chunk : 1;
    QList<Step> plan;
    QString buffer;
    auto flush = [&] {
        if (buffer.isEmpty())
            return;
        plan.append(Step::makeText(buffer));
        buffer.clear();
    };

    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    while (start < text.size()) {
        finder.setPosition(start);
        qsizetype end = finder.toNextBoundary();
        // Guarantees progress if the finder reports no further boundary.
        if (end <= start)
            end = text.size();
        const QStringView character = QStringView(text).mid(start, end - start);
        start = end;

        // "\r\n" is one cluster and gives one step. These tests precede holdsControl(), which
        // would drop breaks and tabs as controls.
        if (character == u"\n" || character == u"\r\n" || character == u"\r") {
            flush();
            plan.append(Step::newline());
        } else if (character == u"\t") {
            flush();
            plan.append(Step::tab());
        } else if (holdsControl(character)) {
            continue;
        } else {
            // With limit 8 and 7 units waiting, a 2-unit emoji starts a new run.
            if (buffer.size() + character.size() > limit)
                flush();
            buffer.append(character);
        }
    }
    flush();
    return plan;
}

} // namespace larkspan
