/*
 * Checks how snippets are read from TextExpander property lists, Espanso YAML and tables with
 * commas or tabs, and checks the property list reader beneath the first of these. Binary lists are
 * built with BinaryPlist or, where a trailer has to declare something other than what the bytes
 * hold, byte by byte. Calls to a single format's reader check its rules; parse() also has to pick
 * the format from the name and content, and readFile() adds the limits and the message for the
 * user. Imported snippets are mostly compared as lines of text made by summary().
 */
#include "snippets/SnippetImport.h"

#include "snippets/PropertyList.h"

#include "BinaryPlist.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace larkspan;
using namespace Qt::StringLiterals;

namespace {

// keyword | text | folder ("-" for none), one snippet per element.
QStringList summary(const QList<Snippet>& snippets)
{
    // The ids are left out, since the sources here name none that a test could expect.
    QStringList out;
    for (const Snippet& s : snippets)
        out << s.keyword + u" | "_s + s.text + u" | "_s + s.folder.value_or(u"-"_s);
    return out;
}

const QByteArray textExpanderXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>groupInfo</key><dict><key>groupName</key><string>Work</string></dict>
  <key>snippetsTE2</key>
  <array>
    <dict><key>abbreviation</key><string>;sig</string><key>plainText</key><string>Best, %|Me %clipboard</string></dict>
    <dict><key>abbreviation</key><string>;empty</string><key>plainText</key><string></string></dict>
    <dict><key>abbreviation</key><string> ;sp</string><key>plainText</key><string>spaced</string></dict>
    <dict><key>plainText</key><string>no keyword</string></dict>
  </array>
</dict>
</plist>
)";

// Four entries give two snippets: the one with empty text and the one without a keyword drop out.
// "%|" and "%clipboard" become {cursor} and {clipboard}, and the group name becomes the folder.
// The leading space of " ;sp" stays, whereas a table has its keywords trimmed.
const QStringList textExpanderExpected = {u";sig | Best, {cursor}Me {clipboard} | Work"_s, u" ;sp | spaced | Work"_s};

QByteArray binaryOf(const QByteArray& xml)
{
    // The binary form is made from what the XML reader returns, so a fault in reading XML shows up
    // in the binary checks too. If the XML cannot be read, an invalid QVariant is passed on
    // instead of dereferencing an empty optional.
    const std::optional<QVariant> tree = PropertyList::read(xml);
    larkspan::test::BinaryPlist plist;
    return plist.bytes(plist.tree(tree.value_or(QVariant())));
}

} // namespace

TEST(SnippetImport, TextExpanderInEveryPropertyListForm)
{
    const QByteArray openStep = R"(// an old export
{
  groupInfo = { groupName = Work; };
  snippetsTE2 = (
    { abbreviation = ";sig"; plainText = "Best, %|Me %clipboard"; },
    { abbreviation = ";empty"; plainText = ""; },
    { abbreviation = " ;sp"; plainText = spaced; },
    { plainText = "no keyword"; }
  );
})";
    for (const QByteArray& bytes : {textExpanderXml, binaryOf(textExpanderXml), openStep}) {
        // Eight bytes are enough to tell the three forms apart in a failure: "<?xml ve",
        // "bplist00" and "// an ol".
        SCOPED_TRACE(bytes.left(8).toStdString());
        EXPECT_EQ(summary(SnippetImport::parse(bytes, u"Work.textexpander"_s)), textExpanderExpected);
        // Recognised by its content under any other name.
        EXPECT_EQ(summary(SnippetImport::parse(bytes, u"export"_s)), textExpanderExpected);
    }
}

TEST(SnippetImport, TextExpanderOddShapesGiveNothing)
{
    // These go straight to the TextExpander reader, so an empty result does not depend on which
    // format parse() would pick. They cover a wrong type at each level, lists cut short, empty
    // input, and an entry with a keyword but no text.
    for (const char* bytes :
         {"{ snippetsTE2 = \"no list\"; }", "{ snippetsTE2 = ( a, b ); }", "( 1, 2 )", "{ unterminated = (",
          "<plist><dict><key>snippetsTE2</key><array><dict>", "", "{ snippetsTE2 = ( { abbreviation = k; } ); }"})
        EXPECT_TRUE(SnippetImport::textExpander(bytes).isEmpty()) << bytes;
    // No group name: no folder.
    EXPECT_EQ(summary(SnippetImport::textExpander(R"({ snippetsTE2 = ({ abbreviation = k; plainText = t; }); })")),
              QStringList({u"k | t | -"_s}));
}

TEST(PropertyList, ABinaryListWhoseDictionaryKeyIsNoStringIsReadSafely)
{
    // A damaged export (found by fuzzing): walking libplist's own tree of it would abort the program.
    const QByteArray damaged(
        "\x62\x70\x6c\x69\x73\x74\x30\x30\xd2\x01\x02\x03\x06\x59\x67\x72\x6f\x75\x70\x49\x6e\x66\x6f\x62\x13\x00\x00"
        "\x00\x00\x00\x00\x00\x6e\x59\x70\x6c\x61\x69\x6e\x54\x65\x78\x74\x52\x3b\x62\x5f\x10\x11\x62\x69\x6e\x61\x72"
        "\x79\x20\x25\x63\x6c\x69\x70\x62\x6f\x61\x72\x64\x08\x0d\x17\x23\x26\x37\x31\x00\x00\x00\x00\x35\x3c\x20\x53"
        "\x56\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x25\x63\x6c\x69\x70\x62\x6f\x61\x72\x64\x08\x0d"
        "\x17\x23\x26\x37\x31\x00\x00\x00\x00\x35\x3c\x20\x53\x56\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00"
        "\x00\x00\x0c\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x6a",
        154);
    (void)PropertyList::read(damaged);
    // What the read above returns is left open, as coming back from it is the point; the import
    // has to find no snippets. The next line makes sure that a sound binary list is still
    // accepted.
    EXPECT_TRUE(SnippetImport::parse(damaged, u"x.textexpander"_s).isEmpty());
    EXPECT_TRUE(PropertyList::read(binaryOf(textExpanderXml)));
}

QByteArray xmlNested(int levels)
{
    // The innermost array is empty, so the value count equals the number of levels: 66 levels are
    // 66 values, far below the limit on values, and only the depth can be refused.
    return "<?xml version=\"1.0\"?><plist version=\"1.0\">" + QByteArray("<array>").repeated(levels)
           + QByteArray("</array>").repeated(levels) + "</plist>";
}

// A binary list that declares `count` objects in a trailer at its end, with `entries` one-byte
// offsets in its table (all at one object when `objects` is 1) and `objects` one-byte objects.
QByteArray declaring(quint64 count, quint64 entries, quint64 objects)
{
    // Bytes per offset, chosen so that the last object's offset, objects + 7, fits. One object
    // needs 1 byte; 100,000 objects end at offset 100,007, which is above 65,535 and takes 3.
    // Three bytes reach 16,777,215, so more objects than that would need another step here.
    const int width = objects + 8 > 0xFFFF ? 3 : objects + 8 > 0xFF ? 2 : 1;
    QByteArray out = "bplist00" + QByteArray(qsizetype(objects), '\0'); // nulls
    const quint64 table = quint64(out.size());
    out.reserve(out.size() + qsizetype(entries) * width + 32);
    for (quint64 i = 0; i < entries; ++i) {
        // Objects start after the 8-byte header. Entries beyond the last object repeat its offset,
        // so with one object the whole table says 8. At least one object is required, because 0 -
        // 1 would wrap round in unsigned arithmetic.
        const quint64 at = 8 + std::min(i, objects - 1);
        // Highest byte first, as the format wants: offset 100,007 with width 3 is written as 01 86
        // A7.
        for (int b = width - 1; b >= 0; --b)
            out += char((at >> (8 * b)) & 0xFF);
    }
    auto bigEndian = [&](quint64 n) {
        for (int b = 7; b >= 0; --b)
            out += char((n >> (8 * b)) & 0xFF);
    };
    // The 32-byte trailer: six bytes left at zero, the width of an offset, the width of an object
    // reference, then the object count, the top object and the position of the table as 8-byte
    // numbers. The count is written as given and not compared with the entries, which lets a case
    // declare more than it holds.
    out += QByteArray(6, '\0');
    out += char(width);
    out += char(1);
    bigEndian(count);
    bigEndian(0);
    bigEndian(table);
    return out;
}

// Property lists that stand for far more than their bytes: shapes that exhausted memory or the
// stack before (a binary list whose arrays refer 14 times to the one below, 24 levels down;
// arrays nested 87,000 deep in binary and 174,000 deep in XML). Each is refused with the bound it
// passed, and the import says so.
TEST(PropertyList, BoundsOfDepthAndValuesHoldInEveryForm)
{
    using larkspan::test::BinaryPlist;
    using Problem = PropertyList::Problem;
    // Each level refers 14 times to the one below, so 24 arrays and one string stand for 14^24
    // leaves, more than 10^27. The size check below keeps the point of the case: the file itself
    // stays tiny.
    BinaryPlist fan;
    int level = fan.string(u"leaf"_s);
    for (int i = 0; i < 24; ++i)
        level = fan.array(QList<int>(14, level));
    const QByteArray fanOut = fan.bytes(level);
    EXPECT_LT(fanOut.size(), 1600);

    // As large as a file to import may be, all but its first bytes a table of offsets.
    const QByteArray manyDeclared = declaring(10'000'000, 10'000'000, 1);
    // The size is 8 + 1 + 10,000,000 + 32 = 10,000,041 bytes. It has to stay within the file
    // limit, or readFile() would refuse it for its size and the bound on values would go untested.
    EXPECT_LE(manyDeclared.size(), SnippetImport::maxFileBytes);

    BinaryPlist loop;
    // The 1 refers forward to the array added next, so this relies on BinaryPlist numbering
    // objects from 0 in the order they are added. That is also why loop.bytes(1) names the outer
    // array as the top object.
    const int inner = loop.array({1}); // holds the array that holds it
    loop.array({inner});

    // Shared uses count: twice an array of n strings is 2 (n + 1) + 1 values.
    auto twice = [](int n) {
        BinaryPlist shared;
        const int item = shared.string(u"x"_s);
        const int list = shared.array(QList<int>(n, item));
        // Three objects are stored whatever n is, so a count of stored objects would not reach the
        // limit. With n = 49,998 each use is 49,999 values, and two uses plus the outer array make
        // 99,999; with n = 49,999 the sum is 100,001.
        return shared.bytes(shared.array({list, list}));
    };
    // Here no object is shared: n integers and their array are n + 1 values, so 99,999 integers
    // land exactly on the limit of 100,000.
    auto flat = [](int n) {
        BinaryPlist plist;
        QList<int> items;
        for (int i = 0; i < n; ++i)
            items.append(plist.integer(quint64(i)));
        return plist.bytes(plist.array(items));
    };

    // Most bounds come as a pair, the last input accepted and the first refused, so changing a
    // limit means changing both. 65 nested arrays pass because the limit of 64 counts the levels
    // below the outermost. The declared count is judged before the offsets: 10,000,000 objects at
    // one byte are tooLarge, while 100,000 at one byte pass the count and fail as
    // notAPropertyList.
    const struct {
        const char* name;
        QByteArray bytes;
        Problem problem;
    } cases[] = {
        {"shared references fanning out", fanOut, Problem::tooLarge},
        {"87,000 nested binary arrays", BinaryPlist::nested(87'000), Problem::tooDeep},
        {"174,000 nested XML arrays", xmlNested(174'000), Problem::tooDeep},
        {"200,000 nested OpenStep arrays", QByteArray(200'000, '(') + QByteArray(200'000, ')'), Problem::tooDeep},
        {"an array that holds itself", loop.bytes(1), Problem::notAPropertyList},
        {"66 nested binary arrays", BinaryPlist::nested(66), Problem::tooDeep},
        {"65 nested binary arrays", BinaryPlist::nested(65), Problem::none},
        {"66 nested XML arrays", xmlNested(66), Problem::tooDeep},
        {"65 nested XML arrays", xmlNested(65), Problem::none},
        {"100,000 values in one array", flat(99'999), Problem::none},
        {"100,001 values in one array", flat(100'000), Problem::tooLarge},
        {"one array used twice, 99,999 values", twice(49'998), Problem::none},
        {"one array used twice, 100,001 values", twice(49'999), Problem::tooLarge},
        // The declared number of objects, checked before room is made for them.
        {"a tiny file declaring 10,000,000 objects", declaring(10'000'000, 1, 1), Problem::tooLarge},
        {"10,000,000 objects declared, all at one byte", manyDeclared, Problem::tooLarge},
        {"100,001 objects of a byte each", declaring(100'001, 100'001, 100'001), Problem::tooLarge},
        {"100,000 objects declared, all at one byte", declaring(100'000, 100'000, 1), Problem::notAPropertyList},
        {"100,000 objects, table too short", declaring(100'000, 99'999, 100'000), Problem::notAPropertyList},
        {"100,000 objects of a byte each", declaring(100'000, 100'000, 100'000), Problem::none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Problem problem = Problem::none;
        const std::optional<QVariant> value = PropertyList::read(c.bytes, &problem);
        EXPECT_EQ(problem, c.problem);
        // A value comes back exactly when no problem is reported. The case of 100,000 one-byte
        // objects has a null on top and still counts as a value, so has_value() is asked, not
        // whether the QVariant is null.
        EXPECT_EQ(value.has_value(), c.problem == Problem::none);
        // Empty for the accepted cases as well, since none of them holds a snippet list.
        EXPECT_TRUE(SnippetImport::parse(c.bytes, u"group.textexpander"_s).isEmpty());
    }

    QTemporaryDir dir;
    auto imported = [&](const QString& name, const QByteArray& bytes) {
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        // Closed before reading, so that the buffered bytes are in the file when readFile() opens
        // it.
        file.close();
        return SnippetImport::readFile(file.fileName());
    };
    EXPECT_EQ(imported(u"fan.textexpander"_s, fanOut).error,
              u"That file stands for more than 100,000 values, too many to import snippets from."_s);
    // Recognised by its content, under a name that says nothing.
    EXPECT_EQ(imported(u"deep"_s, xmlNested(1'000)).error,
              u"That file nests its lists more than 64 deep, too deep to import snippets from."_s);
    // Only a passed bound gets a message of its own here: a list that is merely damaged gives no
    // snippets and an empty error.
    EXPECT_EQ(imported(u"loop.textexpander"_s, loop.bytes(1)).error, QString());
    EXPECT_EQ(imported(u"many.textexpander"_s, manyDeclared).error,
              u"That file stands for more than 100,000 values, too many to import snippets from."_s);
}

TEST(PropertyList, EveryFormReadsItsValueTypes)
{
    const QByteArray xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>s</key><string>caf&#233; &amp; more</string>
  <key>i</key><integer>-2</integer>
  <key>r</key><real>1.5</real>
  <key>t</key><true/>
  <key>d</key><data>
    SGVs
    bG8=
  </data>
  <key>when</key><date>2024-05-06T07:08:09Z</date>
  <key>empty</key><array/>
</dict></plist>)";
    const std::optional<QVariant> value = PropertyList::read(xml);
    ASSERT_TRUE(value);
    const QVariantMap map = value->toMap();
    EXPECT_EQ(map.value(u"s"_s).toString(), u"caf\u00e9 & more"_s);
    // Compared as 64 unsigned bits, where -2 is 18,446,744,073,709,551,614, so the check holds
    // whether the reader keeps the number as signed or unsigned.
    EXPECT_EQ(map.value(u"i"_s).toULongLong(), quint64(-2));
    EXPECT_EQ(map.value(u"r"_s).toDouble(), 1.5);
    EXPECT_EQ(map.value(u"t"_s), QVariant(true));
    // The Base64 text is split over indented lines, so the white space inside it has to be
    // skipped: "SGVs" is "Hel" and "bG8=" is "lo".
    EXPECT_EQ(map.value(u"d"_s).toByteArray(), QByteArray("Hello"));
    EXPECT_EQ(map.value(u"when"_s).toDateTime(), QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9), QTimeZone::utc()));
    EXPECT_EQ(map.value(u"empty"_s).toList().size(), 0);

    larkspan::test::BinaryPlist plist;
    // The umlaut makes the reader handle a string beyond ASCII. The list holds five objects, so
    // bytes(99) among the damaged inputs below names a top object that does not exist.
    const int top = plist.dictionary(
        {{plist.string(u"n"_s), plist.integer(42)}, {plist.string(u"w"_s), plist.string(u"\u00fcber"_s)}});
    const std::optional<QVariant> binary = PropertyList::read(plist.bytes(top));
    ASSERT_TRUE(binary);
    EXPECT_EQ(binary->toMap().value(u"n"_s).toULongLong(), 42u);
    EXPECT_EQ(binary->toMap().value(u"w"_s).toString(), u"\u00fcber"_s);

    // Damaged or wrong shapes: no value.
    for (const QByteArray& bad :
         {QByteArray("<plist><dict><key>a</key></dict></plist>"),
          QByteArray("<plist><dict><string>no key</string></dict></plist>"),
          QByteArray("<plist><string>a</string><string>b</string></plist>"),
          QByteArray("<plist><integer>twelve</integer></plist>"), QByteArray("<plist><blob/></plist>"),
          QByteArray("<plist><array>"), QByteArray("bplist00"), plist.bytes(top).chopped(1), plist.bytes(99)})
        EXPECT_FALSE(PropertyList::read(bad)) << bad.left(60).toStdString();
}

TEST(PropertyList, OpenStepDetails)
{
    const std::optional<QVariant> value =
        PropertyList::readOpenStep(R"({ "a b" = "x\n\"y\"\U00e9\101"; data = <48 69>; list = (1, 2,); /* c */ })");
    ASSERT_TRUE(value);
    const QVariantMap map = value->toMap();
    // \U takes four hexadecimal digits, giving é, and \101 is octal for 65, the letter A.
    EXPECT_EQ(map.value(u"a b"_s).toString(), u"x\n\"y\"\u00e9A"_s);
    EXPECT_EQ(map.value(u"data"_s).toByteArray(), QByteArray("Hi"));
    // The comma after the 2 ends the list without adding an empty third element.
    EXPECT_EQ(map.value(u"list"_s).toList().size(), 2);
    // Too deep, or damaged: nothing.
    EXPECT_FALSE(PropertyList::readOpenStep(QByteArray(200, '(') + QByteArray(200, ')')));
    // One fault each: no semicolon, no equals sign, no comma, an open quote, half a byte of data,
    // and text after the value.
    for (const char* bad : {"{ a = b }", "{ a b; }", "(a b)", "{ a = \"open; }", "{ a = <4>; }", "{ } trailing"})
        EXPECT_FALSE(PropertyList::readOpenStep(bad)) << bad;
}

TEST(SnippetImport, Espanso)
{
    struct Case {
        const char* name;
        const char* yaml;
        QStringList expected;
    };
    // In the first case the block's first line sets the indent at 6, so "Me" at 8 keeps two
    // spaces, and the blank lines at the end go. A folded block keeps its line breaks. A trigger
    // waits for the next replace, and a newer trigger takes its place.
    const QList<Case> cases = {
        {"block after a list item",
         "matches:\n  - trigger: ':sig'\n    replace: |\n      Best,\n        Me\n\n    \n  - trigger: \":x\"\n",
         {u":sig | Best,\n  Me | -"_s}},
        {"flow list of triggers, clipboard",
         "matches:\n  - triggers: [\":a\", ':b']\n    replace: \"Hi {{clipboard}} $|$\"\n",
         {u":a | Hi {clipboard} {cursor} | -"_s, u":b | Hi {clipboard} {cursor} | -"_s}},
        {"backslash-n in an inline value", "- trigger: :n\n  replace: \"one\\ntwo\"\n", {u":n | one\ntwo | -"_s}},
        {"replace without trigger", "- replace: lonely\n", {}},
        {"a later trigger replaces pending ones",
         "- trigger: :old\n- trigger: :new\n  replace: text\n",
         {u":new | text | -"_s}},
        {"block list of triggers is not read", "- triggers:\n    - :a\n  replace: t\n", {}},
        {"folded block, chomping", "- trigger: :f\n  replace: >-\n    a\n    b\n", {u":f | a\nb | -"_s}},
        {"syntax error still yields what is readable",
         "matches: [\n- trigger: :ok\n  replace: fine\n  : : :\n- trigger: :two\n  replace: 'also'\n",
         {u":ok | fine | -"_s, u":two | also | -"_s}},
        {"CR LF line ends", "- trigger: \":w\"\r\n  replace: \"win\"\r\n", {u":w | win | -"_s}},
        {"empty text adds nothing", "- trigger: :e\n  replace: ''\n", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summary(SnippetImport::espanso(QString::fromUtf8(c.yaml))), c.expected) << c.name;
    // Chosen by extension, and by the word "trigger" for other names.
    EXPECT_EQ(SnippetImport::parse("- trigger: :a\n  replace: b\n", u"base.YML"_s).size(), 1);
    // Read as a table these lines would give nothing, having neither a comma nor a tab, so one
    // snippet shows that the YAML reader was chosen.
    EXPECT_EQ(SnippetImport::parse("- trigger: :a\n  replace: b\n", u"base"_s).size(), 1);
}

TEST(SnippetImport, Csv)
{
    struct Case {
        const char* name;
        const char* text;
        QStringList expected;
    };
    // Quotes switch quoting on and off anywhere in a cell: in ab"c,d"e the comma is inside them,
    // which leaves the single cell abc,de. A doubled quote within quotes stands for one. Keywords
    // are trimmed before the check for empty ones, so "  ,text" is skipped, while the text keeps
    // its spaces.
    const QList<Case> cases = {
        {"header dropped", "keyword,text\n;a,Alpha\n", {u";a | Alpha | -"_s}},
        {"header in capitals", "Abbreviation\tText\n;a\tAlpha\n", {u";a | Alpha | -"_s}},
        {"quotes keep commas and line breaks", ";q,\"a, b\nc \"\"d\"\"\",Folder\n", {u";q | a, b\nc \"d\" | Folder"_s}},
        {"CR LF rows", ";a,A\r\n;b,B\r\n", {u";a | A | -"_s, u";b | B | -"_s}},
        {"a lone CR ends a row", ";a,A\r;b,B", {u";a | A | -"_s, u";b | B | -"_s}},
        {"tab and comma alike", ";a\tA,F\n", {u";a | A | F"_s}},
        {"single cells and empty keywords are skipped", "lonely\n  ,text\n;k,\n", {}},
        {"keyword trimmed, text as read", " ;k , text \n", {u";k |  text  | -"_s}},
        {"a quote mid-field", ";k,ab\"c,d\"e\n", {u";k | abc,de | -"_s}},
        {"unterminated quote takes the rest", ";k,\"open\n;x,y\n", {u";k | open\n;x,y\n | -"_s}},
        {"empty folder is none", ";k,t,\n", {u";k | t | -"_s}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(summary(SnippetImport::csv(QString::fromUtf8(c.text))), c.expected) << c.name;
    // The same cells as TSV and CSV give the same snippets.
    EXPECT_EQ(summary(SnippetImport::parse(";a\tA\n", u"x.tsv"_s)),
              summary(SnippetImport::parse(";a,A\n", u"x.csv"_s)));
    // Other names without "trigger" or a property list: a table.
    EXPECT_EQ(SnippetImport::parse(";a,A\n", u"notes"_s).size(), 1);
}

TEST(SnippetImport, FilesAreBounded)
{
    QTemporaryDir dir;
    auto write = [&](const QString& name, const QByteArray& bytes) {
        // The file is closed by its destructor on return, before the caller hands the name to
        // readFile().
        QFile file(dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    };
    SnippetImport::FileResult good = SnippetImport::readFile(write(u"a.csv"_s, ";a,A\n"));
    EXPECT_TRUE(good.error.isEmpty());
    EXPECT_EQ(good.snippets.size(), 1);

    QByteArray big(SnippetImport::maxFileBytes + 1, 'x');
    SnippetImport::FileResult tooBig = SnippetImport::readFile(write(u"big.csv"_s, big));
    EXPECT_EQ(tooBig.error, u"That file is larger than 10 MB, too large to import snippets from."_s);
    EXPECT_TRUE(tooBig.snippets.isEmpty());

    QByteArray many;
    // The loop runs to maxSnippets inclusive, so it writes one row too many. The keywords differ,
    // so the count does not hinge on how repeated ones are treated.
    for (int i = 0; i <= SnippetImport::maxSnippets; ++i)
        many += ";k" + QByteArray::number(i) + ",text\n";
    SnippetImport::FileResult tooMany = SnippetImport::readFile(write(u"many.csv"_s, many));
    EXPECT_TRUE(tooMany.error.startsWith(u"That file holds more than"_s)) << tooMany.error.toStdString();
    // Past the limit nothing is imported, not even the first maxSnippets rows.
    EXPECT_TRUE(tooMany.snippets.isEmpty());

    EXPECT_EQ(SnippetImport::readFile(dir.filePath(u"missing.csv"_s)).error, u"That file could not be read."_s);
    // A directory exists but cannot be read as a file, and gets the same message as a missing one.
    EXPECT_EQ(SnippetImport::readFile(dir.path()).error, u"That file could not be read."_s);
}
