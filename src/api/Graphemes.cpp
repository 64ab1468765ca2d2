/*
 * Cuts text at the boundaries of user-perceived characters, found by Qt's boundary finder, and
 * flattens text to one line. Offsets are in UTF-16 units, so one character may span several of
 * them.
 */
#include "api/Graphemes.h"

#include <QTextBoundaryFinder>

namespace larkspan::apitext {

std::vector<qsizetype> graphemeBoundaries(QStringView text)
{
    std::vector<qsizetype> bounds{0};
    if (text.isEmpty())
        return bounds;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), text.size());
    qsizetype pos = 0;
    while (pos < text.size()) {
        qsizetype next = finder.toNextBoundary();
        // The finder returns -1 when it has no further boundary; jumping to the end keeps the
        // offsets rising and lets the loop finish.
        if (next <= pos)
            next = text.size();
        bounds.push_back(next);
        pos = next;
    }
    return bounds;
}

QString graphemePrefix(QStringView text, qsizetype count)
{
    if (count <= 0)
        return QString();
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData(), text.size());
    qsizetype pos = 0;
    for (qsizetype i = 0; i < count && pos < text.size(); ++i) {
        qsizetype next = finder.toNextBoundary();
        // As above, a missing boundary means the rest of the text is taken.
        if (next <= pos)
            next = text.size();
        pos = next;
    }
    return text.left(pos).toString();
}

QString singleLine(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (isLineBreak(c.unicode())) {
            // Skips the LF of a CR LF pair so that the pair gives one blank.
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
                ++i;
            out += QLatin1Char(' ');
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace larkspan::apitext
