/*
 * Pins down which text transforms an entry is offered and when that answer is worked out afresh.
 * An entry is reduced to a key of flags, text length and hash, and its list is kept under that key
 * until the cache overflows, a followed setting changes or the keyboard layouts change. A very
 * long text gets an empty answer first and the real one after a signal. The fixture supplies a
 * hand-moved clock and fake layouts, so time and languages change when a test says so.
 */
#include "WindowFixture.h"

#include "fakes/FakeKeyboardLayouts.h"
#include "privacy/NameFinder.h"
#include "tools/KeyboardLayoutFix.h"
#include "window/ApplicableTransforms.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace larkspan::test {
namespace {

using T = TextTransform;

ClipItem textItem(const QString& text)
{
    return ClipItem::create(text, QDateTime::currentDateTimeUtc());
}

// The constructor reads `layouts` and `clock`, so both must stay declared above `transforms`:
// members are built in declaration order. The nullptr stands where a name recogniser would go.
class ApplicableTransformsTest : public ::testing::Test {
protected:
    ApplicableTransformsTest() : transforms(std::make_shared<KeyboardLanguages>(layouts, clock), nullptr, clock) { }
    ManualClock clock;
    std::shared_ptr<FakeKeyboardLayouts> layouts = std::make_shared<FakeKeyboardLayouts>();
    ApplicableTransforms transforms;
};

TEST_F(ApplicableTransformsTest, KeysAreFlagsLengthAndHash)
{
    // Five characters but six UTF-8 bytes, since é takes two: the 6 in the expected keys tells a
    // byte count from a character count.
    ClipItem item = textItem(QStringLiteral("héllo"));
    // The seed is fixed at 0 and the hash printed as signed, as the key must match digit for
    // digit; a hash with its top bit set adds a minus sign of its own.
    const QString hash = QString::number(qint64(qHash(item.text, size_t(0))));
    EXPECT_EQ(ApplicableTransforms::key(item), QStringLiteral("00-6-") + hash);
    item.setRichFile(QStringLiteral("r.rtf"));
    EXPECT_EQ(ApplicableTransforms::key(item), QStringLiteral("01-6-") + hash);
    item.setSensitiveReason(QStringLiteral("Password"));
    // The first digit stands for a sensitive entry, the second for a rich file; the two are set
    // independently.
    EXPECT_EQ(ApplicableTransforms::key(item), QStringLiteral("11-6-") + hash);
}

TEST_F(ApplicableTransformsTest, ListsFollowTheEntrysKindAndFlags)
{
    ClipItem picture = textItem(QStringLiteral("x"));
    picture.setImageHash(QStringLiteral("ab"));
    ClipItem files = textItem(QStringLiteral("x"));
    files.setFileURLs(QStringList{QStringLiteral("/tmp/x")});
    EXPECT_TRUE(transforms.list(picture).isEmpty());
    EXPECT_TRUE(transforms.list(files).isEmpty());
    // Pictures and files are answered without taking a place in the cache.
    EXPECT_EQ(transforms.cacheSize(), 0);

    const QList<T> plain = transforms.list(textItem(QStringLiteral("hello world")));
    ASSERT_GE(plain.size(), 3);
    EXPECT_EQ(plain.mid(0, 3), (QList<T>{T::upper, T::lower, T::title}));
    EXPECT_FALSE(plain.contains(T::plainText));

    ClipItem rich = textItem(QStringLiteral("hello world"));
    rich.setRichFile(QStringLiteral("r.rtf"));
    const QList<T> withRich = transforms.list(rich);
    EXPECT_TRUE(withRich.contains(T::plainText));
    // indexOf gives -1 for a missing value, so this also fails if base64Encode is not in the list.
    EXPECT_LT(withRich.indexOf(T::plainText), withRich.indexOf(T::base64Encode));

    ClipItem secretWithMail = textItem(QStringLiteral("mail jane.doe@example.com"));
    secretWithMail.setSensitiveReason(QStringLiteral("Password"));
    // Both secrets carry the same reason and differ in their text: masking is offered here because
    // there is an address to mask, while the second secret gets nothing.
    EXPECT_EQ(transforms.list(secretWithMail), QList<T>{T::maskPrivate});
    ClipItem secret = textItem(QStringLiteral("hunter2"));
    secret.setSensitiveReason(QStringLiteral("Password"));
    EXPECT_TRUE(transforms.list(secret).isEmpty());
}

TEST_F(ApplicableTransformsTest, TheSameKeyRunsNoTestsTwice)
{
    int calls = 0;
    transforms.setTest([&](T, const QString&) {
        ++calls;
        return true;
    });
    transforms.list(textItem(QStringLiteral("same")));
    const int first = calls;
    // A separately created entry with equal text and flags has the same key, so the counter must
    // stand still.
    transforms.list(textItem(QStringLiteral("same")));
    EXPECT_EQ(calls, first);
    EXPECT_EQ(transforms.cacheSize(), 1);
}

TEST_F(ApplicableTransformsTest, AFullCacheIsEmptiedBeforeTheNextNewList)
{
    transforms.setTest([](T, const QString&) { return false; });
    // The loop runs to the limit inclusive and so makes cacheLimit + 1 lists. The size is compared
    // before a new list is added, which lets the cache go one over; the next unknown key then
    // empties it and leaves that one list.
    for (int i = 0; i <= ApplicableTransforms::cacheLimit; ++i)
        transforms.list(textItem(QString::number(i)));
    EXPECT_EQ(transforms.cacheSize(), ApplicableTransforms::cacheLimit + 1);
    transforms.list(textItem(QStringLiteral("0"))); // cached: nothing is emptied
    EXPECT_EQ(transforms.cacheSize(), ApplicableTransforms::cacheLimit + 1);
    transforms.list(textItem(QStringLiteral("new")));
    EXPECT_EQ(transforms.cacheSize(), 1);
}

TEST_F(ApplicableTransformsTest, SettingsTheTestsReadEmptyTheCache)
{
    ScopedHome home;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
    AppSettings settings(defaults, {});
    transforms.followSettings(settings);
    transforms.list(textItem(QStringLiteral("a")));
    EXPECT_EQ(transforms.cacheSize(), 1);
    // Flipping the current value makes this a real change whatever the default is.
    settings.setMaskNames(!settings.maskNames());
    EXPECT_EQ(transforms.cacheSize(), 0);

    // A change of the enabled keyboard layouts is noticed within 5 s.
    transforms.list(textItem(QStringLiteral("a")));
    layouts->languages = {QStringLiteral("el")};
    clock.advance(Clock::Duration(1000));
    transforms.list(textItem(QStringLiteral("b")));
    EXPECT_EQ(transforms.cacheSize(), 2);
    clock.advance(Clock::Duration(5000));
    // The clock now stands at 6 s, past the 5 s limit, so the layouts are read again and the cache
    // is emptied. That happens although "b" was already cached: just its new list remains.
    transforms.list(textItem(QStringLiteral("b")));
    EXPECT_EQ(transforms.cacheSize(), 1);
}

// Recognises one name wherever it stands.
class OneNameTagger : public NameTagger {
public:
    // The search covers the given range, which must lie inside the text, but the answer counts
    // from the start of the whole text. In "Ask Ann Lee tomorrow" the name is found at 4 and gives
    // 4 to 11, the end being exclusive.
    QList<TextRange> personalNames(QStringView text, TextRange range) const override
    {
        const qsizetype at = text.sliced(range.start, range.length()).indexOf(u"Ann Lee");
        if (at < 0)
            return {};
        return {TextRange{range.start + at, range.start + at + 7}};
    }
};

TEST_F(ApplicableTransformsTest, NamesAreMaskedWithTheRecogniserWhileTheUserWantsIt)
{
    ScopedHome home;
    DefaultsStore defaults(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
    AppSettings settings(defaults, {});
    const ClipItem item = textItem(QStringLiteral("Ask Ann Lee tomorrow"));
    struct Case {
        bool withRecogniser;
        bool maskNames;
        bool offered;
    };
    for (const Case c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        // A new object for each case, so no list cached under the previous setting can answer.
        ApplicableTransforms names(nullptr, c.withRecogniser ? std::make_shared<OneNameTagger>() : nullptr, clock);
        settings.setMaskNames(c.maskNames);
        names.followSettings(settings);
        EXPECT_EQ(names.list(item).contains(T(T::maskPrivate)), c.offered) << c.withRecogniser << c.maskNames;
        EXPECT_EQ(bool(names.context().names), c.withRecogniser && c.maskNames);
    }
}

TEST_F(ApplicableTransformsTest, ALongTextIsTestedInTheBackground)
{
    const ClipItem huge = textItem(QString(1'000'000, QLatin1Char('x')) + QStringLiteral("\n{\"a\": 1}"));
    // The spy has to listen before the list is asked for, as that call starts the background work.
    QSignalSpy ready(&transforms, &ApplicableTransforms::ready);
    EXPECT_TRUE(transforms.list(huge).isEmpty());
    // An empty list alone could mean that nothing applies; isKnown tells that apart from a text
    // still being tested.
    EXPECT_FALSE(transforms.isKnown(huge));
    ASSERT_TRUE(ready.wait(30000));
    EXPECT_EQ(ready[0][0].toString(), ApplicableTransforms::key(huge));
    const QList<T> list = transforms.list(huge);
    EXPECT_EQ(list.mid(0, 3), (QList<T>{T::upper, T::lower, T::title}));
    EXPECT_TRUE(list.contains(T::singleLine));
}

} // namespace
} // namespace larkspan::test
