#include "privacy/KnownAIApp.h"
#include "privacy/PlaceholderMap.h"
#include "privacy/SafePaste.h"
#include "privacy/SafePasteImage.h"
#include "privacy/SensitiveFinder.h"
#include "base/Error.h"

#include "PrivacyTestData.h"
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLocale>

using namespace larkspan;
using namespace larkspan::test;

namespace {

class SafePasteTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
    ManualClock clock;
    PlaceholderMap map{PlaceholderMap::defaultLifetime, clock};
};

} // namespace

TEST_F(SafePasteTest, SameAddressInTwoSpellingsSharesAPlaceholder)
{
    const auto masked = SafePaste::mask("Write to ANN@EXAMPLE.COM or ann@example.com.", map, nullptr);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->text, "Write to [EMAIL_1] or [EMAIL_1].");
    EXPECT_EQ(masked->count, 2);
    // The later occurrence was masked first, so its spelling comes back in both places.
    EXPECT_EQ(map.restore(masked->text).text, "Write to ann@example.com or ann@example.com.");
}

TEST_F(SafePasteTest, MaskingWorksFromTheEndOfTheText)
{
    const auto first = SafePaste::mask("From ann@example.com to bob@example.com", map, nullptr);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "From [EMAIL_2] to [EMAIL_1]");
    const auto second = SafePaste::mask("Call (415) 555-2671, mail bob@example.com", map, nullptr);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->text, "Call [PHONE_1], mail [EMAIL_1]");
}

TEST_F(SafePasteTest, RoundTripPutsEveryDetailBack)
{
    const QString card = withLuhnDigit("4539 1488 0343 646");
    const QString text = "Hi, I'm reachable at ann@example.com or (415) 555-2671.\n"
                         "Card "
                         + card
                         + ", SSN 123-45-6789, IBAN DE89370400440532013000,\n"
                           "password: correct-horse-battery, order 123456789012.";
    const auto masked = SafePaste::mask(text, map, nullptr);
    ASSERT_TRUE(masked);
    EXPECT_EQ(masked->count, 7);
    EXPECT_FALSE(masked->text.contains("ann@example.com"));
    EXPECT_FALSE(masked->text.contains("555-2671"));
    EXPECT_FALSE(masked->text.contains("correct-horse"));
    EXPECT_TRUE(masked->text.contains("[CARD_1]"));
    EXPECT_TRUE(masked->text.contains("[KEY_1]"));
    EXPECT_EQ(map.restorableCount(masked->text), 7);
    const auto restored = map.restore(masked->text);
    EXPECT_EQ(restored.text, text);
    EXPECT_EQ(restored.count, 7);

    // An answer that quotes placeholders after their pairs expired keeps them.
    clock.advanceSeconds(14401);
    EXPECT_EQ(map.restore(masked->text).count, 0);
}

TEST_F(SafePasteTest, NothingToMaskGivesNoResult)
{
    EXPECT_EQ(SafePaste::mask("Just an ordinary sentence.", map, nullptr), std::nullopt);
    EXPECT_EQ(SafePaste::mask("", map, nullptr), std::nullopt);
}

TEST(SafePasteAdvice, SummaryInFixedKindOrder)
{
    const auto findings = [](std::initializer_list<FindingKind> kinds) {
        QList<Finding> list;
        qsizetype at = 0;
        for (FindingKind kind : kinds) {
            list.append({kind, {at, at + 1}});
            at += 2;
        }
        return list;
    };
    using K = FindingKind;
    EXPECT_EQ(SafePasteAdvice::summary(findings({K::card, K::email, K::name, K::email})),
              "1 name, 2 emails, 1 card number");
    EXPECT_EQ(SafePasteAdvice::summary(findings({K::number, K::code, K::key, K::ssn, K::iban, K::phone})),
              "1 phone number, 1 bank account, 1 ID number, 1 key or password, 1 login code, 1 long number");
    EXPECT_EQ(SafePasteAdvice::summary(
                  findings({K::phone, K::phone, K::iban, K::iban, K::ssn, K::ssn, K::key, K::key, K::code, K::code,
                            K::number, K::number, K::name, K::name, K::card, K::card})),
              "2 names, 2 phone numbers, 2 card numbers, 2 bank accounts, 2 ID numbers, 2 keys or passwords, "
              "2 login codes, 2 long numbers");
    EXPECT_EQ(SafePasteAdvice::summary({}), "");
}

TEST(KnownAIApp, TableAndExactIdentities)
{
    const auto& all = KnownAIApp::all();
    ASSERT_EQ(all.size(), 6);
    EXPECT_EQ(all[0].name, "Claude");
    EXPECT_EQ(all[0].bundleID, "com.anthropic.claudefordesktop");
    EXPECT_TRUE(all[0].confirmed);
    for (int i = 1; i < all.size(); ++i)
        EXPECT_FALSE(all[i].confirmed) << all[i].name.toStdString();
    EXPECT_EQ(all[3].bundleID, "com.todesktop.230313mzl4w4u92");

    for (const char* known : {"com.anthropic.claudefordesktop", "com.openai.chat", "ai.perplexity.mac", "cursor",
                              "windsurf", "lm-studio", "cursor.desktop"})
        EXPECT_TRUE(KnownAIApp::isKnown(known)) << known;
    for (const char* unknown : {"com.openai.Chat", "Cursor", "firefox", "", "chat"})
        EXPECT_FALSE(KnownAIApp::isKnown(unknown)) << unknown;
}

TEST(KnownAIApp, InstalledRowsInTableOrder)
{
    const auto installed = KnownAIApp::installed(
        [](const QString& identity) { return identity == "windsurf" || identity == "com.openai.chat"; });
    ASSERT_EQ(installed.size(), 2);
    EXPECT_EQ(installed[0].name, "ChatGPT");
    EXPECT_EQ(installed[1].name, "Windsurf");

    ScopedHome home;
    EXPECT_TRUE(KnownAIApp::installed([](const QString&) { return false; }).isEmpty());
    const QString applications = home.dataHome() + "/applications";
    ASSERT_TRUE(QDir().mkpath(applications));
    QFile entry(applications + "/cursor.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=Cursor\nExec=cursor\n");
    entry.close();
    const auto found = KnownAIApp::installed();
    ASSERT_FALSE(found.isEmpty());
    EXPECT_TRUE(found.contains(KnownAIApp::all()[3]));
}

namespace {

class ScriptedRedactor : public PictureRedactor {
public:
    int boxes = 0;
    bool fail = false;
    Result redact(const QByteArray& picture) const override
    {
        if (fail)
            throw Error("Text recognition took too long.");
        return {boxes > 0 ? QByteArray("PNG:") + picture : picture, boxes};
    }
};

} // namespace

TEST(SafePasteImage, OutcomesOfTheRedaction)
{
    auto redactor = std::make_shared<ScriptedRedactor>();
    redactor->boxes = 2;
    EXPECT_EQ(SafePasteImage::prepare("pic", redactor).result(), MaskedImage::masked("PNG:pic", 2));
    redactor->boxes = 0;
    EXPECT_EQ(SafePasteImage::prepare("pic", redactor).result(), MaskedImage::nothingToMask());
    redactor->fail = true;
    EXPECT_EQ(SafePasteImage::prepare("pic", redactor).result(),
              MaskedImage::failed("Text recognition took too long."));

    // Without a redactor nothing can be hidden, and that is a failure, never an unmasked picture.
    const MaskedImage none = SafePasteImage::prepare("pic", nullptr).result();
    EXPECT_EQ(none.outcome, MaskedImage::Outcome::failed);
    EXPECT_EQ(none.message, "Couldn't hide the text in that picture.");
}
