/*
 * Reads a table from HTML, Markdown, tab-separated or comma-separated text into rows of cells, and
 * writes such rows out as Markdown, HTML or CSV. parse() chooses one reader by the look of the
 * text and does not try another when that one gives up. Each reader hands its rows to valid(),
 * which accepts only rectangular tables. HTML passes through the same tag scanner at three levels:
 * rows, then the cells of a row, then the text of a cell.
 */
#include "tools/TableConverter.h"

#include "tools/ToolText.h"

#include <unicode/uchar.h>

namespace larkspan::TableConverter {

namespace {

// Compared with QString::size(), so these are UTF-16 units and a character outside the basic plane
// counts as two.
constexpr qsizetype kMaxCharacters = 100000;
// Limits the lines of plain text and, in readHTML(), the rows that have cells.
constexpr qsizetype kMaxLines = 5000;

// Line breaks are characters: CR LF counts once.
bool isBreakAt(const QString& s, qsizetype i)
{
    // Looks at one UTF-16 unit, so CR and LF each test as a break; delimited() joins the pair
    // itself. The index must be inside the string.
    return ToolText::isLineBreak(s[i].unicode());
}

// White space here is the tab and the space separators (Zs, which includes U+00A0); not line breaks.
QString trimSpaces(QStringView s)
{
    return ToolText::trimmedBlanks(s);
}

// The last gate for all readers: at least two rows and two columns, with every row as wide as the
// first. Rows of 3, 3 and 2 cells are refused as a whole, not padded.
std::optional<Table> valid(Rows rows, Format format)
{
    // The row count is tested first because front() needs at least one row.
    if (rows.size() < 2 || rows.front().size() < 2)
        return std::nullopt;
    const qsizetype width = rows.front().size();
    for (const QStringList& row : rows)
        if (row.size() != width)
            return std::nullopt;
    return Table{std::move(rows), format};
}

// A forward scanner over markup: text runs and tags.
struct Tag {
    bool closing = false;
    QString name; // lower-case letters; may be empty
    QString rest; // everything after the name up to '>'
    // False when the markup ended before '>'; split() then writes the tag back without one.
    bool hasEnd = false;
};

// Reads a tag starting at s[i] == '<'; returns the index after it.
qsizetype readTag(const QString& s, qsizetype i, Tag& tag)
{
    ++i; // '<'
    if (i < s.size() && s[i] == u'/') {
        tag.closing = true;
        ++i;
    }
    // Only ASCII letters belong to the name, so "<h1 x>" gives the name "h" and the rest "1 x".
    // Name and rest put together still restore the tag.
    while (i < s.size() && s[i].isLetter() && s[i].unicode() < 128) {
        tag.name += s[i].toLower();
        ++i;
    }
    const qsizetype close = s.indexOf(u'>', i);
    // An unfinished tag takes all the remaining text, and returning the size ends the scan.
    if (close < 0) {
        tag.rest = s.mid(i);
        return s.size();
    }
    tag.rest = s.mid(i, close - i);
    tag.hasEnd = true;
    return close + 1;
}

// Calls onText for every run of text and onTag for every tag, left to right.
template <typename OnText, typename OnTag> void scanMarkup(const QString& markup, OnText onText, OnTag onTag)
{
    // Text runs may be empty, as between two adjacent tags. They are views into `markup`, so a
    // callback has to copy what it wants to keep. readTag() returns an index beyond the '<', so
    // each round moves forward.
    qsizetype i = 0;
    while (i < markup.size()) {
        const qsizetype lt = markup.indexOf(u'<', i);
        if (lt < 0) {
            onText(QStringView(markup).mid(i));
            return;
        }
        onText(QStringView(markup).mid(i, lt - i));
        Tag tag;
        i = readTag(markup, lt, tag);
        onTag(tag);
    }
}

// Returns the inner markup of each element named in `byTag`, in order. "x<td>a<td><b>b</b></td>y"
// gives "a" and "<b>b</b>": the second opening tag ends the first cell, and "x" and "y" are lost
// because no element is open around them.
QStringList split(const QString& markup, const QStringList& byTag)
{
    QStringList fragments;
    QString buffer;
    bool open = false;
    scanMarkup(
        markup, [&](QStringView text) { buffer += text; },
        [&](const Tag& tag) {
            if (byTag.contains(tag.name)) {
                // A closing tag ends the open element; an opening one ends it too and opens its own.
                if (open)
                    fragments.append(buffer);
                // This also throws away text collected between elements, such as the indentation
                // between two cells.
                buffer.clear();
                open = !tag.closing;
                return;
            }
            // Other tags are put back into the fragment, since the next pass needs them: cells
            // when splitting rows, line breaks when reading a cell.
            if (open)
                buffer += u'<' + QString(tag.closing ? QStringLiteral("/") : QString()) + tag.name + tag.rest
                          + (tag.hasEnd ? QStringLiteral(">") : QString());
        });
    // An element that was never closed still counts, with everything up to the end of the markup.
    if (open)
        fragments.append(buffer);
    return fragments;
}

// Turns a cell's markup into plain text: tags become line breaks or vanish, runs of white space
// shrink to one space, and blank lines are dropped. Entities are decoded only after the tags are
// gone, so "&lt;b&gt;" ends up as the text "<b>" and is not taken for a tag.
QString cellText(const QString& fragment)
{
    static const QStringList breakingEnds = {QStringLiteral("p"), QStringLiteral("div"), QStringLiteral("li"),
                                             QStringLiteral("tr")};
    QString raw;
    scanMarkup(
        fragment, [&](QStringView text) { raw += text; },
        [&](const Tag& tag) {
            // For block elements only the closing tag breaks the line, so "<p>a</p><p>b</p>" gives
            // two lines.
            if (tag.name == u"br" || (tag.closing && breakingEnds.contains(tag.name)))
                raw += u'\n';
        });
    QStringList kept;
    for (const QString& line : raw.split(u'\n')) {
        // Decoding after the split means a line feed written as "&#10;" is treated as white space
        // and becomes a space, not a new line.
        const QString decoded = decodeEntities(line);
        QStringList pieces;
        QString piece;
        for (QChar c : decoded) {
            const char16_t u = c.unicode();
            // ICU counts U+00A0 as white space, so it is excluded by hand to survive the
            // collapsing.
            if (u != 0xA0 && (u_isUWhiteSpace(u) || u == u'\t')) {
                if (!piece.isEmpty())
                    pieces.append(piece);
                piece.clear();
            } else {
                piece += c;
            }
        }
        if (!piece.isEmpty())
            pieces.append(piece);
        QString joined = pieces.join(u' ');
        // Only now do no-break spaces become ordinary ones: "a&nbsp;&nbsp;b" keeps two spaces,
        // while two plain spaces have already shrunk to one. Trimming follows so that those at the
        // ends go as well.
        joined.replace(QChar(0xA0), u' ');
        joined = trimSpaces(joined);
        if (!joined.isEmpty())
            kept.append(joined);
    }
    return kept.join(u'\n');
}

// Reads the first table only. When its closing tag is missing, everything to the end of the text
// is taken as its body.
std::optional<Table> readHTML(const QString& text)
{
    const qsizetype start = text.indexOf(QStringLiteral("<table"), 0, Qt::CaseInsensitive);
    if (start < 0)
        return std::nullopt;
    // Skips the six characters of "<table". The rest of the opening tag stays in the body, but
    // split() drops it because no row is open yet.
    const qsizetype bodyStart = start + 6;
    const qsizetype end = text.indexOf(QStringLiteral("</table"), bodyStart, Qt::CaseInsensitive);
    const QString body = end < 0 ? text.mid(bodyStart) : text.mid(bodyStart, end - bodyStart);
    if (!body.contains(QStringLiteral("<tr"), Qt::CaseInsensitive))
        return std::nullopt;
    Rows rows;
    for (const QString& rowFragment : split(body, {QStringLiteral("tr")})) {
        QStringList cells;
        for (const QString& cell : split(rowFragment, {QStringLiteral("td"), QStringLiteral("th")}))
            cells.append(cellText(cell));
        // A row without cells is passed over, as it would fail the width test and sink the whole
        // table.
        if (cells.isEmpty())
            continue;
        rows.push_back(cells);
        // Too many rows refuse the table; it is never cut short.
        if (qsizetype(rows.size()) > kMaxLines)
            return std::nullopt;
    }
    return valid(std::move(rows), Format::html);
}

// Splits each line at its unescaped pipes and leaves out the rule lines. A rule line is not
// required, so lines with pipes alone can form a table.
std::optional<Table> readMarkdown(const QStringList& lines)
{
    Rows rows;
    for (const QString& rawLine : lines) {
        QString line = trimSpaces(rawLine);
        if (!line.startsWith(u'|'))
            return std::nullopt;
        line.remove(0, 1);
        // The outer pipes are borders, not separators: "| a | b |" must give two cells. A final
        // escaped pipe is cell text and stays.
        if (line.endsWith(u'|') && !line.endsWith(QStringLiteral("\\|")))
            line.chop(1);
        QStringList cells;
        QString cell;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            // An escaped pipe becomes a plain one; any other pair is kept with its backslash. Both
            // characters are consumed together, so in `a\\|b` the second backslash does not escape
            // the pipe and the cell ends there.
            if (c == u'\\' && i + 1 < line.size()) {
                if (line[i + 1] == u'|')
                    cell += u'|';
                else {
                    cell += c;
                    cell += line[i + 1];
                }
                ++i;
            } else if (c == u'|') {
                cells.append(trimSpaces(cell));
                cell.clear();
            } else {
                cell += c;
            }
        }
        // The last cell has no pipe after it, so it is added here.
        cells.append(trimSpaces(cell));
        // A rule line has at least one dash in each cell and otherwise only colons and spaces,
        // like "| --- | :-: |". Such lines are skipped wherever they stand. One empty cell is
        // enough to make the line data.
        bool separator = true;
        for (const QString& c : cells) {
            bool dash = false;
            bool onlyRule = !c.isEmpty();
            for (QChar ch : c) {
                if (ch == u'-')
                    dash = true;
                else if (ch != u':' && ch != u' ')
                    onlyRule = false;
            }
            if (!onlyRule || !dash) {
                separator = false;
                break;
            }
        }
        if (separator)
            continue;
        rows.push_back(cells);
    }
    return valid(std::move(rows), Format::markdown);
}

// Walks the text once, with `quoted` telling whether separators and line breaks are data. The line
// `"a""b",c` gives the fields `a"b` and `c`. A blank line between rows becomes a row with a single
// field, which makes valid() refuse the table.
std::optional<Table> delimited(const QString& text, QChar separator, Format format)
{
    Rows rows;
    QStringList row;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            if (c == u'"') {
                // A doubled quote inside quotes stands for one quote character; a single one ends
                // the quoted part.
                if (i + 1 < text.size() && text[i + 1] == u'"') {
                    field += u'"';
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
            continue;
        }
        // A quote opens a quoted part only at the start of a field, so `5" pipe` keeps its quote
        // as text.
        if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else if (c == separator) {
            row.append(field);
            field.clear();
        } else if (isBreakAt(text, i)) {
            // CR LF is one break; without this step the LF would add a row of its own.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            row.append(field);
            field.clear();
            rows.push_back(row);
            row.clear();
        } else {
            field += c;
        }
    }
    // The text ended inside quotes, so the row borders cannot be relied on.
    if (quoted)
        return std::nullopt;
    // The last row has no break after it. This relies on parse() having trimmed trailing breaks:
    // one left over would add a one-field row here and fail the width test.
    row.append(field);
    rows.push_back(row);
    return valid(std::move(rows), format);
}

// Removes line breaks only. Tabs at the ends must stay, because a leading or trailing tab marks an
// empty cell.
QString trimLineBreaks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBreakAt(text, start))
        ++start;
    while (end > start && isBreakAt(text, end - 1))
        --end;
    return text.mid(start, end - start);
}

// The ampersand goes first, or the ones in "&lt;" would be escaped again. Line breaks go last, or
// the angle brackets of "<br>" would be escaped.
QString escapeHTML(QString cell)
{
    cell.replace(u'&', QStringLiteral("&amp;"));
    cell.replace(u'<', QStringLiteral("&lt;"));
    cell.replace(u'>', QStringLiteral("&gt;"));
    cell.replace(u'\n', QStringLiteral("<br>"));
    return cell;
}

} // namespace

std::optional<Table> parse(const QString& text)
{
    if (text.size() > kMaxCharacters)
        return std::nullopt;
    // Tested before the line-break check because an HTML table may stand on a single line. Once
    // the tag is seen, the text is read as HTML or not at all.
    if (text.contains(QStringLiteral("<table"), Qt::CaseInsensitive))
        return readHTML(text);
    if (!ToolText::containsLineBreak(text))
        return std::nullopt;
    const QString trimmed = trimLineBreaks(text);
    const QStringList lines = ToolText::lines(trimmed);
    // These are physical lines, so breaks inside quoted fields count towards the limit too.
    if (lines.size() < 2 || lines.size() > kMaxLines)
        return std::nullopt;
    // One line without a leading pipe is enough to rule out Markdown.
    bool allPipes = true;
    for (const QString& line : lines) {
        if (!trimSpaces(line).startsWith(u'|')) {
            allPipes = false;
            break;
        }
    }
    if (allPipes)
        return readMarkdown(lines);
    // Tabs go before commas, since commas are common inside cells: "a, b", a tab and "c" are two
    // cells, not three.
    if (trimmed.contains(u'\t'))
        return delimited(trimmed, u'\t', Format::tsv);
    if (trimmed.contains(u','))
        return delimited(trimmed, u',', Format::csv);
    return std::nullopt;
}

// The first row becomes the header and sets the width of the rule line, so all rows should be
// equally long.
QString markdown(const Rows& rows)
{
    if (rows.empty())
        return {};
    auto line = [](const QStringList& row) {
        QStringList cells;
        for (QString cell : row) {
            // Escaping lets readMarkdown() tell a pipe in a cell from a border. A row must stay on
            // one line, so line breaks in a cell become spaces and are not recovered on reading.
            cell.replace(u'|', QStringLiteral("\\|"));
            cell.replace(u'\n', u' ');
            cells.append(cell);
        }
        return QStringLiteral("| ") + cells.join(QStringLiteral(" | ")) + QStringLiteral(" |");
    };
    QStringList out;
    out.append(line(rows.front()));
    QStringList rule;
    for (qsizetype i = 0; i < rows.front().size(); ++i)
        rule.append(QStringLiteral("---"));
    out.append(QStringLiteral("| ") + rule.join(QStringLiteral(" | ")) + QStringLiteral(" |"));
    for (size_t r = 1; r < rows.size(); ++r)
        out.append(line(rows[r]));
    return out.join(u'\n');
}

// The first row is written with header cells and the others with data cells; no rows give an empty
// string.
QString html(const Rows& rows)
{
    if (rows.empty())
        return {};
    QStringList out{QStringLiteral("<table>")};
    for (size_t r = 0; r < rows.size(); ++r) {
        const QString element = r == 0 ? QStringLiteral("th") : QStringLiteral("td");
        QString line = QStringLiteral("  <tr>");
        for (const QString& cell : rows[r])
            line += u'<' + element + u'>' + escapeHTML(cell) + QStringLiteral("</") + element + u'>';
        line += QStringLiteral("</tr>");
        out.append(line);
    }
    out.append(QStringLiteral("</table>"));
    return out.join(u'\n');
}

// Quotes a cell only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// `a"b,c` becomes `"a""b,c"`. Line breaks stay inside the quotes, where delimited() reads them as
// data.
QString csv(const Rows& rows)
{
    QStringList lines;
    for (const QStringList& row : rows) {
        QStringList cells;
        for (const QString& cell : row) {
            const bool quote = cell.contains(u',') || cell.contains(u'"') || ToolText::containsLineBreak(cell);
            if (quote) {
                QString c = cell;
                c.replace(u'"', QStringLiteral("\"\""));
                cells.append(u'"' + c + u'"');
            } else {
                cells.append(cell);
            }
        }
        lines.append(cells.join(u','));
    }
    return lines.join(u'\n');
}

// Decodes in one pass and never looks at its own output again, so "&amp;lt;" gives "&lt;" and not
// "<". Anything not recognised is copied as it stands.
QString decodeEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype amp = text.indexOf(u'&', i);
        if (amp < 0) {
            out += QStringView(text).mid(i);
            break;
        }
        out += QStringView(text).mid(i, amp - i);
        const qsizetype semi = text.indexOf(u';', amp + 1);
        // With no semicolon left, no further reference can be complete, so the rest is copied.
        if (semi < 0) {
            out += QStringView(text).mid(amp);
            break;
        }
        const QString name = text.mid(amp + 1, semi - amp - 1);
        i = semi + 1;
        const QString whole = u'&' + name + u';';
        // A name this long is taken for ordinary text between an ampersand and some later
        // semicolon.
        if (name.size() > 10) {
            out += whole;
            continue;
        }
        // Names match in any letter case, so "&AMP;" and "&amp;" are the same.
        const QString lower = name.toLower();
        if (lower == QStringLiteral("amp"))
            out += u'&';
        else if (lower == QStringLiteral("lt"))
            out += u'<';
        else if (lower == QStringLiteral("gt"))
            out += u'>';
        else if (lower == QStringLiteral("quot"))
            out += u'"';
        else if (lower == QStringLiteral("apos") || lower == QStringLiteral("#39"))
            out += u'\'';
        else if (lower == QStringLiteral("nbsp"))
            out += QChar(0xA0);
        else {
            std::optional<uint> scalar;
            auto readNumber = [](QStringView digits, int base) -> std::optional<uint> {
                // Eight digits fit into 32 bits in either base, so the number cannot overflow.
                if (digits.isEmpty() || digits.size() > 8)
                    return std::nullopt;
                bool ok = false;
                const uint v = digits.toUInt(&ok, base);
                if (!ok)
                    return std::nullopt;
                for (QChar c : digits) // toUInt accepts signs and blanks; the reference may not
                    if (!(c.isDigit() || (base == 16 && QStringView(QStringLiteral("abcdefABCDEF")).contains(c)))
                        || c.unicode() > 127)
                        return std::nullopt;
                return v;
            };
            // "#x41" is read in base 16 and "#65" in base 10; both give 65, the letter A.
            if (name.startsWith(QStringLiteral("#x")) || name.startsWith(QStringLiteral("#X")))
                scalar = readNumber(QStringView(name).mid(2), 16);
            if (!scalar && name.startsWith(u'#'))
                scalar = readNumber(QStringView(name).mid(1), 10);
            // Values above U+10FFFF and surrogates are not characters, so "&#xD800;" stays as
            // written.
            if (scalar && *scalar <= 0x10FFFF && !(*scalar >= 0xD800 && *scalar <= 0xDFFF)) {
                const char32_t c = *scalar;
                out += QString::fromUcs4(&c, 1);
            } else {
                out += whole;
            }
        }
    }
    return out;
}

} // namespace larkspan::TableConverter
