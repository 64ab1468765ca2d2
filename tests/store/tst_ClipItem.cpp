/*
 * Pins down how a clipboard entry behaves as a value and as JSON. Tables of cases cover the kind
 * derived from text and fields, the bytes written for the history and the input that decoding
 * refuses. Round trips pass written bytes through parse() and back into an entry, which holds
 * writer and reader to each other. The later tests set, change and unset the rare fields and check
 * that copies sharing a block do not disturb one another. Each textItem() has its own id, so
 * comparisons start from copies of one entry or from a fixed id.
 */
#include "store/ClipItem.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

using namespace larkspan;

// A history holds 100,000 entries: an id, the text, the date, one pointer for all the rarely set
// fields and the two flags. A field added inline grows every entry of every history.
static_assert(sizeof(void*) != 8 || sizeof(ClipItem) <= 48, "an entry outgrew its size budget");

namespace {

// The date is fixed, but the id is new on each call, so two calls with the same text give unequal
// entries. The 250 ms are there for the round-trip test, where the ISO form drops them and the
// seconds form keeps them.
ClipItem textItem(const QString& text)
{
    ClipItem item;
    item.text = text;
    item.date = QDateTime(QDate(2026, 5, 4), QTime(9, 15, 2, 250), Qt::UTC);
    return item;
}

// Malformed JSON, or JSON that is not an object, comes back as an empty object rather than an
// error, so a caller that must tell the difference checks isEmpty().
QJsonObject parse(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

} // namespace

TEST(ClipKindTest, ClassifiesTextsInOrder)
{
    struct Case {
        const char* text;
        ClipKind kind;
    } cases[] = {
        {"https://example.com/a@b.c", ClipKind::link},
        {"  http://example.com\n", ClipKind::link},
        {"https://example.com a", ClipKind::text},
        {"HTTPS://EXAMPLE.COM", ClipKind::text}, // capital scheme: not a link
        {"user@example", ClipKind::text},
        {"user@example.com", ClipKind::email},
        {"user@example .com", ClipKind::text},
        {"if (a) {", ClipKind::text},
        {"}x{", ClipKind::code},
        {"func", ClipKind::text},
        {"func main()", ClipKind::code},
        {"a => b", ClipKind::code},
        {"call(x);", ClipKind::code},
        {"", ClipKind::text},
        {" \n\r\t ", ClipKind::text},
        {"mail me at a@b.c please", ClipKind::text},
        {"https://x.com {}", ClipKind::code},
    };
    for (const Case& c : cases) {
        const ClipItem item = textItem(QString::fromUtf8(c.text));
        EXPECT_EQ(item.kind(), c.kind) << c.text;
    }
}

// The fields are added from the weaker to the stronger, on a text that would be a link by itself:
// with a hash and files set the entry is an image, and a sensitive reason then overrides both.
TEST(ClipKindTest, SecretBeatsPictureBeatsFiles)
{
    ClipItem item = textItem("https://example.com");
    item.setImageHash("abc");
    item.setFileURLs(QStringList{"/tmp/a"});
    EXPECT_EQ(item.kind(), ClipKind::image);
    item.setSensitiveReason("Key");
    EXPECT_EQ(item.kind(), ClipKind::secret);
    ClipItem files = textItem("x");
    // Having a file list is what counts, not its length: an empty list still makes the entry a
    // file.
    files.setFileURLs(QStringList{});
    EXPECT_EQ(files.kind(), ClipKind::file);
}

// The prefix keeps the kinds apart, so a text "h1" (t:h1) cannot collide with a picture whose hash
// is h1 (i:h1).
TEST(ContentKeyTest, FormsPerKind)
{
    ClipItem files = textItem("a, b");
    files.setFileURLs(QStringList{"/tmp/a", "/tmp/b"});
    EXPECT_EQ(files.contentKey(), "f:/tmp/a\n/tmp/b");
    files.setFileURLs(QStringList{});
    // An empty list keeps the file form and does not fall back to the text "a, b".
    EXPECT_EQ(files.contentKey(), "f:");
    ClipItem picture = textItem("Picture 1");
    picture.setImageHash("h1");
    picture.setFileURLs(QStringList{"/x"});
    // With a hash set, neither the files nor the title enter the key.
    EXPECT_EQ(picture.contentKey(), "i:h1");
    EXPECT_EQ(textItem("a").contentKey(), "t:a");
    // The text goes into the key untrimmed, so a trailing space makes a different key.
    EXPECT_NE(textItem("a").contentKey(), textItem("a ").contentKey());
    ClipItem secret = textItem("s3cret");
    secret.setSensitiveReason("Password");
    // A sensitive reason changes the kind but not the key: the same text has one key whether or
    // not it is marked.
    EXPECT_EQ(secret.contentKey(), "t:s3cret");
}

TEST(ClipItemTest, EqualityCoversEveryField)
{
    const ClipItem a = textItem("same");
    // A copy keeps the id, so the only differences below are the fields being set.
    ClipItem b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.setNote(QString());
    EXPECT_NE(a, b); // an empty note is not an absent note
    b = a;
    b.setImageLabels(QStringList{"x"});
    EXPECT_NE(a, b);
    EXPECT_NE(textItem("same"), textItem("same")); // fresh ids
}

TEST(ClipItemJsonTest, RequiredOnlyWritesFiveKeysInOrder)
{
    ClipItem item(QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f")));
    item.text = "a/b \"q\" é\n";
    item.date = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10, 500), Qt::UTC);
    QByteArray out;
    item.writeJson(out, ClipItem::DateForm::referenceSeconds);
    EXPECT_EQ(out, QByteArray("{\"id\":\"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F\",\"text\":\"a\\/b \\\"q\\\" ")
                       + QByteArray("\xC3\xA9\\n\",\"date\":10.5,\"pinned\":false,\"fromOtherDevice\":false}"));
    // QJsonObject sorts its keys, so only their number can be checked here; the order is proved by
    // the bytes above.
    EXPECT_EQ(item.toJson(ClipItem::DateForm::referenceSeconds).keys().size(), 5);
}

// The history file's bytes for entries with the rare fields in several combinations: keys in field
// order, each present only when set (an empty value is written), "/" escaped.
TEST(ClipItemJsonTest, WritesTheRareFieldsInFieldOrder)
{
    // One minute, 10 seconds and 250 ms after the start of 2001, hence 70.25 in the rows below.
    // The fractions .25 and .5 are exact in binary, so the written numbers are short and read back
    // unchanged.
    const QDateTime expiry(QDate(2001, 1, 1), QTime(0, 1, 10, 250), Qt::UTC);
    const struct {
        const char* name;
        std::function<void(ClipItem&)> set;
        const char* json; // after "pinned"
    } cases[] = {
        {"source",
         [](ClipItem& i) {
             i.setSourceApp("Editor");
             i.setSourceBundleID("org.example.editor");
         },
         R"(false,"sourceApp":"Editor","sourceBundleID":"org.example.editor","fromOtherDevice":false})"},
        {"files that expire",
         [&](ClipItem& i) {
             // pinned belongs to every entry and comes before the rare fields, which is why the
             // expected text of each row starts with its value.
             i.pinned = true;
             i.setFileURLs(QStringList{"/a b", "c"});
             i.setExpiresAt(expiry);
         },
         R"(true,"fileURLs":["\/a b","c"],"expiresAt":70.25,"fromOtherDevice":false})"},
        {"empty values",
         [](ClipItem& i) {
             // A null QString counts as set and is written as "", not as null or a missing key.
             // Reading gives an empty string, which Qt treats as equal to a null one, so the entry
             // read back still matches.
             i.setNote(QString());
             i.setImageLabels(QStringList{});
             i.setSensitiveReason(QString());
             i.fromOtherDevice = true;
         },
         R"(false,"sensitiveReason":"","note":"","fromOtherDevice":true,"imageLabels":[]})"},
        {"picture",
         [](ClipItem& i) {
             i.setImageHash("ab12");
             i.setImageText("line\nnext");
             // An empty label within the list is kept, so the positions of the labels survive.
             i.setImageLabels(QStringList{"cat", ""});
             i.setCollection("Work");
         },
         R"(false,"imageHash":"ab12","collection":"Work","fromOtherDevice":false,"imageText":"line\nnext",)"
         R"("imageLabels":["cat",""]})"},
        {"a picture that ended its reader",
         [](ClipItem& i) {
             i.setImageHash("ab12");
             i.setReadFailure("crashed");
         },
         R"(false,"imageHash":"ab12","fromOtherDevice":false,"readFailure":"crashed"})"},
        {"everything",
         [&](ClipItem& i) {
             // The setters run in exactly the reverse of the written order, so output that
             // followed the order of the calls would fail.
             i.setReadFailure("timedOut");
             i.setImageLabels(QStringList{"x"});
             i.setImageText("t");
             i.setNote("n");
             i.setRichFile("rich-1.rtf");
             i.setCollection("C");
             i.setExpiresAt(expiry);
             i.setSensitiveReason("Key");
             i.setFileURLs(QStringList{"/f"});
             i.setImageHash("h");
             i.setSourceBundleID("b");
             i.setSourceApp("a");
         },
         R"(false,"sourceApp":"a","sourceBundleID":"b","imageHash":"h","fileURLs":["\/f"],"sensitiveReason":"Key",)"
         R"("expiresAt":70.25,"collection":"C","richFile":"rich-1.rtf","note":"n","fromOtherDevice":false,)"
         R"("imageText":"t","imageLabels":["x"],"readFailure":"timedOut"})"},
        {"set, then unset",
         [](ClipItem& i) {
             // Unsetting must remove the key altogether; the result is the same as for an entry
             // that never had these fields.
             i.setNote("n");
             i.setCollection("C");
             i.setNote(std::nullopt);
             i.setCollection(std::nullopt);
         },
         R"(false,"fromOtherDevice":false})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixed id and date make the start of the output the same for each row, so a row needs
        // to state only what follows "pinned".
        ClipItem item(QUuid::fromString(QStringLiteral("6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f")));
        item.text = "t";
        item.date = QDateTime(QDate(2001, 1, 1), QTime(0, 0, 10, 500), Qt::UTC);
        c.set(item);
        QByteArray out;
        item.writeJson(out, ClipItem::DateForm::referenceSeconds);
        EXPECT_EQ(out, QByteArray(R"({"id":"6F1C2D3E-4A5B-4C6D-8E9F-0A1B2C3D4E5F","text":"t","date":10.5,"pinned":)")
                           + c.json);
        // The bytes are read back too, so a field that is written but not decoded fails here even
        // when its expected text is right.
        const ClipItem back = ClipItem::fromJson(parse(out), ClipItem::DateForm::referenceSeconds);
        EXPECT_EQ(back, item);
        EXPECT_EQ(qHash(back), qHash(item));
    }
}

// Sets all the rare fields at once and runs both date forms. The seconds form must give back an
// equal entry; the ISO form loses the 250 ms, so there only the date is compared, against the
// value cut to the whole second.
TEST(ClipItemJsonTest, RoundTripKeepsEveryFieldAndDropsUnknownKeys)
{
    ClipItem item = textItem("hello");
    item.pinned = true;
    item.setSourceApp("Editor");
    item.setSourceBundleID("org.example.editor");
    item.setImageHash("abc");
    item.setFileURLs(QStringList{"/a", "/b"});
    item.setSensitiveReason("Key");
    item.setExpiresAt(item.date.addSecs(120));
    item.setCollection("Work");
    item.setRichFile("rich-00.rtf");
    item.setNote("");
    item.fromOtherDevice = true;
    item.setImageText("words");
    item.setImageLabels(QStringList{"cat"});
    item.setReadFailure("memory");
    for (auto form : {ClipItem::DateForm::referenceSeconds, ClipItem::DateForm::iso8601}) {
        QByteArray out;
        item.writeJson(out, form);
        QJsonObject object = parse(out);
        ASSERT_FALSE(object.isEmpty()) << out.constData();
        // The byte writer and toJson() must agree on keys and values; a field added to just one of
        // them fails here.
        EXPECT_EQ(object, item.toJson(form));
        object.insert("unknown", 5);
        const ClipItem back = ClipItem::fromJson(object, form);
        if (form == ClipItem::DateForm::iso8601) {
            // The backup form keeps whole seconds only.
            EXPECT_EQ(back.date, item.date.addMSecs(-250));
            EXPECT_EQ(object.value("date").toString(), "2026-05-04T09:15:02Z");
        } else {
            EXPECT_EQ(back, item);
            // Writing the decoded entry again must give the first bytes, which shows that
            // "unknown" was ignored and not carried along.
            QByteArray again;
            back.writeJson(again, form);
            EXPECT_EQ(again, out);
        }
    }
}

// Missing flags read as false and a null optional field as absent, but a value of the wrong type
// is an error, even for an optional field, rather than being treated as unset.
TEST(ClipItemJsonTest, DecodingRules)
{
    // Holds just the required keys, so the checks on pinned and fromOtherDevice below see their
    // defaults. The date 12.0 means 12 seconds into 2001.
    const QJsonObject good{{"id", "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"}, {"text", "x"}, {"date", 12.0}};
    const ClipItem item = ClipItem::fromJson(good, ClipItem::DateForm::referenceSeconds);
    EXPECT_FALSE(item.pinned);
    EXPECT_FALSE(item.fromOtherDevice);
    EXPECT_EQ(item.date, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 12), Qt::UTC));

    QJsonObject withNulls = good;
    withNulls.insert("pinned", QJsonValue::Null);
    withNulls.insert("note", QJsonValue::Null);
    EXPECT_FALSE(ClipItem::fromJson(withNulls, ClipItem::DateForm::referenceSeconds).note());

    // Each row spoils one key of the good object, so the exception can come from that key alone.
    // Null is refused for the required text, though the optional note above accepts it. The list
    // [1] shows that the elements of fileURLs are checked as well, and a date string is refused
    // because this form expects a number.
    const std::pair<const char*, QJsonValue> bad[] = {
        {"id", QJsonValue()}, // removed below
        {"id", "not-a-uuid"}, {"id", 5},          {"text", QJsonValue::Null},  {"text", 3},     {"date", "2026-01-01"},
        {"pinned", "yes"},    {"fileURLs", "/a"}, {"fileURLs", QJsonArray{1}}, {"note", false}, {"expiresAt", "soon"},
    };
    for (const auto& [key, value] : bad) {
        QJsonObject object = good;
        if (value.isUndefined())
            object.remove(key);
        else
            object.insert(key, value);
        EXPECT_THROW(ClipItem::fromJson(object, ClipItem::DateForm::referenceSeconds), ClipItem::DecodingError) << key;
    }
}

// The rarely set fields live out of line, shared between copies: each one, set alone, must behave
// as a plain optional would through copies, moves, changes, comparison and hashing.
TEST(ClipItemTest, OutOfLineFieldsBehaveAsValues)
{
    // The functions run in this order on an entry or its copies. Several change functions
    // dereference the current value, so they must not be called before set.
    struct Field {
        const char* name;
        std::function<void(ClipItem&)> set;    // sets the field on an entry without it
        std::function<void(ClipItem&)> change; // changes the set value in place
        std::function<void(ClipItem&)> unset;
    };
    // Some rows set an empty value on purpose: "" for sensitiveReason, a null string for note, an
    // empty list for imageLabels. The entry must then still differ from one without the field.
    // richFile goes the other way and is changed to a null string, which must not count as unset.
    const Field fields[] = {
        {"sourceApp", [](ClipItem& i) { i.setSourceApp("Editor"); },
         [](ClipItem& i) { i.setSourceApp(*i.sourceApp() + u'!'); }, [](ClipItem& i) { i.setSourceApp(std::nullopt); }},
        {"sourceBundleID", [](ClipItem& i) { i.setSourceBundleID("org.example.e"); },
         [](ClipItem& i) { i.setSourceBundleID(*i.sourceBundleID() + u'x'); },
         [](ClipItem& i) { i.setSourceBundleID(std::nullopt); }},
        {"imageHash", [](ClipItem& i) { i.setImageHash("abc"); },
         [](ClipItem& i) { i.setImageHash(i.imageHash()->chopped(1)); },
         [](ClipItem& i) { i.setImageHash(std::optional<QString>()); }},
        {"fileURLs", [](ClipItem& i) { i.setFileURLs(QStringList{"/a"}); },
         [](ClipItem& i) { i.setFileURLs(*i.fileURLs() + QStringList{"/b"}); },
         [](ClipItem& i) { i.setFileURLs(std::nullopt); }},
        {"sensitiveReason", [](ClipItem& i) { i.setSensitiveReason(""); },
         [](ClipItem& i) { i.setSensitiveReason("Key"); }, [](ClipItem& i) { i.setSensitiveReason(std::nullopt); }},
        {"expiresAt", [](ClipItem& i) { i.setExpiresAt(i.date.addSecs(60)); },
         [](ClipItem& i) { i.setExpiresAt(i.expiresAt()->addMSecs(1)); },
         [](ClipItem& i) { i.setExpiresAt(std::nullopt); }},
        {"collection", [](ClipItem& i) { i.setCollection(std::optional<QString>("Work")); },
         [](ClipItem& i) { i.setCollection(QStringLiteral("Home")); },
         [](ClipItem& i) { i.setCollection(std::nullopt); }},
        {"richFile", [](ClipItem& i) { i.setRichFile("rich-00.rtf"); }, [](ClipItem& i) { i.setRichFile(QString()); },
         [](ClipItem& i) { i.setRichFile(std::nullopt); }},
        {"note", [](ClipItem& i) { i.setNote(QString()); }, [](ClipItem& i) { i.setNote("n"); },
         [](ClipItem& i) { i.setNote(std::nullopt); }},
        {"imageText", [](ClipItem& i) { i.setImageText("words"); },
         [](ClipItem& i) { i.setImageText(u'>' + *i.imageText()); }, [](ClipItem& i) { i.setImageText(std::nullopt); }},
        {"imageLabels", [](ClipItem& i) { i.setImageLabels(QStringList{}); },
         [](ClipItem& i) { i.setImageLabels(QStringList{"cat"}); },
         [](ClipItem& i) { i.setImageLabels(std::nullopt); }},
        {"readFailure", [](ClipItem& i) { i.setReadFailure(QStringLiteral("crashed")); },
         [](ClipItem& i) { i.setReadFailure(QStringLiteral("timedOut")); },
         [](ClipItem& i) { i.setReadFailure(std::nullopt); }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        // The entries below all descend from this one and so share its id, text and date; any
        // inequality comes from the field under test.
        const ClipItem plain = textItem("same");
        ClipItem a = plain;
        field.set(a);
        EXPECT_NE(a, plain);

        ClipItem copy = a;
        EXPECT_EQ(copy, a);
        // Equal entries must hash alike, or lookups in a hash container would miss them.
        EXPECT_EQ(qHash(copy), qHash(a));
        // A change through the copy leaves the original as it was.
        field.change(copy);
        EXPECT_NE(copy, a);
        // Setting the field a second time, from plain, gives this entry a block of its own, so
        // comparing block pointers instead of contents would fail here.
        ClipItem again = plain;
        field.set(again);
        EXPECT_EQ(a, again); // equal values in separate blocks compare equal
        EXPECT_EQ(qHash(a), qHash(again));

        // Moving carries the value; assigning over an entry replaces it.
        ClipItem moved = std::move(copy);
        // The moved entry has the changed value, not the one that was first set. The source of the
        // move is not used again.
        EXPECT_NE(moved, a);
        // Unsetting is tried on an entry that was moved into and, below, on a fresh copy that
        // still shares its block with another entry.
        field.unset(moved);
        EXPECT_EQ(moved.id, a.id);
        ClipItem back = a;
        field.unset(back);
        EXPECT_EQ(back, plain);
        EXPECT_EQ(moved, plain);
        // With its last rare field unset an entry holds no block, as one that never had any.
        EXPECT_TRUE(back.sharesRareFieldsWith(plain));
        EXPECT_TRUE(moved.sharesRareFieldsWith(plain));
        // Here back has no block left, so the assignment must bring the field back from a.
        back = a;
        EXPECT_EQ(back, a);
    }
}

// note() returns a view type that is not std::optional, so its tests, comparisons, value_or() and
// conversion are checked against the standard behaviour, first with the field absent and then set.
TEST(ClipItemTest, OptionalFieldsReadAndCompareAsStandardOptionals)
{
    ClipItem item = textItem("x");
    EXPECT_FALSE(item.note().has_value());
    EXPECT_EQ(item.note(), std::nullopt);
    EXPECT_EQ(item.note(), std::optional<QString>());
    EXPECT_EQ(item.note().value_or("none"), "none");
    // Reading an absent value must throw the standard exception, so callers can handle it as they
    // would for std::optional.
    EXPECT_THROW((void)item.note().value(), std::bad_optional_access);
    EXPECT_FALSE(item.note().toOptional().has_value());

    item.setNote("hi");
    EXPECT_TRUE(item.note());
    EXPECT_EQ(item.note(), QString("hi"));
    EXPECT_NE(item.note(), QString("ho"));
    EXPECT_EQ(item.note(), std::optional<QString>("hi"));
    EXPECT_NE(item.note(), std::optional<QString>());
    EXPECT_NE(item.note(), std::nullopt);
    EXPECT_EQ(item.note().value_or("none"), "hi");
    // Relies on the implicit conversion; toOptional() is the explicit way.
    const std::optional<QString> standard = item.note();
    EXPECT_EQ(standard, std::optional<QString>("hi"));

    // Copies share the rare fields' block until one of them changes a field.
    ClipItem copy = item;
    EXPECT_TRUE(copy.sharesRareFieldsWith(item));
    EXPECT_TRUE(copy.note().sharesWith(item.note()));
    // The setter must give the copy its own block before writing. Otherwise the original, which
    // shared it until now, would read "changed" too instead of "hi".
    copy.setNote("changed");
    EXPECT_FALSE(copy.sharesRareFieldsWith(item));
    EXPECT_FALSE(copy.note().sharesWith(item.note()));
    EXPECT_EQ(item.note(), QString("hi"));
    EXPECT_EQ(copy.note(), QString("changed"));
}
