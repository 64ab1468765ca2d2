/*
 * Tests the reading of tables from CSV, TSV, Markdown or HTML text and the writing of rows as
 * Markdown, HTML and CSV. parse() picks the format itself and returns the rows with it, or
 * std::nullopt if the text is no regular table of at least two rows and two columns, or is too
 * large. The last test joins both halves by feeding each writer's output back to parse().
 */
#include "tools/TableConverter.h"
#include "common/Utf8.h"

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::TableConverter;

namespace {
// Gives the nested brace lists in the tables below a definite type, so that each row can be
// written as a plain list of literals.
Rows rows(std::initializer_list<QStringList> list)
{
    return Rows(list);
}
} // namespace

TEST(TableConverterTest, ChoosesFormatAndValidates)
{
    struct Case {
        const char* text;
        std::optional<Table> expected;
    };
    // Rows of unequal width and a blank line between rows are refused. Inside CSV quotes a line
    // break belongs to the cell and a doubled quote stands for one; a quote in the middle of an
    // unquoted cell is an ordinary character. In Markdown the lines of dashes and colons are
    // dropped wherever they stand, and a backslash is removed only before a pipe, so x\y keeps its
    // own.
    const Case cases[] = {
        {"a,b", std::nullopt},
        {"a,b\n1,2", Table{rows({{"a", "b"}, {"1", "2"}}), Format::csv}},
        {"a,b\r\n1,2\r\n", Table{rows({{"a", "b"}, {"1", "2"}}), Format::csv}},
        {"\n\na,b\n1,2\n\n", Table{rows({{"a", "b"}, {"1", "2"}}), Format::csv}},
        {"a\tb\n1,2", std::nullopt}, // a tab wins: TSV rows (a, b) and (1,2) are ragged
        {"a\tb\n1\t2", Table{rows({{"a", "b"}, {"1", "2"}}), Format::tsv}},
        {"a,b\n\n1,2", std::nullopt},
        {"a b\nc d", std::nullopt},
        {"a\n1", std::nullopt}, // one cell wide
        {"a,\"x\ny \"\"q\"\"\"\n1,2", Table{rows({{"a", "x\ny \"q\""}, {"1", "2"}}), Format::csv}},
        {"a,\"open\n1,2", std::nullopt},
        {"a,b\"c\n1,2", Table{rows({{"a", "b\"c"}, {"1", "2"}}), Format::csv}},
        {"| A | B |\n|:---|---:|\n| 1 | 2 |\n| -- | : - |", Table{rows({{"A", "B"}, {"1", "2"}}), Format::markdown}},
        {"| a \\| b | c |\n| 1 | 2 |", Table{rows({{"a | b", "c"}, {"1", "2"}}), Format::markdown}},
        {"|a|b|\n|1|2|3|", std::nullopt},
        {"|a|b\n|x\\y|z\\", Table{rows({{"a", "b"}, {"x\\y", "z\\"}}), Format::markdown}},
        {"  | a | b |\n\t| 1 | 2 |", Table{rows({{"a", "b"}, {"1", "2"}}), Format::markdown}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(q(c.text)), c.expected) << c.text;
}

TEST(TableConverterTest, ReadsHTML)
{
    const QString page = q("<p>before</p><TABLE class=x><tr><th>A</th><th>B</th></tr>\n"
                           "<tr><td>1 &amp; 2</td><td>x<br>y</td></tr></table><p>after</p>");
    // The extra parentheses are needed: the preprocessor splits macro arguments at commas inside
    // braces, but not at those inside parentheses.
    EXPECT_EQ(parse(page), (Table{rows({{"A", "B"}, {"1 & 2", "x\ny"}}), Format::html}));

    // No closing tag: read to the end; unclosed cells end at the next cell.
    EXPECT_EQ(parse(q("<table><tr><td>a<td>b<tr><td>1<td>2")), (Table{rows({{"a", "b"}, {"1", "2"}}), Format::html}));
    // Markup of other tags is kept out of the cell text; whitespace collapses; no-break spaces stay.
    EXPECT_EQ(parse(q("<table><tr><td><b>bold</b>   and\t <i>it</i></td><td>a&nbsp;&nbsp;b</td></tr>"
                      "<tr><td>\n  line one  \n  line two </td><td><p>p1</p><p>p2</p></td></tr></table>")),
              (Table{rows({{"bold and it", "a  b"}, {"line one\nline two", "p1\np2"}}), Format::html}));
    EXPECT_EQ(parse(q("<table><td>a</td></table>")), std::nullopt);                    // no rows
    EXPECT_EQ(parse(q("<table><tr><td>a</td><td>b</td></tr></table>")), std::nullopt); // one row

    // 5001 rows of 14 characters plus the opening tag make 70021 characters, well below the length
    // limit tested further down, so it is the number of rows that causes the refusal.
    QString big = QStringLiteral("<table>");
    for (int i = 0; i < 5001; ++i)
        big += QStringLiteral("<tr><td>a<td>b");
    EXPECT_EQ(parse(big), std::nullopt);
    QString fits = QStringLiteral("<table>");
    for (int i = 0; i < 5000; ++i)
        fits += QStringLiteral("<tr><td>a<td>b");
    EXPECT_TRUE(parse(fits).has_value());

    QString tooLong = q("<table><tr><td>a</td><td>b</td></tr><tr><td>1</td><td>2</td></tr></table>");
    // Pads the text to 100001 characters, one too many. The blanks stand after the closing tag and
    // still count, so the length is checked before any trimming; with one blank less the table is
    // read.
    tooLong += QString(100001 - tooLong.size(), u' ');
    EXPECT_EQ(parse(tooLong), std::nullopt);
    tooLong.chop(1);
    EXPECT_TRUE(parse(tooLong).has_value());
}

TEST(TableConverterTest, LineLimit)
{
    // 5000 lines of "a,b" take only 19999 characters, so here too the line count is the limit that
    // is reached.
    QStringList lines;
    for (int i = 0; i < 5000; ++i)
        lines.append(QStringLiteral("a,b"));
    EXPECT_TRUE(parse(lines.join(u'\n')).has_value());
    lines.append(QStringLiteral("a,b"));
    EXPECT_EQ(parse(lines.join(u'\n')), std::nullopt);
}

TEST(TableConverterTest, DecodesEntities)
{
    // An entity that can't be decoded stays as written, so no text is lost. D800 is half of a
    // surrogate pair and no character, and 1114112 is 0x110000, one past the last code point
    // 0x10FFFF, which is still decoded. Unknown names such as copy are left alone as well.
    const std::pair<const char*, const char*> cases[] = {
        {"&#x41;&#65;&#X41;", "AAA"},
        {"&AMP;", "&"},
        {"&lt;b&gt; &quot;q&quot; &apos;&#39;", "<b> \"q\" ''"},
        {"a&nbsp;b", "a\u00a0b"},
        {"&#xD800;", "&#xD800;"},
        {"&#1114112;", "&#1114112;"},
        {"&#x10FFFF;", "\U0010FFFF"},
        {"&copy;", "&copy;"},
        {"&averyverylongname; x", "&averyverylongname; x"},
        {"fish & chips", "fish & chips"},
        {"&#xZZ;", "&#xZZ;"},
        {"&#-5;", "&#-5;"},
        {"plain", "plain"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(decodeEntities(q(in)).toStdString(), out) << in;
}

TEST(TableConverterTest, Writes)
{
    EXPECT_EQ(markdown(rows({{"A", "B"}, {"1", "2"}})), q("| A | B |\n| --- | --- |\n| 1 | 2 |"));
    // A pipe is escaped because it would otherwise start a new cell. A line break becomes a blank,
    // as a Markdown row has to fit on one line; this is the one change here that parse() can't
    // undo.
    EXPECT_EQ(markdown(rows({{"a|b", "x\ny"}, {"1", "2"}})), q("| a\\|b | x y |\n| --- | --- |\n| 1 | 2 |"));
    EXPECT_EQ(markdown({}), QString());
    EXPECT_EQ(html(rows({{"A", "B"}, {"1", "2"}})),
              q("<table>\n  <tr><th>A</th><th>B</th></tr>\n  <tr><td>1</td><td>2</td></tr>\n</table>"));
    // The ampersand has to be escaped too. A cell that literally holds &lt; would otherwise come
    // back from parse() as a less-than sign.
    EXPECT_EQ(
        html(rows({{"<b>", "&lt;"}, {"a\nb", "x"}})),
        q("<table>\n  <tr><th>&lt;b&gt;</th><th>&amp;lt;</th></tr>\n  <tr><td>a<br>b</td><td>x</td></tr>\n</table>"));
    EXPECT_EQ(html({}), QString());
    // Only cells with a comma, a quote or a line break are quoted. An empty cell is written as
    // nothing between its commas.
    EXPECT_EQ(csv(rows({{"plain", "a,b", "say \"hi\""}, {"line\nbreak", "", "x"}})),
              q("plain,\"a,b\",\"say \"\"hi\"\"\"\n\"line\nbreak\",,x"));
}

TEST(TableConverterTest, RoundTripsThroughWriters)
{
    // The cells hold a comma and quotes, which the CSV writer has to protect, but no line break,
    // since that would come back from Markdown as a blank and the rows would differ.
    const Rows original = rows({{"Name", "Note"}, {"Ann", "likes, commas"}, {"Bob", "a \"quote\""}});
    const auto fromCsv = parse(csv(original));
    ASSERT_TRUE(fromCsv);
    EXPECT_EQ(fromCsv->rows, original);
    const auto fromHtml = parse(html(original));
    ASSERT_TRUE(fromHtml);
    EXPECT_EQ(fromHtml->rows, original);
    const auto fromMarkdown = parse(markdown(original));
    ASSERT_TRUE(fromMarkdown);
    EXPECT_EQ(fromMarkdown->rows, original);
}
