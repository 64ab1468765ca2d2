// The history file's two readers against each other: over files written by the store's own writer
// and damaged or unusually spelled variants of them, the file loads (with the same entries) or is
// refused exactly as the general reader alone decides.
#include "store/HistoryFile.h"
#include "store/HistoryPreload.h"
#include "store/StoreIndexes.h"
#include "support/SecureFile.h"
#include "support/Vault.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <charconv>
#include <vector>
#include <cctype>
#include <functional>
#include <iterator>
#include <utility>

using namespace larkspan;

namespace {

QDateTime at(double seconds)
{
    return ClipJson::fromReferenceSeconds(seconds);
}

// Entries of every kind and field the file carries, with the texts that stress a JSON reader.
QList<ClipItem> sampleEntries()
{
    QList<ClipItem> items;
    auto text = [&](const QString& t, double date) -> ClipItem& {
        ClipItem item = ClipItem::create(t, at(date));
        items.append(item);
        return items.last();
    };
    text(QStringLiteral("plain words"), 800000000.125);
    text(QString(), 0).pinned = true;
    text(QStringLiteral("quotes \" back\\slash / slash\ttab\nline\r\x01\x1f control"), -1234.5);
    text(QString::fromUtf8("accents é, CJK 漢字, emoji 😀, RTL עברית"), 1.0e9);
    text(QString::fromUtf8("\xEF\xBB\xBFstarts with U+FEFF, and \xEF\xBB\xBF inside"), 800000000.5);
    text(QStringLiteral("https://example.com/path?q=1"), 800000001).setSourceApp(QStringLiteral("Browser"));
    {
        ClipItem& item = text(QStringLiteral("shared app"), 800000002);
        item.setSourceApp(QStringLiteral("Browser"));
        item.setSourceBundleID(QStringLiteral("org.example.browser"));
        item.setCollection(QStringLiteral("Work"));
        item.setNote(QStringLiteral("a note with \"quotes\""));
        item.fromOtherDevice = true;
    }
    {
        ClipItem& item = text(QStringLiteral("Picture 640×480"), 800000003.5);
        item.setImageHash(QStringLiteral("0123456789abcdef0123456789abcdef"));
        item.setImageText(QStringLiteral("read\nfrom the picture"));
        item.setImageLabels(QStringList{QStringLiteral("cat"), QString::fromUtf8("chat noir"), QString()});
    }
    {
        ClipItem& item = text(QStringLiteral("2 files"), 800000004);
        item.setFileURLs(QStringList{QStringLiteral("/home/a/b c.txt"), QString::fromUtf8("/tmp/ü.pdf")});
    }
    text(QStringLiteral("no files"), 800000005).setFileURLs(QStringList());
    {
        ClipItem& item = text(QStringLiteral("hunter2"), 800000006.001);
        item.setSensitiveReason(QStringLiteral("password"));
        item.setExpiresAt(at(800000126.001));
    }
    text(QStringLiteral("rich"), 800000007).setRichFile(QStringLiteral("rich-0123456789abcdef0123456789abcdef.rtf"));
    {
        // Every field at once, the flags set, dates with the millisecond part.
        ClipItem& item = text(QStringLiteral("everything"), 800000008.999);
        item.pinned = true;
        item.fromOtherDevice = true;
        item.setSourceApp(QStringLiteral("Editor"));
        item.setSourceBundleID(QStringLiteral("org.example.editor"));
        item.setImageHash(QStringLiteral("fedcba9876543210fedcba9876543210"));
        item.setFileURLs(QStringList{QStringLiteral("/x/y")});
        item.setSensitiveReason(QString());
        item.setExpiresAt(at(800000068.25));
        item.setCollection(QString::fromUtf8("Ärger"));
        item.setRichFile(QStringLiteral("rich-fedcba9876543210fedcba9876543210.html"));
        item.setNote(QString());
        item.setImageText(QStringLiteral("t"));
        item.setImageLabels(QStringList{QString()});
    }
    return items;
}

QList<QByteArray> writerFiles()
{
    const QList<ClipItem> all = sampleEntries();
    QList<QByteArray> files{HistoryFile::encode({}), HistoryFile::encode(all)};
    for (const ClipItem& item : all)
        files.append(HistoryFile::encode({item}));
    return files;
}

// Spellings a writer of JSON may produce, and damage, as edits of a writer's file.
QList<QByteArray> variants(const QByteArray& file)
{
    QList<QByteArray> out;
    auto replaced = [&](const char* from, const char* to) {
        QByteArray copy = file;
        if (copy.contains(from))
            out.append(copy.replace(from, to));
    };
    replaced("\"pinned\":false", "\"pinned\":null");
    replaced("\"pinned\":false", "\"pinned\":0");
    replaced("\"pinned\":false", "\"pinned\":false,\"pinned\":true");
    replaced("\"pinned\":false", "\"pinned\":null,\"pinned\":true");
    replaced("\"pinned\":false", "\"pinned\":false,\"extra\":{\"a\":[1,2,{}]}");
    replaced("\"pinned\":false", "\"pinned\":false,\"extra\":[1,}");
    replaced("\"text\":", "\"text\":null,\"text\":");
    replaced("\"text\":", "\"t\\u0065xt\":");
    replaced("\"date\":", "\"date\":null,\"date\":");
    replaced("\"date\":8", "\"date\":\"8\",\"x\":8");
    replaced("\"date\":8", "\"date\":0.8e9,\"x\":8");
    replaced("\"date\":8", "\"date\":1E400,\"x\":8");
    replaced("\"date\":8", "\"date\":1e-400,\"x\":8");
    replaced("\"date\":8", "\"date\":-0,\"x\":8");
    replaced("\"date\":8", "\"date\":08");
    replaced("\"date\":8", "\"date\":.8");
    replaced(".125", ".");
    replaced(".125", ".125e");
    replaced(".125", ".125E+2");
    replaced("\"id\":\"", "\"id\":\"x");
    replaced("-", "+");
    replaced("\"id\":\"", "\"id\":\"{");
    // Spellings of an id: lower case (the same id), letters beyond "f", a dash moved or made a
    // digit, a space, braces in place of the end digits, the null id.
    if (const qsizetype at = file.indexOf("\"id\":\""); at >= 0 && file.size() >= at + 6 + 36) {
        auto changed = [&](auto change) {
            QByteArray copy = file;
            change(copy.data() + at + 6);
            out.append(copy);
        };
        changed([](char* p) { std::transform(p, p + 36, p, [](char c) { return char(std::tolower(uchar(c))); }); });
        changed([](char* p) { p[0] = 'g'; });
        changed([](char* p) { p[35] = 'G'; });
        changed([](char* p) { std::swap(p[8], p[9]); });
        changed([](char* p) { p[13] = '0'; });
        changed([](char* p) { p[0] = ' '; });
        changed([](char* p) { p[0] = '{', p[35] = '}'; });
        changed([](char* p) {
            std::fill(p, p + 36, '0');
            p[8] = p[13] = p[18] = p[23] = '-';
        });
    }
    replaced(",\"fromOtherDevice\":false", "");
    replaced(",\"fromOtherDevice\":false", ",\"fromOtherDevice\":\"no\"");
    replaced("\"sourceApp\":\"Browser\"", "\"sourceApp\":null");
    replaced("\"sourceApp\":\"Browser\"", "\"sourceApp\":[\"Browser\"]");
    replaced("\"cat\"", "null");
    replaced("\"cat\"", "1");
    replaced("\"fileURLs\":[]", "\"fileURLs\":{}");
    replaced("\\/", "/");
    replaced("\\/", "\\x");
    replaced("\\n", "\n");
    replaced("\\t", "\\u0009");
    replaced("\\u0001", "\x01");
    replaced("\\u0001", "\\u00G1");
    replaced("words", "w\\ud83drds");          // a lone surrogate half
    replaced("words", "w\\ud83d\\uDE00rds");   // a pair
    replaced("words", "w\xC3\x28rds");         // broken sequence
    replaced("words", "w\xC0\xAFrds");         // overlong
    replaced("words", "w\xED\xA0\x80rds");     // encoded surrogate
    replaced("words", "w\xEF\xBF\xBErds");     // non-character
    replaced("words", "w\xF4\x90\x80\x80rds"); // beyond the last code point
    replaced("words", "w\xF0\x9F\x98rds");     // cut short
    replaced(",", " ,\n\t");
    replaced(":", " : ");
    replaced("{", "{ ");
    replaced("}", " }");
    replaced("}", "},");
    out.append(" \n" + file + "\r\n ");
    out.append("\xEF\xBB\xBF" + file);
    out.append(file + "x");
    out.append(file + "[]");
    out.append("{\"items\":" + file + "}");
    out.append(QByteArray("[1]"));
    out.append(QByteArray("[null]"));
    out.append(QByteArray("[[]]"));
    out.append(QByteArray("[{}]"));
    out.append(QByteArray("{}"));
    out.append(QByteArray());
    // Cut short everywhere near the ends and at a spread of places inside.
    for (qsizetype cut = 0; cut < file.size(); cut += cut < 40 || cut > file.size() - 40 ? 1 : 17)
        out.append(file.left(cut));
    // One byte changed at a spread of places.
    QRandomGenerator rng(7);
    const char replacements[] = {'"', '\\', ',', ':', '{', '}', '[', ']', 'n', '0', '-', '.', 'e', ' ', '\x80', '\0'};
    for (int i = 0; i < 200 && !file.isEmpty(); ++i) {
        QByteArray copy = file;
        copy[qsizetype(rng.bounded(quint32(copy.size())))] = replacements[rng.bounded(quint32(sizeof replacements))];
        out.append(copy);
    }
    return out;
}

QList<QByteArray> seedFiles()
{
    QList<QByteArray> files;
    const QDir dir(QDir::cleanPath(QStringLiteral(LARKSPAN_TEST_FIXTURES "/../../fuzz/corpus/history")));
    for (const QString& name : dir.entryList(QDir::Files)) {
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            files.append(file.readAll());
    }
    return files;
}

// A history of `count` entries drawn at random from small pools, so that content keys, pictures,
// formatted-text files, expiry times, collections (in two spellings) and even ids repeat; pinned
// and secret entries among them. `arranged`: in the store's order, else in no order.
QList<ClipItem> mixedHistory(int count, bool arranged, quint32 seed)
{
    QRandomGenerator random(seed);
    const auto pick = [&](int n) { return int(random.bounded(n)); };
    QList<ClipItem> items;
    for (int i = 0; i < count; ++i) {
        ClipItem item = ClipItem::create(pick(4) == 0 ? QStringLiteral("repeated %1").arg(pick(20))
                                                      : QStringLiteral("text %1 ").arg(i).repeated(1 + pick(6)),
                                         at(800000000 + pick(1000000) + pick(1000) / 1000.0));
        switch (pick(12)) {
        case 0: item.setImageHash(QStringLiteral("%1").arg(pick(8), 32, 10, QLatin1Char('0'))); break;
        case 1: item.setFileURLs(QStringList{QStringLiteral("/f/%1").arg(pick(5))}); break;
        case 2: item.setRichFile(QStringLiteral("rich-%1.rtf").arg(pick(6), 32, 10, QLatin1Char('0'))); break;
        case 3:
            item.setSensitiveReason(QStringLiteral("password"));
            item.setExpiresAt(at(800000000 + pick(4)));
            break;
        case 4: item.setCollection(pick(2) ? QStringLiteral("Work") : QStringLiteral("wORK")); break;
        case 5: item.text = QString(); break;
        case 6:
            if (!items.isEmpty())
                item.id = items[pick(int(items.size()))].id;
            break;
        default: break;
        }
        item.pinned = pick(10) == 0;
        items.append(item);
    }
    if (arranged)
        std::stable_sort(items.begin(), items.end(), StoreIndexes::arrangedBefore);
    return items;
}

// The indexes tracking every entry in order leaves, as the store builds them one by one.
StoreIndexes trackedIndexes(const QList<ClipItem>& items)
{
    StoreIndexes indexes;
    for (const ClipItem& item : items)
        indexes.track(item);
    return indexes;
}

} // namespace

TEST(HistoryFileTest, TheDirectReaderTakesWhatTheWriterWrites)
{
    for (const QByteArray& file : writerFiles()) {
        const std::optional<QList<ClipItem>> direct = HistoryFile::decodeDirect(file);
        const std::optional<QList<ClipItem>> general = HistoryFile::decodeGeneral(file);
        ASSERT_TRUE(direct.has_value()) << file.constData();
        ASSERT_TRUE(general.has_value()) << file.constData();
        EXPECT_EQ(*direct, *general) << file.constData();
        // Loading and saving again gives the same bytes: same keys, same numbers.
        EXPECT_EQ(HistoryFile::encode(*direct), file);
    }
    const QList<ClipItem> all = sampleEntries();
    EXPECT_EQ(*HistoryFile::decode(HistoryFile::encode(all)), all);
}

TEST(HistoryFileTest, LoadsAndRefusesExactlyAsTheGeneralReader)
{
    QList<QByteArray> corpus = seedFiles();
    ASSERT_FALSE(corpus.isEmpty());
    for (const QByteArray& file : writerFiles())
        corpus.append(file);
    const qsizetype originals = corpus.size();
    for (qsizetype i = 0; i < originals; ++i)
        corpus.append(variants(corpus[i]));
    int loaded = 0;
    int refused = 0;
    for (const QByteArray& file : corpus) {
        const std::optional<QList<ClipItem>> items = HistoryFile::decode(file);
        const std::optional<QList<ClipItem>> general = HistoryFile::decodeGeneral(file);
        ASSERT_EQ(items.has_value(), general.has_value()) << file.constData();
        if (items) {
            EXPECT_EQ(*items, *general) << file.constData();
            ++loaded;
        } else {
            ++refused;
        }
        // Whatever the direct reader takes, the general reader reads the same way.
        if (const auto direct = HistoryFile::decodeDirect(file)) {
            ASSERT_TRUE(general.has_value()) << file.constData();
            EXPECT_EQ(*direct, *general) << file.constData();
        }
    }
    // The corpus holds both kinds in numbers.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(refused, 100);
}

TEST(HistoryFileTest, RepeatedNamesShareOneCopy)
{
    QList<ClipItem> items;
    for (int i = 0; i < 3; ++i) {
        ClipItem item = ClipItem::create(QStringLiteral("text %1").arg(i), at(800000000 + i));
        item.setSourceApp(QStringLiteral("Editor"));
        item.setCollection(QStringLiteral("Work"));
        items.append(item);
    }
    const QList<ClipItem> read = *HistoryFile::decodeDirect(HistoryFile::encode(items));
    ASSERT_EQ(read.size(), 3);
    EXPECT_EQ(read, items);
    EXPECT_EQ(read[0].sourceApp()->constData(), read[2].sourceApp()->constData());
    EXPECT_EQ(read[0].collection()->constData(), read[1].collection()->constData());
    // The entries share the block that holds the name, not only its characters.
    EXPECT_TRUE(read[0].sourceApp().sharesWith(read[1].sourceApp()));
    EXPECT_TRUE(read[0].collection().sharesWith(read[2].collection()));
    // Changing one entry's name leaves the others' alone.
    QList<ClipItem> changed = read;
    changed[1].setSourceApp(QStringLiteral("Other"));
    EXPECT_EQ(changed[0].sourceApp(), QStringLiteral("Editor"));
    EXPECT_EQ(changed[1].sourceApp(), QStringLiteral("Other"));
    EXPECT_EQ(changed[2].sourceApp(), QStringLiteral("Editor"));
    EXPECT_EQ(changed[1].collection(), QStringLiteral("Work"));
}

// Entries whose rare fields are only names hold one block for all of them when the names are the
// same; any other rare field, or other names, keeps an entry's block its own. Whatever is shared,
// each entry reads back as written and changes alone.
TEST(HistoryFileTest, EntriesWithTheSameNamesShareOneBlock)
{
    struct Case {
        const char* name;
        std::function<void(ClipItem&)> set;
        int group; // entries of one group (> 0) share a block; 0: a block of its own
    };
    const Case cases[] = {
        {"app", [](ClipItem& i) { i.setSourceApp(QStringLiteral("Editor")); }, 1},
        {"app again, pinned",
         [](ClipItem& i) {
             i.setSourceApp(QStringLiteral("Editor"));
             i.pinned = true;
         },
         1},
        {"app and id",
         [](ClipItem& i) {
             i.setSourceApp(QStringLiteral("Editor"));
             i.setSourceBundleID(QStringLiteral("org.example.editor"));
         },
         2},
        {"app and id again",
         [](ClipItem& i) {
             i.setSourceApp(QStringLiteral("Editor"));
             i.setSourceBundleID(QStringLiteral("org.example.editor"));
         },
         2},
        {"other app", [](ClipItem& i) { i.setSourceApp(QStringLiteral("Browser")); }, 3},
        {"other app again", [](ClipItem& i) { i.setSourceApp(QStringLiteral("Browser")); }, 3},
        {"app with a note",
         [](ClipItem& i) {
             i.setSourceApp(QStringLiteral("Editor"));
             i.setNote(QStringLiteral("n"));
         },
         0},
        {"app with the same note",
         [](ClipItem& i) {
             i.setSourceApp(QStringLiteral("Editor"));
             i.setNote(QStringLiteral("n"));
         },
         0},
        {"secret in a collection",
         [](ClipItem& i) {
             i.setSensitiveReason(QStringLiteral("password"));
             i.setCollection(QStringLiteral("Work"));
         },
         4},
        {"secret in a collection again",
         [](ClipItem& i) {
             i.setSensitiveReason(QStringLiteral("password"));
             i.setCollection(QStringLiteral("Work"));
         },
         4},
        {"secret that expires",
         [](ClipItem& i) {
             i.setSensitiveReason(QStringLiteral("password"));
             i.setExpiresAt(at(800000100));
         },
         0},
        {"escaped app", [](ClipItem& i) { i.setSourceApp(QStringLiteral("Ed\"itor")); }, 0},
        {"escaped app again", [](ClipItem& i) { i.setSourceApp(QStringLiteral("Ed\"itor")); }, 0},
        {"nothing", [](ClipItem&) {}, -1},
    };
    QList<ClipItem> items;
    for (const Case& c : cases) {
        ClipItem item = ClipItem::create(QString::fromLatin1(c.name), at(800000000 + double(items.size())));
        c.set(item);
        items.append(item);
    }
    const QList<ClipItem> read = *HistoryFile::decodeDirect(HistoryFile::encode(items));
    ASSERT_EQ(read, items);
    for (qsizetype i = 0; i < read.size(); ++i) {
        for (qsizetype j = 0; j < read.size(); ++j) {
            if (i == j)
                continue;
            const bool shared = cases[i].group == cases[j].group && cases[i].group != 0;
            EXPECT_EQ(read[i].sharesRareFieldsWith(read[j]), shared) << cases[i].name << " / " << cases[j].name;
        }
    }
    // A change to one of the entries that share a block shows in that entry only.
    QList<ClipItem> changed = read;
    changed[2].setSourceBundleID(std::nullopt);
    EXPECT_EQ(changed[2].sourceBundleID(), std::nullopt);
    EXPECT_EQ(changed[2].sourceApp(), QStringLiteral("Editor"));
    for (qsizetype i = 0; i < changed.size(); ++i) {
        if (i != 2) {
            EXPECT_EQ(changed[i], items[i]) << cases[i].name;
        }
    }
}

// Every combination of the twelve rare fields, set and unset, with names that repeat across entries
// (so the reader shares them) and values that do not: both readers give back what was written, and
// writing it again gives the same bytes.
TEST(HistoryFileTest, EveryCombinationOfRareFieldsReadsBackAsWritten)
{
    const std::function<void(ClipItem&, int)> setters[] = {
        [](ClipItem& i, int n) { i.setSourceApp(QStringLiteral("App %1").arg(n % 3)); },
        [](ClipItem& i, int n) { i.setSourceBundleID(QStringLiteral("org.example.app%1").arg(n % 3)); },
        [](ClipItem& i, int n) { i.setImageHash(QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0'))); },
        [](ClipItem& i, int n) {
            i.setFileURLs(QStringList{QStringLiteral("/f/%1").arg(n), QStringLiteral("/g")});
        },
        [](ClipItem& i, int n) { i.setSensitiveReason(n % 2 ? QStringLiteral("password") : QString()); },
        [](ClipItem& i, int n) { i.setExpiresAt(at(800000000 + n + 0.5)); },
        [](ClipItem& i, int n) { i.setCollection(n % 5 ? QStringLiteral("Work") : QString::fromUtf8("Ärger")); },
        [](ClipItem& i, int n) { i.setRichFile(QStringLiteral("rich-%1.rtf").arg(n)); },
        [](ClipItem& i, int n) { i.setNote(n % 7 ? QStringLiteral("note \"%1\"").arg(n) : QString()); },
        [](ClipItem& i, int n) { i.setImageText(QStringLiteral("seen\n%1").arg(n)); },
        [](ClipItem& i, int n) { i.setImageLabels(n % 4 ? QStringList{QStringLiteral("cat")} : QStringList{}); },
        [](ClipItem& i, int n) { i.setReadFailure(n % 2 ? QStringLiteral("crashed") : QStringLiteral("timedOut")); },
    };
    constexpr int fieldCount = int(std::size(setters));
    QList<ClipItem> items;
    for (int mask = 0; mask < 1 << fieldCount; ++mask) {
        ClipItem item = ClipItem::create(QStringLiteral("entry %1").arg(mask), at(800000000 + mask));
        item.pinned = mask % 3 == 0;
        item.fromOtherDevice = mask % 5 == 0;
        for (int f = 0; f < fieldCount; ++f) {
            if (mask & (1 << f))
                setters[f](item, mask);
        }
        items.append(item);
    }
    const QByteArray file = HistoryFile::encode(items);
    const std::optional<QList<ClipItem>> direct = HistoryFile::decodeDirect(file);
    const std::optional<QList<ClipItem>> general = HistoryFile::decodeGeneral(file);
    ASSERT_TRUE(direct.has_value());
    ASSERT_TRUE(general.has_value());
    ASSERT_EQ(direct->size(), items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        EXPECT_EQ((*direct)[i], items[i]) << "fields " << i;
        EXPECT_EQ(qHash((*direct)[i]), qHash(items[i])) << "fields " << i;
        EXPECT_EQ((*general)[i], items[i]) << "fields " << i;
    }
    EXPECT_EQ(HistoryFile::encode(*direct), file);
    EXPECT_EQ(HistoryFile::encode(*general), file);
}

TEST(HistoryFileTest, LoneSurrogateHalvesComeBackAsTheyWere)
{
    // Texts cut inside an emoji, at either half.
    QString high = QStringLiteral("cut ");
    high.append(QChar(0xD83D));
    QString low(QChar(0xDE00));
    low.append(QString::fromUtf8(" and 😀 whole \xEF\xBF\xBD"));
    const QList<ClipItem> items{ClipItem::create(high, at(1)), ClipItem::create(low, at(2))};
    const QByteArray file = HistoryFile::encode(items);
    EXPECT_TRUE(file.contains("\\ud83d")) << file.constData();
    EXPECT_EQ(*HistoryFile::decode(file), items);
    EXPECT_EQ(*HistoryFile::decodeGeneral(file), items);
}

// Ids, keys, numbers and strings spelled at the edges of the forms the direct reader takes in one
// step: each entry loads or is refused as the general reader decides, the dates to the same
// millisecond as the number std::from_chars reads, and the plainly spelled ones are the direct
// reader's own (it does not leave them to the general reader).
TEST(HistoryFileTest, SpellingsAtTheEdgesReadAsTheGeneralReaderReadsThem)
{
    constexpr const char* kId = "\"0123abcd-4567-89EF-abcd-0123456789Ab\"";
    struct Case {
        const char* name;
        QByteArray entry; // an object's members
        bool direct;      // the direct reader takes it
    };
    const auto withDate = [&](const char* date) {
        return QByteArray("\"id\":") + kId + ",\"text\":\"t\",\"date\":" + date;
    };
    const auto withId = [](const char* id) { return QByteArray("\"id\":") + id + ",\"text\":\"t\",\"date\":1"; };
    const auto withText = [&](const char* text) {
        return QByteArray("\"id\":") + kId + ",\"text\":" + text + ",\"date\":1";
    };
    const Case cases[] = {
        // Numbers: digit strings around 2^53 and 19 digits, fractions up to 22 digits, signs,
        // zeros, exponents, and dates that sit on half a millisecond.
        {"integer", withDate("800000000"), true},
        {"fraction", withDate("800000000.125"), true},
        {"negative", withDate("-1234.5"), true},
        {"zero", withDate("0"), true},
        {"negative zero", withDate("-0"), true},
        {"negative zero with fraction", withDate("-0.000"), true},
        {"half a millisecond", withDate("0.0005"), true},
        {"negative half a millisecond", withDate("-0.0015"), true},
        {"half a millisecond after a large date", withDate("978307200.0005"), true},
        {"trailing zeros", withDate("123.4560000000000000"), true},
        {"2^53", withDate("9007199254740992"), true},
        {"2^53 + 1", withDate("9007199254740993"), true},
        {"2^53 as a fraction", withDate("900719925.4740992"), true},
        {"above 2^53 as a fraction", withDate("900719925.4740993"), true},
        {"19 digits", withDate("1234567890123456789"), true},
        {"20 digits", withDate("12345678901234567890"), true},
        {"22 fraction digits", withDate("0.0000000000000000000001"), true},
        {"23 fraction digits", withDate("0.00000000000000000000012"), true},
        {"more than 17 significant digits", withDate("800000000.12345678901234567"), true},
        {"beyond ten thousand years", withDate("1000000000000000"), true},
        {"far before", withDate("-1000000000000000.5"), true},
        {"exponent", withDate("8e8"), true},
        {"fraction and exponent", withDate("8.5E+2"), true},
        {"negative exponent", withDate("80000000000e-2"), true},
        {"beyond the double range", withDate("1e400"), false},
        {"below the double range", withDate("1e-400"), false},
        {"leading zero", withDate("08"), false},
        {"no integer part", withDate(".8"), false},
        {"no fraction digits", withDate("8."), false},
        {"plus sign", withDate("+8"), false},
        {"a minus alone", withDate("-"), false},
        {"a string", withDate("\"8\""), false},
        {"expiry", withDate("1,\"expiresAt\":800000120.001"), true},
        {"expiry with an exponent", withDate("1,\"expiresAt\":8.00000120001e8"), true},
        // Ids: the canonical form in either case, and spellings around it.
        {"lower-case id", withId("\"0123abcd-4567-89ef-abcd-0123456789ab\""), true},
        {"upper-case id", withId("\"0123ABCD-4567-89EF-ABCD-0123456789AB\""), true},
        {"null id", withId("\"00000000-0000-0000-0000-000000000000\""), true},
        {"id a digit longer", withId("\"0123abcd-4567-89ef-abcd-0123456789abc\""), false},
        {"id a digit shorter", withId("\"0123abcd-4567-89ef-abcd-0123456789a\""), false},
        {"id in braces", withId("\"{0123abcd-4567-89ef-abcd-0123456789ab}\""), false},
        {"id with a letter beyond f", withId("\"0123abcd-4567-89ef-abcd-0123456789ag\""), false},
        {"id with a dash out of place", withId("\"0123abc-d4567-89ef-abcd-0123456789ab\""), false},
        {"id with an escape", withId("\"0123abcd-4567-89ef-abcd-0123456789a\\u0062\""), false},
        {"id that is a number", withId("1"), false},
        // Keys: plain, escaped, beyond ASCII, and unknown.
        {"keys spaced out", QByteArray("\"id\" : ") + kId + " , \"text\" : \"t\" , \"date\" : 1 ", true},
        {"escaped key", QByteArray("\"id\":") + kId + ",\"t\\u0065xt\":\"t\",\"date\":1", false},
        {"key beyond ASCII", QByteArray("\"id\":") + kId + ",\"text\":\"t\",\"date\":1,\"d\xC3\xA4te\":1", false},
        {"key with a control character", QByteArray("\"id\":") + kId + ",\"te\txt\":\"t\",\"date\":1", false},
        {"a key's prefix", QByteArray("\"id\":") + kId + ",\"tex\":\"t\",\"text\":\"t\",\"date\":1", false},
        {"a key of a known key's size", QByteArray("\"id\":") + kId + ",\"taxt\":\"t\",\"text\":\"t\",\"date\":1",
         false},
        {"a long key of a known key's size",
         QByteArray("\"id\":") + kId + ",\"text\":\"t\",\"date\":1,\"fromOtherDevicE\":true", false},
        {"a key and more", QByteArray("\"id\":") + kId + ",\"texts\":\"t\",\"text\":\"t\",\"date\":1", false},
        // Strings: escapes of every kind, surrogate pairs and halves, raw multi-byte sequences.
        {"single-character escapes", withText("\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\""), true},
        {"escaped units", withText("\"\\u0041\\u00e9\\u6f22\\uFFFD\""), true},
        {"escaped pair", withText("\"\\ud83d\\ude00\""), true},
        {"escaped high half alone", withText("\"a\\ud83d b\""), true},
        {"escaped low half alone", withText("\"\\ude00\""), true},
        {"escaped halves reversed", withText("\"\\ude00\\ud83d\""), true},
        {"raw and escaped", withText("\"\xC3\xA9\\n\xF0\x9F\x98\x80\\u0020\xE6\xBC\xA2\""), true},
        {"unknown escape", withText("\"\\x41\""), false},
        {"short unit escape", withText("\"\\u00e\""), false},
        {"raw control character", withText("\"a\x01\""), false},
        {"raw encoded surrogate", withText("\"\xED\xA0\x80\""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray file = "[{" + c.entry + "}]";
        const std::optional<QList<ClipItem>> direct = HistoryFile::decodeDirect(file);
        const std::optional<QList<ClipItem>> general = HistoryFile::decodeGeneral(file);
        const std::optional<QList<ClipItem>> items = HistoryFile::decode(file);
        EXPECT_EQ(direct.has_value(), c.direct) << file.constData();
        ASSERT_EQ(items.has_value(), general.has_value()) << file.constData();
        if (items) {
            EXPECT_EQ(*items, *general) << file.constData();
        }
        if (!direct)
            continue;
        ASSERT_TRUE(general.has_value()) << file.constData();
        ASSERT_EQ(direct->size(), 1);
        EXPECT_EQ(*direct, *general) << file.constData();
        // The date: the number's nearest double, to the millisecond.
        const qsizetype at = file.indexOf("\"date\"");
        const char* number = file.constData() + file.indexOf(':', at) + 1;
        while (*number == ' ')
            ++number;
        double seconds = 0;
        const auto read = std::from_chars(number, file.constData() + file.size(), seconds);
        ASSERT_EQ(read.ec, std::errc()) << file.constData();
        EXPECT_EQ(direct->first().date, ClipJson::fromReferenceSeconds(seconds)) << file.constData();
        // Saved and loaded again: the same entry.
        EXPECT_EQ(*HistoryFile::decodeDirect(HistoryFile::encode(*direct)), *direct) << file.constData();
    }
}

// Whatever ends a plain run of a text (its closing quote, an escape, a byte beyond ASCII, a control
// character) is found at every place in it: near the start, across and between the blocks a scan
// reads at once, near the end of the bytes.
TEST(HistoryFileTest, WhatEndsAPlainRunIsFoundAtAnyPlace)
{
    struct Stop {
        const char* name;
        QByteArray bytes;
        bool direct; // the direct reader takes the text
    };
    const Stop stops[] = {
        {"escape", "\\\"", true},
        {"escaped unit", "\\u00e9", true},
        {"two bytes", "\xC3\xA9", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"control character", "\x01", false},
        {"broken sequence", "\xC3(", false},
    };
    for (const Stop& stop : stops) {
        for (int at = 0; at <= 70; ++at) {
            for (const int after : {0, 1, 40}) {
                const QByteArray text = QByteArray(at, 'a') + stop.bytes + QByteArray(after, 'b');
                const QByteArray file =
                    "[{\"id\":\"0123abcd-4567-89ef-abcd-0123456789ab\",\"text\":\"" + text + "\",\"date\":1}]";
                SCOPED_TRACE(file.constData());
                const std::optional<QList<ClipItem>> direct = HistoryFile::decodeDirect(file);
                const std::optional<QList<ClipItem>> general = HistoryFile::decodeGeneral(file);
                ASSERT_EQ(direct.has_value(), stop.direct) << stop.name;
                ASSERT_EQ(HistoryFile::decode(file).has_value(), general.has_value()) << stop.name;
                if (direct) {
                    ASSERT_TRUE(general.has_value());
                    EXPECT_EQ(*direct, *general) << stop.name;
                }
            }
        }
    }
}

// Cut into runs at the places between two entries and decoded on threads, a file gives what
// decoding it whole gives: the entries in order, their text size, and the same refusals, also when
// texts end in what looks like such a place, a late run is damaged or unusually spelled, or the
// file is laid out otherwise.
TEST(HistoryPreloadTest, DecodingInPartsGivesWhatDecodingTheWholeGives)
{
    QList<ClipItem> items = sampleEntries();
    for (int i = 0; i < 60; ++i) {
        // A text ending in "},{" is written as ...},{" followed by a comma: a place that only
        // looks like one between two entries.
        items.append(ClipItem::create(i % 3 == 0 ? QStringLiteral("entry %1 ends in },{").arg(i)
                                                 : QStringLiteral("entry %1 {\"a\":[1,{}]},{\"b\":2}").arg(i),
                                      at(800000100 + i)));
    }
    const QByteArray file = HistoryFile::encode(items);
    ASSERT_TRUE(file.contains("},{\""));
    const qsizetype lastCut = file.lastIndexOf("},{\"");
    QByteArray spacedOut = file;
    spacedOut.replace("},{\"", "},\n {\"");

    const QList<std::pair<const char*, QByteArray>> cases{
        {"written by the store", file},
        {"empty", "[]"},
        {"one entry", HistoryFile::encode({items.first()})},
        {"damaged in the last run", QByteArray(file).insert(lastCut + 2, ",")},
        {"a run cut short", file.left(lastCut + 3) + "]"},
        {"an unknown key in the last run", QByteArray(file).insert(lastCut + 3, "\"extra\":1,")},
        {"a key spelled with an escape in the last run", QByteArray(file).replace(lastCut + 4, 1, "\\u0074")},
        {"spaced out", spacedOut},
        {"followed by more", file + "x"},
        {"a byte-order mark first", "\xEF\xBB\xBF" + file},
        {"no array", file.mid(1)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::optional<qint64> wholeSize;
        const std::optional<QList<ClipItem>> whole = HistoryFile::decode(bytes, &wholeSize);
        for (const int parts : {1, 2, 3, 4, 7, 40}) {
            SCOPED_TRACE(parts);
            std::optional<qint64> size;
            const std::optional<QList<ClipItem>> inParts = HistoryPreload::decodeInParts(bytes, parts, 1, &size);
            ASSERT_EQ(inParts.has_value(), whole.has_value());
            if (whole) {
                EXPECT_EQ(*inParts, *whole);
            }
            EXPECT_EQ(size, wholeSize);
        }
    }
}

TEST(HistoryPreloadTest, GivesWhatReadingThenWouldGiveAndOnlyForItsFileAndKey)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.json"));
    const Vault vault(QByteArray(Vault::keySize, 'k'));
    const Vault other(QByteArray(Vault::keySize, 'o'));
    const QList<ClipItem> items = sampleEntries();
    ASSERT_TRUE(SecureFile::write(HistoryFile::encode(items), path, &vault));

    {
        HistoryPreload preload(path);
        preload.keyKnown(&vault);
        // Another key, or another file: read there and then; the preload still stands.
        EXPECT_EQ(HistoryPreload::takeFor(path, &other).outcome, SecureFile::ReadOutcome::Damaged);
        EXPECT_EQ(HistoryPreload::takeFor(dir.filePath(QStringLiteral("none.json")), &vault).outcome,
                  SecureFile::ReadOutcome::Missing);
        const HistoryPreload::Loaded loaded = HistoryPreload::takeFor(path, &vault);
        EXPECT_TRUE(loaded.existed);
        EXPECT_EQ(loaded.outcome, SecureFile::ReadOutcome::Opened);
        EXPECT_FALSE(loaded.plainWithVault);
        ASSERT_TRUE(loaded.items.has_value());
        EXPECT_EQ(loaded.items->toList(), items);
    }
    {
        // Without a key the sealed file is left alone, as reading it then would.
        HistoryPreload preload(path);
        preload.keyKnown(nullptr);
        const HistoryPreload::Loaded loaded = HistoryPreload::takeFor(path, nullptr);
        EXPECT_EQ(loaded.outcome, SecureFile::ReadOutcome::SealedWithoutKey);
        EXPECT_FALSE(loaded.items.has_value());
    }
    {
        // A plain file that does not decode: read, but no entries (the store sets it aside).
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("[{\"id\":1}]");
        file.close();
        HistoryPreload preload(path);
        preload.keyKnown(&vault);
        const HistoryPreload::Loaded loaded = HistoryPreload::takeFor(path, &vault);
        EXPECT_EQ(loaded.outcome, SecureFile::ReadOutcome::Plain);
        EXPECT_TRUE(loaded.plainWithVault);
        EXPECT_FALSE(loaded.items.has_value());
    }
    // A preload nobody took ends with its owner.
    HistoryPreload(path).keyKnown(&vault);
}

// A key found early (the key's look-up, before the program has settled on its key) opens the file
// at once; what is taken is still exactly what reading the file with the key told would give.
TEST(HistoryPreloadTest, AKeyFoundEarlyOpensTheFileAndTheKeyToldStillDecides)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.json"));
    const Vault vault(QByteArray(Vault::keySize, 'k'));
    const Vault other(QByteArray(Vault::keySize, 'o'));
    const QList<ClipItem> items = sampleEntries();
    ASSERT_TRUE(SecureFile::write(HistoryFile::encode(items), path, &vault));

    struct Case {
        const char* name;
        std::optional<QByteArray> early; // the key found early, if any
        const Vault* told;
        bool earlyAfterTold;
        SecureFile::ReadOutcome outcome;
    };
    const QByteArray right(Vault::keySize, 'k');
    const QByteArray wrong(Vault::keySize, 'o');
    const Case cases[] = {
        {"the same key early and told", right, &vault, false, SecureFile::ReadOutcome::Opened},
        {"a wrong key early, the right one told", wrong, &vault, false, SecureFile::ReadOutcome::Opened},
        {"the right key early, a wrong one told", right, &other, false, SecureFile::ReadOutcome::Damaged},
        {"the right key early, none told", right, nullptr, false, SecureFile::ReadOutcome::SealedWithoutKey},
        {"a wrong key found only after the right one was told", wrong, &vault, true, SecureFile::ReadOutcome::Opened},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryPreload preload(path);
        const auto early = preload.earlyKeyReceiver();
        if (!c.earlyAfterTold) {
            early(*c.early);
            // Time for the worker to open the file with it (the outcome is the same either way).
            QThread::msleep(100);
        }
        preload.keyKnown(c.told);
        if (c.earlyAfterTold)
            early(*c.early);
        const HistoryPreload::Loaded loaded = HistoryPreload::takeFor(path, c.told);
        EXPECT_EQ(loaded.outcome, c.outcome);
        EXPECT_EQ(loaded.items.has_value(), c.outcome == SecureFile::ReadOutcome::Opened);
        if (loaded.items) {
            EXPECT_EQ(loaded.items->toList(), items);
        }
    }
    // The receiver may outlive the preload (the look-up's thread ends later).
    std::function<void(const QByteArray&)> late;
    {
        HistoryPreload preload(path);
        late = preload.earlyKeyReceiver();
        preload.keyKnown(&vault);
    }
    late(right);
}

// A run of the array's entries read without its brackets reads as it would with them put around
// it, wherever the bytes are cut: between two entries, inside one, or around odd spellings.
TEST(HistoryPreloadTest, RunsReadAsTheyWouldInBrackets)
{
    const QByteArray file = HistoryFile::encode(sampleEntries() + mixedHistory(40, false, 3));
    QList<qsizetype> cuts;
    for (qsizetype at = file.indexOf("},{\""); at >= 0; at = file.indexOf("},{\"", at + 1))
        cuts << at + 1;
    for (qsizetype at = 0; at < file.size(); at += 97)
        cuts << at;
    cuts << 0 << 1 << file.size() - 1 << file.size();

    // The bytes before the cut (the array's start), after it (its end), and between two cuts.
    QList<std::tuple<QByteArray, bool, bool>> runs;
    for (qsizetype cut : cuts) {
        const qsizetype after = cut < file.size() && file[cut] == ',' ? cut + 1 : cut;
        runs << std::tuple{file.left(cut), true, false} << std::tuple{file.mid(after), false, true};
    }
    for (qsizetype i = 0; i + 1 < cuts.size(); ++i) {
        const qsizetype from = cuts[i] + 1, to = cuts[i + 1];
        if (from <= to)
            runs << std::tuple{file.mid(from, to - from), false, false};
    }
    for (const char* odd : {"", " ", "]", "[", ",", "{}", " \n", "] ", "x", "[]", " ]"}) {
        for (const bool opens : {true, false})
            for (const bool closes : {true, false})
                runs << std::tuple{QByteArray(odd), opens, closes};
    }
    const QByteArray one = HistoryFile::encode({sampleEntries().first()});
    const QByteArray entry = one.mid(1, one.size() - 2);
    runs << std::tuple{" " + entry + " ,\t" + entry + "\n", false, false} << std::tuple{entry + "]", false, false}
         << std::tuple{entry + ",", false, false} << std::tuple{"\xEF\xBB\xBF[" + entry, true, false};

    int taken = 0;
    for (const auto& [run, opens, closes] : runs) {
        SCOPED_TRACE(run.left(60).toStdString() + (opens ? " opens" : "") + (closes ? " closes" : ""));
        const QByteArray bracketed = (opens ? QByteArray() : "[") + run + (closes ? QByteArray() : "]");
        qint64 wholeSize = -1;
        const std::optional<QList<ClipItem>> whole = HistoryFile::decodeDirect(bracketed, &wholeSize);
        for (const qsizetype listSize : {1, 3, 256}) {
            qint64 size = -1;
            const std::optional<std::vector<QList<ClipItem>>> lists =
                HistoryFile::decodeDirectRun(run, opens, closes, listSize, &size);
            ASSERT_EQ(lists.has_value(), whole.has_value());
            if (!whole)
                continue;
            QList<ClipItem> joined;
            for (size_t i = 0; i < lists->size(); ++i) {
                if (i + 1 < lists->size()) {
                    EXPECT_EQ((*lists)[i].size(), listSize);
                }
                EXPECT_FALSE((*lists)[i].isEmpty());
                EXPECT_LE((*lists)[i].size(), listSize);
                joined << (*lists)[i];
            }
            EXPECT_EQ(joined, *whole);
            EXPECT_EQ(size, wholeSize);
        }
        taken += whole ? 1 : 0;
    }
    EXPECT_GT(taken, 40); // the cuts between entries and the plain runs
}

// The store's indexes built on the threads that decode the runs and joined equal those tracking
// every entry of the whole file in order leaves (repeated keys, pictures, files and ids included),
// and the runs tell whether the list stands in order as a look over the whole list does; for every
// number of runs, including one whose run boundaries fall between equal dates.
TEST(HistoryPreloadTest, IndexesBuiltBesideDecodingEqualTrackingEachEntry)
{
    for (const bool arranged : {true, false}) {
        for (const int count : {0, 1, 2, 700}) {
            SCOPED_TRACE(::testing::Message() << count << (arranged ? " arranged" : " in no order"));
            QList<ClipItem> items = mixedHistory(count, arranged, quint32(count));
            const QByteArray file = HistoryFile::encode(items);
            const StoreIndexes expected = trackedIndexes(items);
            const bool inOrder = std::is_sorted(items.cbegin(), items.cend(), StoreIndexes::arrangedBefore);
            if (count > 2) {
                EXPECT_EQ(inOrder, arranged);
            }
            for (const int parts : {1, 2, 3, 4, 7, 40}) {
                SCOPED_TRACE(parts);
                std::optional<HistoryPreload::DecodedRuns> decoded = HistoryPreload::decodeRuns(file, parts, 1);
                ASSERT_TRUE(decoded);
                ASSERT_FALSE(decoded->pieces.empty());
                if (count > 2) {
                    EXPECT_EQ(decoded->pieces.size() > 1, parts > 1);
                }
                QList<ClipItem> joined;
                for (const QList<ClipItem>& list : decoded->lists) {
                    if (decoded->pieces.size() > 1) {
                        EXPECT_LE(list.size(), HistorySequence::kMaxChunk / 2);
                    }
                    joined << list;
                }
                EXPECT_EQ(joined, items);
                bool joinedInOrder = !inOrder;
                const StoreIndexes indexes =
                    StoreIndexes::join(std::move(decoded->pieces), decoded->textUtf8Bytes, &joinedInOrder);
                EXPECT_TRUE(indexes == expected);
                EXPECT_EQ(indexes.textBytes, expected.textBytes);
                EXPECT_EQ(indexes.pinnedCount, expected.pinnedCount);
                EXPECT_EQ(indexes.shareableIn, expected.shareableIn);
                EXPECT_EQ(joinedInOrder, inOrder);

                // The same laid out and joined as the preload does, on one thread and on several
                // filling the hash tables' parts at once.
                for (const int threads : {1, 2, 5}) {
                    SCOPED_TRACE(::testing::Message() << threads << " threads");
                    std::optional<HistoryPreload::DecodedRuns> again = HistoryPreload::decodeRuns(file, parts, 1);
                    ASSERT_TRUE(again);
                    HistorySequence sequence;
                    StoreIndexes built;
                    bool builtInOrder = !inOrder;
                    HistoryPreload::layOutAndJoin(std::move(*again), threads, sequence, built, builtInOrder);
                    EXPECT_TRUE(built == expected);
                    EXPECT_EQ(builtInOrder, inOrder);
                    ASSERT_EQ(sequence.toList(), items);
                    QHash<QUuid, qsizetype> firstRow; // a repeated id is found at its first row
                    for (qsizetype row = 0; row < items.size(); ++row)
                        firstRow.insert(items[row].id, firstRow.value(items[row].id, row));
                    for (qsizetype row = 0; row < items.size(); ++row)
                        ASSERT_EQ(sequence.row(items[row].id), firstRow.value(items[row].id)) << "row " << row;
                }
            }
        }
    }
    // Runs each in order, the list out of order only where two of them meet; a run without
    // entries between them changes nothing.
    QList<ClipItem> items = mixedHistory(300, true, 9);
    const QList<ClipItem> front = items.mid(0, 150), back = items.mid(150);
    const auto inOrderOf = [](const std::vector<std::vector<QList<ClipItem>>>& runs) {
        std::vector<StoreIndexes::Piece> pieces;
        for (const auto& run : runs) {
            pieces.push_back(StoreIndexes::pieceOf(run, true));
            EXPECT_TRUE(pieces.back().inOrder);
        }
        bool inOrder = false;
        StoreIndexes::join(std::move(pieces), std::nullopt, &inOrder);
        return inOrder;
    };
    EXPECT_TRUE(inOrderOf({{front}, {}, {back}}));
    EXPECT_TRUE(inOrderOf({{front.mid(0, 10), front.mid(10)}, {{}, back}}));
    EXPECT_FALSE(inOrderOf({{back}, {front}}));
    EXPECT_FALSE(inOrderOf({{back}, {}, {QList<ClipItem>(), front}}));
}

// A history large enough to be read by several threads comes back whole, with its indexes; the
// same file with one byte altered or its tag cut short is refused as SecureFile::read() refuses
// it, and stays on disk exactly as it was.
TEST(HistoryPreloadTest, ALargeFileIsReadInSharesAndADamagedOneIsLeftAsItIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("history.json"));
    const Vault vault(QByteArray(Vault::keySize, 'k'));
    QList<ClipItem> items = mixedHistory(3000, true, 5);
    for (qsizetype i = 0; i < items.size(); i += 2)
        items[i].text = items[i].text.toString() + QString(QLatin1Char('x')).repeated(7500); // some 11 MB in all
    const QByteArray plain = HistoryFile::encode(items);
    ASSERT_GT(plain.size(), 10 << 20);
    ASSERT_TRUE(SecureFile::write(plain, path, &vault));

    {
        const HistoryPreload::Loaded loaded = HistoryPreload::readNow(path, &vault);
        EXPECT_EQ(loaded.outcome, SecureFile::ReadOutcome::Opened);
        ASSERT_TRUE(loaded.items && loaded.indexes);
        EXPECT_EQ(loaded.items->toList(), items);
        EXPECT_TRUE(*loaded.indexes == trackedIndexes(items));
        EXPECT_TRUE(loaded.arranged);
    }
    {
        // The same plain.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(plain);
        file.close();
        const HistoryPreload::Loaded loaded = HistoryPreload::readNow(path, &vault);
        EXPECT_EQ(loaded.outcome, SecureFile::ReadOutcome::Plain);
        EXPECT_TRUE(loaded.plainWithVault);
        ASSERT_TRUE(loaded.items);
        EXPECT_EQ(loaded.items->toList(), items);
    }
    const QByteArray sealed = *vault.seal(plain);
    QByteArray altered = sealed;
    altered[altered.size() / 2] = char(altered[altered.size() / 2] ^ 0x20);
    for (const QByteArray& bytes : {altered, sealed.left(sealed.size() - 1)}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        file.close();
        for (const bool preloaded : {false, true}) {
            SCOPED_TRACE(preloaded);
            std::optional<HistoryPreload> preload;
            if (preloaded) {
                preload.emplace(path);
                preload->keyKnown(&vault);
            }
            const HistoryPreload::Loaded loaded = HistoryPreload::takeFor(path, &vault);
            EXPECT_EQ(loaded.outcome, SecureFile::ReadOutcome::Damaged);
            EXPECT_EQ(loaded.outcome, SecureFile::read(path, &vault).outcome);
            EXPECT_TRUE(loaded.existed);
            EXPECT_FALSE(loaded.items || loaded.indexes);
            QFile again(path);
            ASSERT_TRUE(again.open(QIODevice::ReadOnly));
            EXPECT_TRUE(again.readAll() == bytes);
        }
    }
}

// Runs large enough for each decoding thread to make room in its heap beforehand decode as the
// whole file does, a damaged late run and a file that is no array included.
TEST(HistoryPreloadTest, LargeRunsDecodeAsTheWhole)
{
    QList<ClipItem> items = mixedHistory(2000, true, 11);
    for (qsizetype i = 0; i < items.size(); i += 2)
        items[i].text = items[i].text.toString() + QString(QLatin1Char('y')).repeated(6000); // some 6 MB
    const QByteArray file = HistoryFile::encode(items);
    ASSERT_GT(file.size(), 4 << 20);
    const qsizetype lastCut = file.lastIndexOf("},{\"");
    const QList<std::pair<const char*, QByteArray>> cases{
        {"written by the store", file},
        {"damaged in the last run", QByteArray(file).insert(lastCut + 2, ",")},
        {"not an array", file.mid(1)},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        std::optional<qint64> wholeSize;
        const std::optional<QList<ClipItem>> whole = HistoryFile::decode(bytes, &wholeSize);
        std::optional<qint64> size;
        const std::optional<QList<ClipItem>> inParts = HistoryPreload::decodeInParts(bytes, 4, 1 << 20, &size);
        ASSERT_EQ(inParts.has_value(), whole.has_value());
        if (whole) {
            EXPECT_EQ(*inParts, *whole);
            EXPECT_EQ(*inParts, items);
        }
        EXPECT_EQ(size, wholeSize);
    }
}
