/*
 * Checks the text that SecondLook builds (headline, title and the action handed to the model), the
 * kinds it offers, and how a pending request is held and taken. The language tests feed the two
 * sample paragraphs below to both TextLanguage and SecondLook, so a title is checked together with
 * the confidence behind it. The offer test puts a fake model and a manual clock under an
 * AIService, and so can change the model's state and the time by hand. The request test needs
 * neither, just the object and a signal spy.
 */
#include "ai/AIActions.h"
#include "ai/AIService.h"
#include "ai/SecondLook.h"
#include "ai/TextLanguage.h"
#include "common/SettingsFixture.h"
#include "fakes/FakeLanguageModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace larkspan;
using namespace larkspan::test;

namespace {

// The title test joins this with englishText to make a mixed sample. Changing the length of either
// shifts the balance and can lift one language over the threshold.
const QString french = QStringLiteral(
    "Le fichier de configuration est introuvable. Vérifiez que le chemin indiqué existe et que vous avez les droits "
    "de lecture sur ce dossier avant de relancer le programme.");
const QString englishText = QStringLiteral(
    "The configuration file could not be found. Check that the given path exists and that you may read the folder "
    "before you start the program again.");

} // namespace

TEST(SecondLookTest, HeadlineCountsNonEmptyLines)
{
    // Empty lines don't count, and a count of zero or one gets the general wording.
    // "a\n\nb\r\n\nc" leaves a, b and c, hence 3. The last row parts six letters with U+2028,
    // U+2029, U+0085, a vertical tab and a form feed, so each of these has to end a line to reach
    // 6.
    const struct {
        const char* text;
        const char* headline;
    } cases[] = {
        {"one line", "Copied text from the screen"},
        {"one line\n\n\r\n", "Copied text from the screen"},
        {"", "Copied text from the screen"},
        {"a\n\nb\r\n\nc", "Copied 3 lines from the screen"},
        {"a\u2028b\u2029c\u0085d\vE\fF", "Copied 6 lines from the screen"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SecondLook::headline(QString::fromUtf8(c.text)), QString::fromUtf8(c.headline)) << c.text;
}

TEST(SecondLookTest, ExplanationTitleNamesAConfidentForeignLanguage)
{
    EXPECT_EQ(SecondLook::explainTitle(french), QStringLiteral("Explanation · from French"));
    EXPECT_EQ(SecondLook::explainTitle(englishText), QStringLiteral("Explanation"));
    // Digits and a hex code give no foreign language to name, so the title stays plain.
    EXPECT_EQ(SecondLook::explainTitle(QStringLiteral("404 0x80070005")), QStringLiteral("Explanation"));
    // Half French, half English: no language holds 80 % of the text.
    const std::optional<TextLanguage::Guess> mixed = TextLanguage::dominant(french + QLatin1Char(' ') + englishText);
    // Must be an ASSERT, because the next line dereferences the optional.
    ASSERT_TRUE(mixed);
    EXPECT_LT(mixed->confidence, SecondLook::languageConfidence);
    EXPECT_EQ(SecondLook::explainTitle(french + QLatin1Char(' ') + englishText), QStringLiteral("Explanation"));

    const std::optional<TextLanguage::Guess> guess = TextLanguage::dominant(french);
    ASSERT_TRUE(guess);
    EXPECT_EQ(guess->code, QStringLiteral("fr"));
    EXPECT_GE(guess->confidence, 0.8);
    // Empty text gives no guess at all rather than one of zero confidence, so callers have to test
    // the optional first.
    EXPECT_EQ(TextLanguage::dominant(QString()), std::nullopt);
}

TEST(SecondLookTest, EnglishNamesOfLanguages)
{
    EXPECT_EQ(TextLanguage::englishName(QStringLiteral("de")), QStringLiteral("German"));
    // The script suffix doesn't reach the name: "zh-Hant" is plain Chinese.
    EXPECT_EQ(TextLanguage::englishName(QStringLiteral("zh-Hant")), QStringLiteral("Chinese"));
    EXPECT_EQ(TextLanguage::englishName(QStringLiteral("un")), QString());
    EXPECT_EQ(TextLanguage::englishName(QStringLiteral("qqq")), QString());
    EXPECT_EQ(TextLanguage::userLanguageName(QLocale(QLocale::Japanese, QLocale::Japan)), QStringLiteral("Japanese"));
}

TEST(SecondLookTest, TranslateGoesThroughTheModelIntoTheUsersLanguage)
{
    const AIActionItem action = SecondLook::translateAction(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(action, (AIActionItem{"Translate", "Translation",
                                    "Translate the text below into German. Reply with the translation only.", false}));

    const QDateTime now(QDate(2026, 1, 15), QTime(12, 0), Qt::UTC);
    // The action takes the stock Explain instructions unchanged; the detected language shows in
    // the title alone. The entry that comes with it carries the given text and time.
    const auto [explain, entry] =
        SecondLook::job({QUuid::createUuid(), french, SecondLook::Kind::explain}, now, QLocale::c());
    EXPECT_EQ(explain, (AIActionItem{"Explain", "Explanation · from French", instructions(AIAction::explain), false}));
    EXPECT_EQ(entry.text, french);
    EXPECT_EQ(entry.date, now);
    // One negated OR covers all three: the entry must have no image hash, no source app and no
    // sensitive reason.
    EXPECT_FALSE(entry.imageHash() || entry.sourceApp() || entry.sensitiveReason());
    EXPECT_EQ(SecondLook::job({QUuid::createUuid(), french, SecondLook::Kind::translate}, now,
                              QLocale(QLocale::Spanish, QLocale::Spain))
                  .first.instructions,
              QStringLiteral("Translate the text below into Spanish. Reply with the translation only."));
}

TEST(SecondLookTest, OfferNeedsTheModelAndExplainSwitchedOn)
{
    SettingsFixture f;
    AppSettings& settings = f.open();
    ManualClock clock;
    FakeLanguageModel model;
    AIService ai(&model, clock);
    EXPECT_EQ(SecondLook::offer(ai, settings),
              (QList<SecondLook::Kind>{SecondLook::Kind::explain, SecondLook::Kind::translate}));
    AIActions::setAction(settings, AIAction::explain, false);
    EXPECT_EQ(SecondLook::offer(ai, settings), QList<SecondLook::Kind>{SecondLook::Kind::translate});

    model.reason = QStringLiteral("No local AI model is set up.");
    // By now, anything the service kept from the calls above is a second old. With a reason set on
    // the model, neither kind is offered.
    clock.advanceSeconds(1);
    EXPECT_TRUE(SecondLook::offer(ai, settings).isEmpty());
}

TEST(SecondLookTest, ARequestIsTakenOnce)
{
    SecondLook look;
    QSignalSpy changed(&look, &SecondLook::requestChanged);
    look.ask(QStringLiteral("text"), SecondLook::Kind::explain);
    // Copied out before the second ask, which replaces the request and its id.
    const QUuid first = look.request()->id;
    look.ask(QStringLiteral("text"), SecondLook::Kind::explain);
    EXPECT_NE(look.request()->id, first); // the same choice twice is still a change
    const std::optional<SecondLook::Request> taken = look.take();
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->kind, SecondLook::Kind::explain);
    EXPECT_EQ(look.request(), std::nullopt);
    EXPECT_EQ(look.take(), std::nullopt);
    // Two asks and the first take signal once each, which makes 3. The second take finds nothing
    // and stays silent.
    EXPECT_EQ(changed.count(), 3);
}
