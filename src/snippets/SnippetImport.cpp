/*
 * Turns the bytes of another tool's snippet file into a list of Snippet values. The path starts in
 * readFile, which bounds the bytes, then parse picks one of three readers by the file name's
 * extension or, failing that, by trying the content. Each reader stops shortly after passing
 * maxSnippets instead of at it, so that readFile can tell an overfull file from an exactly full
 * one and refuse it whole. A property list refused for its depth or size sends its sentence back
 * through the optional problem pointer; other unusable content just gives an empty list.
 */
#include "snippets/SnippetImport.h"

#include "snippets/Graphemes.h"
#include "snippets/PropertyList.h"
#include "base/TextUnits.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QVariantList>
#include <QVariantMap>

namespace larkspan {

namespace {

// Tab needs its own test because Unicode files it under control characters, not space separators.
// Line breaks are not blanks here, while the no-break space is.
bool isImportBlank(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

QString trimBlanks(QStringView text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && isImportBlank(text[start]))
        ++start;
    while (end > start && isImportBlank(text[end - 1]))
        --end;
    return text.sliced(start, end - start).toString();
}

// Takes off line breaks only, so the indentation of the first remaining line survives.
QString trimLineBreaks(const QString& text)
{
    qsizetype start = 0, end = text.size();
    while (start < end && TextUnits::isLineBreak(text[start].unicode()))
        ++start;
    while (end > start && TextUnits::isLineBreak(text[end - 1].unicode()))
        --end;
    return text.mid(start, end - start);
}

// Removes one matching pair of quotes after trimming; blanks inside the quotes stay. The size test
// keeps a lone quote character from counting as both the opening and the closing one, and a mixed
// pair such as 'a" is left as it is.
QString unquote(QStringView text)
{
    const QString trimmed = trimBlanks(text);
    if (trimmed.size() >= 2
        && ((trimmed.startsWith(u'"') && trimmed.endsWith(u'"'))
            || (trimmed.startsWith(u'\'') && trimmed.endsWith(u'\''))))
        return trimmed.mid(1, trimmed.size() - 2);
    return trimmed;
}

// Tabs do not count, in line with YAML, which forbids them as indentation.
qsizetype leadingSpaces(QStringView line)
{
    qsizetype n = 0;
    while (n < line.size() && line[n] == u' ')
        ++n;
    return n;
}

Snippet make(const QString& keyword, const QString& text, const std::optional<QString>& folder = std::nullopt)
{
    return Snippet{QUuid::createUuid(), keyword, text, folder};
}

// Needs a dictionary at the root with an array of dictionaries in it; another shape gives an empty
// list. The group's name becomes the folder of each snippet made.
QList<Snippet> textExpanderFrom(const QVariant& root)
{
    if (root.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap top = root.toMap();
    const QVariant list = top.value(QStringLiteral("snippetsTE2"));
    if (list.typeId() != QMetaType::QVariantList)
        return {};
    // The group name is optional: when it is absent or not a string the folder stays unset and the
    // snippets are still read.
    std::optional<QString> folder;
    const QVariant info = top.value(QStringLiteral("groupInfo"));
    if (info.typeId() == QMetaType::QVariantMap) {
        const QVariant name = info.toMap().value(QStringLiteral("groupName"));
        if (name.typeId() == QMetaType::QString)
            folder = name.toString();
    }
    QList<Snippet> out;
    // A pass of its own, so that one entry of the wrong type rejects the whole list before a
    // snippet is made, wherever that entry stands.
    for (const QVariant& entry : list.toList()) {
        if (entry.typeId() != QMetaType::QVariantMap)
            return {}; // "an array of dictionaries", or nothing
    }
    for (const QVariant& entry : list.toList()) {
        const QVariantMap fields = entry.toMap();
        const QVariant keyword = fields.value(QStringLiteral("abbreviation"));
        const QVariant text = fields.value(QStringLiteral("plainText"));
        // Unlike an entry of the wrong type, a dictionary without a usable keyword or text is only
        // skipped.
        if (keyword.typeId() != QMetaType::QString || text.typeId() != QMetaType::QString
            || keyword.toString().isEmpty() || text.toString().isEmpty())
            continue;
        // The two markers are rewritten into this program's own, so "Dear %|" becomes "Dear
        // {cursor}"; other percent sequences stay as text.
        QString translated = text.toString();
        translated.replace(QStringLiteral("%clipboard"), QStringLiteral("{clipboard}"));
        translated.replace(QStringLiteral("%|"), QStringLiteral("{cursor}"));
        out << make(keyword.toString(), translated, folder);
        // Stops after snippet 10001, one past the limit, which is what readFile tests for.
        if (out.size() > SnippetImport::maxSnippets)
            break;
    }
    return out;
}

} // namespace

QList<Snippet> SnippetImport::textExpander(const QByteArray& bytes, QString* problem)
{
    PropertyList::Problem why = PropertyList::Problem::none;
    const std::optional<QVariant> root = PropertyList::read(bytes, &why);
    if (!root) {
        if (problem)
            *problem = refusal(why);
        return {};
    }
    return textExpanderFrom(*root);
}

// An empty result means there is nothing to tell the user; readFile relies on that to tell a
// refusal from a file that merely held no snippets.
QString SnippetImport::refusal(PropertyList::Problem problem)
{
    switch (problem) {
    case PropertyList::Problem::tooDeep:
        return QStringLiteral("That file nests its lists more than %1 deep, too deep to import snippets from.")
            .arg(PropertyList::maxDepth);
    case PropertyList::Problem::tooLarge:
        return QStringLiteral("That file stands for more than %1 values, too many to import snippets from.")
            .arg(QLocale().toString(PropertyList::maxNodes));
    case PropertyList::Problem::none:
    case PropertyList::Problem::notAPropertyList: return {};
    }
    return {};
}

// Works line by line with one piece of state: the triggers read last wait in pending until the
// next "replace:" line gives them their text. A trigger therefore has to come before its
// replacement.
QList<Snippet> SnippetImport::espanso(const QString& text)
{
    QList<Snippet> out;
    QStringList pending;
    // Makes one snippet for each waiting trigger, all with the same text. The list is cleared even
    // when the value is empty, so that old triggers cannot attach to the next match.
    auto flush = [&](QString value) {
        value.replace(QStringLiteral("{{clipboard}}"), QStringLiteral("{clipboard}"));
        value.replace(QStringLiteral("$|$"), QStringLiteral("{cursor}"));
        for (const QString& trigger : std::as_const(pending)) {
            if (!trigger.isEmpty() && !value.isEmpty() && out.size() <= maxSnippets)
                out << make(trigger, value);
        }
        pending.clear();
    };
    QStringList lines = text.split(u'\n');
    // Files saved with CR LF line ends read like the rest.
    for (QString& line : lines) {
        if (line.endsWith(u'\r'))
            line.chop(1);
    }
    for (qsizetype i = 0; i < lines.size() && out.size() <= maxSnippets; ++i) {
        const QString& raw = lines[i];
        // Keys are looked for in the trimmed line, while raw keeps the indentation that a block's
        // extent is measured against.
        QString line = trimBlanks(raw);
        if (line.startsWith(QStringLiteral("- ")))
            line.remove(0, 2);
        // The colon is part of the test, so a "triggers:" line does not match here and reaches its
        // own branch.
        if (line.startsWith(QStringLiteral("trigger:"))) {
            pending = {unquote(QStringView(line).sliced(8))};
        } else if (line.startsWith(QStringLiteral("triggers:"))) {
            const QString rest = trimBlanks(QStringView(line).sliced(9));
            pending.clear();
            // An inline list: the brackets are cut off and each piece is unquoted, so [":a", ":b"]
            // gives :a and :b.
            if (rest.startsWith(u'[')) {
                const QString inside = rest.mid(1, rest.size() - 2);
                for (const QString& piece : inside.split(u','))
                    pending << unquote(piece);
            }
        } else if (line.startsWith(QStringLiteral("replace:"))) {
            const QString rest = trimBlanks(QStringView(line).sliced(8));
            // Whatever is not a bare block indicator is an inline value, complete on this line.
            if (rest != u"|" && rest != u">" && rest != u"|-" && rest != u">-") {
                flush(unquote(rest).replace(QStringLiteral("\\n"), QStringLiteral("\n")));
                continue;
            }
            // The block runs over the lines indented deeper than this one, together with blank
            // lines, which may have no indentation of their own.
            const qsizetype indent = leadingSpaces(raw);
            qsizetype end = i + 1;
            while (end < lines.size() && (trimBlanks(lines[end]).isEmpty() || leadingSpaces(lines[end]) > indent))
                ++end;
            // The first line with content sets how much indentation belongs to the file and not to
            // the text. With blockIndent 6, a line indented by 8 keeps 2 spaces.
            qsizetype blockIndent = 0;
            for (qsizetype j = i + 1; j < end; ++j) {
                if (!trimBlanks(lines[j]).isEmpty()) {
                    blockIndent = leadingSpaces(lines[j]);
                    break;
                }
            }
            QStringList block;
            // The smaller of the two counts is cut, so a line indented less than the first loses
            // spaces but no text.
            for (qsizetype j = i + 1; j < end; ++j)
                block << lines[j].mid(std::min(blockIndent, leadingSpaces(lines[j])));
            flush(trimLineBreaks(block.join(u'\n')));
            // Resumes after the block, since the loop adds one. Otherwise a line of the text that
            // starts with "trigger:" would be read as a key.
            i = end - 1;
        }
    }
    return out;
}

// A small state machine over characters: commas and tabs both end a cell, and within quotes a
// doubled quote stands for one. The row a,"x, ""y""" gives the cells a and x, "y".
QList<Snippet> SnippetImport::csv(const QString& text)
{
    QList<QStringList> rows;
    QStringList row;
    QString field;
    bool quoting = false;
    // Entries n and n + 1 enclose character n, so there is one boundary more than characters.
    // Going by character makes CR LF a single line end instead of two, which would add an empty
    // row.
    const std::vector<qsizetype> at = Graphemes::boundaries(text);
    const qsizetype characters = qsizetype(at.size()) - 1;
    auto character = [&](qsizetype n) { return QStringView(text).sliced(at[n], at[n + 1] - at[n]); };
    // Allows one row more than the other readers, to make up for a heading row that is removed
    // below.
    for (qsizetype n = 0; n < characters && rows.size() <= maxSnippets + 1; ++n) {
        const QStringView c = character(n);
        if (quoting) {
            if (c == u"\"") {
                if (n + 1 < characters && character(n + 1) == u"\"") {
                    field += u'"';
                    ++n;
                } else {
                    quoting = false;
                }
            } else {
                field += c;
            }
        } else if (c == u"\"") {
            quoting = true;
        } else if (c == u"," || c == u"\t") {
            row << field;
            field.clear();
        } else if (c == u"\n" || c == u"\r" || c == u"\r\n") {
            row << field;
            field.clear();
            rows << row;
            row.clear();
        } else {
            field += c;
        }
    }
    // Takes in a last row that has no line end. After a final line end both are empty and no row
    // is added.
    if (!field.isEmpty() || !row.isEmpty()) {
        row << field;
        rows << row;
    }
    QList<Snippet> out;
    for (const QStringList& cells : std::as_const(rows)) {
        if (cells.size() < 2)
            continue;
        const QString keyword = trimBlanks(cells[0]);
        // Only the keyword is trimmed; blanks around the text are part of the snippet.
        if (keyword.isEmpty() || cells[1].isEmpty())
            continue;
        std::optional<QString> folder;
        if (cells.size() >= 3 && !cells[2].isEmpty())
            folder = cells[2];
        out << make(keyword, cells[1], folder);
    }
    // Tests the first snippet made, not the first row, so a heading is still found below rows with
    // fewer than two cells.
    if (!out.isEmpty()) {
        const QString first = out.first().keyword.toLower();
        if (first == u"keyword" || first == u"abbreviation" || first == u"trigger" || first == u"shortcut")
            out.removeFirst();
    }
    return out;
}

// A known extension decides without a look at the content. Otherwise a property list is tried
// first, because it is the one format that can be recognised by parsing; the rest is told apart as
// text.
QList<Snippet> SnippetImport::parse(const QByteArray& bytes, const QString& fileName, QString* problem)
{
    const qsizetype dot = fileName.lastIndexOf(u'.');
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    if (extension == u"textexpander")
        return textExpander(bytes, problem);
    if (extension == u"yml" || extension == u"yaml")
        return espanso(QString::fromUtf8(bytes));
    if (extension == u"csv" || extension == u"tsv" || extension == u"txt")
        return csv(QString::fromUtf8(bytes));
    PropertyList::Problem why = PropertyList::Problem::none;
    const std::optional<QVariant> list = PropertyList::read(bytes, &why);
    // Once the root is a dictionary its result is final, even when it holds no snippets.
    if (list && list->typeId() == QMetaType::QVariantMap)
        return textExpanderFrom(*list);
    // A property list past the bounds is no table or match file either.
    if (why == PropertyList::Problem::tooDeep || why == PropertyList::Problem::tooLarge) {
        if (problem)
            *problem = refusal(why);
        return {};
    }
    const QString text = QString::fromUtf8(bytes);
    if (text.contains(QStringLiteral("trigger")))
        return espanso(text);
    return csv(text);
}

// Gives either snippets or an error, but both can be empty: a readable file in which nothing was
// recognised is not an error here.
SnippetImport::FileResult SnippetImport::readFile(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return {{}, QStringLiteral("That file could not be read.")};
    // The one extra byte shows that the file is too large without reading all of it: 10485760
    // bytes pass, one more does not.
    const QByteArray bytes = file.read(maxFileBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return {{}, QStringLiteral("That file could not be read.")};
    if (bytes.size() > maxFileBytes)
        return {{}, QStringLiteral("That file is larger than 10 MB, too large to import snippets from.")};
    QString problem;
    QList<Snippet> snippets = parse(bytes, QFileInfo(path).fileName(), &problem);
    if (snippets.isEmpty() && !problem.isEmpty())
        return {{}, problem};
    if (snippets.size() > maxSnippets)
        return {{},
                QStringLiteral("That file holds more than %1 snippets, more than can be imported at once.")
                    .arg(QLocale().toString(maxSnippets))};
    return {std::move(snippets), {}};
}

} // namespace larkspan
