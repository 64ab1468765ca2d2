#include "store/ClipItem.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <functional>

using namespace larkspan;

// A history holds 100,000 entries: an id, the text, the date, the two flags side by side and one
// pointer per optional field. A field added inline grows every entry of every history.
static_assert(sizeof(void*) != 8 || sizeof(ClipItem) <= 144, "an entry outgrew its size budget");

namespace {

ClipItem textItem(const QString& text)
{
    ClipItem item;
    item.text = text;
    item.date = QDateTime(QDate(2026, 5, 4), QTime(9, 15, 2, 250), Qt::UTC);
    return item;
}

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

TEST(ClipKindTest, SecretBeatsPictureBeatsFiles)
{
    ClipItem item = textItem("https://example.com");
    item.imageHash = "abc";
    item.fileURLs = QStringList{"/tmp/a"};
    EXPECT_EQ(item.kind(), ClipKind::image);
    item.sensitiveReason = "Key";
    EXPECT_EQ(item.kind(), ClipKind::secret);
    ClipItem files = textItem("x");
    files.fileURLs = QStringList{};
    EXPECT_EQ(files.kind(), ClipKind::file);
}

TEST(ContentKeyTest, FormsPerKind)
{
    ClipItem files = textItem("a, b");
    files.fileURLs = QStringList{"/tmp/a", "/tmp/b"};
    EXPECT_EQ(files.contentKey(), "f:/tmp/a\n/tmp/b");
    files.fileURLs = QStringList{};
    EXPECT_EQ(files.contentKey(), "f:");
    ClipItem picture = textItem("Picture 1");
    picture.imageHash = "h1";
    picture.fileURLs = QStringList{"/x"};
    EXPECT_EQ(picture.contentKey(), "i:h1");
    EXPECT_EQ(textItem("a").contentKey(), "t:a");
    EXPECT_NE(textItem("a").contentKey(), textItem("a ").contentKey());
    ClipItem secret = textItem("s3cret");
    secret.sensitiveReason = "Password";
    EXPECT_EQ(secret.contentKey(), "t:s3cret");
}

TEST(ClipItemTest, EqualityCoversEveryField)
{
    const ClipItem a = textItem("same");
    ClipItem b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    b.note = QString();
    EXPECT_NE(a, b); // an empty note is not an absent note
    b = a;
    b.imageLabels = QStringList{"x"};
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
    EXPECT_EQ(item.toJson(ClipItem::DateForm::referenceSeconds).keys().size(), 5);
}

TEST(ClipItemJsonTest, RoundTripKeepsEveryFieldAndDropsUnknownKeys)
{
    ClipItem item = textItem("hello");
    item.pinned = true;
    item.sourceApp = "Editor";
    item.sourceBundleID = "org.example.editor";
    item.imageHash = "abc";
    item.fileURLs = QStringList{"/a", "/b"};
    item.sensitiveReason = "Key";
    item.expiresAt = item.date.addSecs(120);
    item.collection = "Work";
    item.richFile = "rich-00.rtf";
    item.note = "";
    item.fromOtherDevice = true;
    item.imageText = "words";
    item.imageLabels = QStringList{"cat"};
    for (auto form : {ClipItem::DateForm::referenceSeconds, ClipItem::DateForm::iso8601}) {
        QByteArray out;
        item.writeJson(out, form);
        QJsonObject object = parse(out);
        ASSERT_FALSE(object.isEmpty()) << out.constData();
        EXPECT_EQ(object, item.toJson(form));
        object.insert("unknown", 5);
        const ClipItem back = ClipItem::fromJson(object, form);
        if (form == ClipItem::DateForm::iso8601) {
            // The backup form keeps whole seconds only.
            EXPECT_EQ(back.date, item.date.addMSecs(-250));
            EXPECT_EQ(object.value("date").toString(), "2026-05-04T09:15:02Z");
        } else {
            EXPECT_EQ(back, item);
            QByteArray again;
            back.writeJson(again, form);
            EXPECT_EQ(again, out);
        }
    }
}

TEST(ClipItemJsonTest, DecodingRules)
{
    const QJsonObject good{{"id", "6f1c2d3e-4a5b-4c6d-8e9f-0a1b2c3d4e5f"}, {"text", "x"}, {"date", 12.0}};
    const ClipItem item = ClipItem::fromJson(good, ClipItem::DateForm::referenceSeconds);
    EXPECT_FALSE(item.pinned);
    EXPECT_FALSE(item.fromOtherDevice);
    EXPECT_EQ(item.date, QDateTime(QDate(2001, 1, 1), QTime(0, 0, 12), Qt::UTC));

    QJsonObject withNulls = good;
    withNulls.insert("pinned", QJsonValue::Null);
    withNulls.insert("note", QJsonValue::Null);
    EXPECT_FALSE(ClipItem::fromJson(withNulls, ClipItem::DateForm::referenceSeconds).note);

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
    struct Field {
        const char* name;
        std::function<void(ClipItem&)> set;    // sets the field on an entry without it
        std::function<void(ClipItem&)> change; // changes the set value in place
        std::function<void(ClipItem&)> unset;
    };
    const Field fields[] = {
        {"sourceApp", [](ClipItem& i) { i.sourceApp = "Editor"; }, [](ClipItem& i) { i.sourceApp->append('!'); },
         [](ClipItem& i) { i.sourceApp.reset(); }},
        {"sourceBundleID", [](ClipItem& i) { i.sourceBundleID = "org.example.e"; },
         [](ClipItem& i) { *i.sourceBundleID += "x"; }, [](ClipItem& i) { i.sourceBundleID = std::nullopt; }},
        {"imageHash", [](ClipItem& i) { i.imageHash = "abc"; }, [](ClipItem& i) { i.imageHash->chop(1); },
         [](ClipItem& i) { i.imageHash = std::optional<QString>(); }},
        {"fileURLs", [](ClipItem& i) { i.fileURLs = QStringList{"/a"}; },
         [](ClipItem& i) { i.fileURLs->append("/b"); }, [](ClipItem& i) { i.fileURLs.reset(); }},
        {"sensitiveReason", [](ClipItem& i) { i.sensitiveReason = ""; },
         [](ClipItem& i) { i.sensitiveReason.value() = "Key"; }, [](ClipItem& i) { i.sensitiveReason.reset(); }},
        {"expiresAt", [](ClipItem& i) { i.expiresAt = i.date.addSecs(60); },
         [](ClipItem& i) { *i.expiresAt = i.expiresAt->addMSecs(1); }, [](ClipItem& i) { i.expiresAt.reset(); }},
        {"collection", [](ClipItem& i) { i.collection = std::optional<QString>("Work"); },
         [](ClipItem& i) { i.collection.emplace("Home"); }, [](ClipItem& i) { i.collection.reset(); }},
        {"richFile", [](ClipItem& i) { i.richFile = "rich-00.rtf"; }, [](ClipItem& i) { i.richFile->clear(); },
         [](ClipItem& i) { i.richFile.reset(); }},
        {"note", [](ClipItem& i) { i.note = QString(); }, [](ClipItem& i) { *i.note = "n"; },
         [](ClipItem& i) { i.note.reset(); }},
        {"imageText", [](ClipItem& i) { i.imageText = "words"; }, [](ClipItem& i) { i.imageText->prepend('>'); },
         [](ClipItem& i) { i.imageText.reset(); }},
        {"imageLabels", [](ClipItem& i) { i.imageLabels = QStringList{}; },
         [](ClipItem& i) { i.imageLabels->append("cat"); }, [](ClipItem& i) { i.imageLabels.reset(); }},
    };
    for (const Field& field : fields) {
        SCOPED_TRACE(field.name);
        const ClipItem plain = textItem("same");
        ClipItem a = plain;
        field.set(a);
        EXPECT_NE(a, plain);

        ClipItem copy = a;
        EXPECT_EQ(copy, a);
        EXPECT_EQ(qHash(copy), qHash(a));
        // A change through the copy leaves the original as it was.
        field.change(copy);
        EXPECT_NE(copy, a);
        ClipItem again = plain;
        field.set(again);
        EXPECT_EQ(a, again); // equal values in separate blocks compare equal
        EXPECT_EQ(qHash(a), qHash(again));

        // Moving carries the value; assigning over an entry replaces it.
        ClipItem moved = std::move(copy);
        EXPECT_NE(moved, a);
        field.unset(moved);
        EXPECT_EQ(moved.id, a.id);
        ClipItem back = a;
        field.unset(back);
        EXPECT_EQ(back, plain);
        EXPECT_EQ(moved, plain);
        back = a;
        EXPECT_EQ(back, a);
    }
}

TEST(ClipItemTest, OptionalFieldsReadAndCompareAsStandardOptionals)
{
    ClipItem item = textItem("x");
    EXPECT_FALSE(item.note.has_value());
    EXPECT_EQ(item.note, std::nullopt);
    EXPECT_EQ(item.note, std::optional<QString>());
    EXPECT_EQ(item.note.value_or("none"), "none");
    EXPECT_THROW((void)item.note.value(), std::bad_optional_access);
    EXPECT_FALSE(item.note.toOptional().has_value());

    item.note = "hi";
    EXPECT_TRUE(item.note);
    EXPECT_EQ(item.note, QString("hi"));
    EXPECT_NE(item.note, QString("ho"));
    EXPECT_EQ(item.note, std::optional<QString>("hi"));
    EXPECT_NE(item.note, std::optional<QString>());
    EXPECT_NE(item.note, std::nullopt);
    EXPECT_EQ(item.note.value_or("none"), "hi");
    const std::optional<QString> standard = item.note;
    EXPECT_EQ(standard, std::optional<QString>("hi"));

    // Copies share the value until one is changed; assigning to an unshared one reuses its block.
    ClipItem copy = item;
    EXPECT_TRUE(copy.note.sharesWith(item.note));
    const QString* before = &*std::as_const(copy.note);
    copy.note = "changed";
    EXPECT_FALSE(copy.note.sharesWith(item.note));
    EXPECT_EQ(item.note, QString("hi"));
    const QString* block = &*std::as_const(copy.note);
    EXPECT_NE(block, before);
    copy.note = "again";
    EXPECT_EQ(&*std::as_const(copy.note), block);
}
