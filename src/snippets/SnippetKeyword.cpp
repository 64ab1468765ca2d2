/*
 * Proposes a keyword by picking one word of a snippet's text and putting a semicolon before it.
 * candidate first narrows a text that begins with a link to the site's name, then splits the
 * lower-cased result into words and goes over them twice, with looser demands the second time.
 */
#include "snippets/SnippetKeyword.h"

#include "snippets/Graphemes.h"

#include <QStringList>
#include <QUrl>

namespace larkspan {

// Entries must be lower case, because candidate looks up lower-cased words.
const QSet<QString>& SnippetKeyword::skip()
{
    static const QSet<QString> words = {
        QStringLiteral("the"),  QStringLiteral("and"),   QStringLiteral("for"),   QStringLiteral("you"),
        QStringLiteral("your"), QStringLiteral("with"),  QStringLiteral("that"),  QStringLiteral("this"),
        QStringLiteral("have"), QStringLiteral("from"),  QStringLiteral("are"),   QStringLiteral("was"),
        QStringLiteral("but"),  QStringLiteral("not"),   QStringLiteral("can"),   QStringLiteral("will"),
        QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("www"),   QStringLiteral("com"),
        QStringLiteral("org"),  QStringLiteral("net"),   QStringLiteral("hello"), QStringLiteral("dear"),
        QStringLiteral("hi"),   QStringLiteral("hey"),
    };
    return words;
}

namespace {

bool isLetterOrNumber(char32_t c)
{
    return QChar::isLetterOrNumber(c);
}

bool allNumbers(const QString& word)
{
    for (char32_t c : word.toUcs4()) {
        if (!QChar::isNumber(c))
            return false;
    }
    return true;
}

// Goes by code points, so a letter outside the Basic Multilingual Plane is not split into
// surrogates and lost.
QStringList words(const QString& text)
{
    QStringList out;
    QString current;
    for (char32_t c : text.toUcs4()) {
        if (isLetterOrNumber(c)) {
            current += QString::fromUcs4(&c, 1);
        } else if (!current.isEmpty()) {
            out << current;
            current.clear();
        }
    }
    if (!current.isEmpty())
        out << current;
    return out;
}

} // namespace

QString SnippetKeyword::candidate(const QString& text)
{
    const QString trimmed = text.trimmed();
    const QStringList pieces = trimmed.split(u' ', Qt::SkipEmptyParts);
    const QString first = pieces.isEmpty() ? trimmed : pieces.first();
    QString base = trimmed;
    // A plain word can also parse as a valid, relative URL; only a host shows that it is a link.
    const QUrl url(first, QUrl::StrictMode);
    if (url.isValid() && !url.host().isEmpty()) {
        QStringList labels = url.host().toLower().split(u'.', Qt::SkipEmptyParts);
        labels.removeAll(QStringLiteral("www"));
        if (labels.size() >= 2)
            base = labels[labels.size() - 2];
        else if (labels.size() == 1)
            base = labels.first();
    }
    const QStringList candidates = words(base.toLower());
    auto length = [](const QString& word) { return Graphemes::count(word); };
    QString chosen;
    for (const QString& word : candidates) {
        if (length(word) >= 3 && !skip().contains(word) && !allNumbers(word)) {
            chosen = word;
            break;
        }
    }
    // Second pass, with length as the only demand: "the 2024" has no word for the first pass and
    // ends as ";the".
    if (chosen.isEmpty()) {
        for (const QString& word : candidates) {
            if (length(word) >= 3) {
                chosen = word;
                break;
            }
        }
    }
    if (chosen.isEmpty())
        return QStringLiteral(";snip");
    // Cut by characters, not code units: "photography" gives ";photogra".
    return u';' + Graphemes::prefix(chosen, 8);
}

} // namespace larkspan
