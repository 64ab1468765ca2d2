/*
 * Checks how a text is cut into typing steps: runs of text, and separate steps for line breaks and
 * tabs. A table compares whole plans, a second test checks rules that hold for several chunk
 * sizes, and a last one fixes the names and numbers of the speeds, which supply the chunk and the
 * delay.
 */
#include "pasting/TypeOut.h"

#include <gtest/gtest.h>

#include <ostream>

namespace larkspan {

// GoogleTest finds this by the namespace of Step, so it has to stand outside the unnamed
// namespace. It makes a failed comparison print the steps in readable form.
void PrintTo(const TypeOut::Step& step, std::ostream* os)
{
    switch (step.kind) {
    case TypeOut::Step::Kind::text: *os << "text(" << step.text.toStdString() << ")"; break;
    case TypeOut::Step::Kind::newline: *os << "newline"; break;
    case TypeOut::Step::Kind::tab: *os << "tab"; break;
    }
}

namespace {

using Step = TypeOut::Step;

QList<Step> texts(std::initializer_list<const char16_t*> runs)
{
    QList<Step> out;
    for (const char16_t* run : runs)
        out.append(Step::makeText(QString::fromUtf16(run)));
    return out;
}

struct PlanCase {
    const char* name;
    QString text;
    int chunk;
    QList<Step> expected;
};

TEST(TypeOutSteps, PlansTable)
{
    const QString emoji = QString::fromUtf16(u"\U0001F600");            // 2 units
    const QString thumbs = QString::fromUtf16(u"\U0001F44D\U0001F3FD"); // 4 units, one character
    // The chunk counts UTF-16 units, and 0 or less works like 1. Seven letters and an emoji are 9
    // units, so with a chunk of 8 the emoji moves to a step of its own. A character longer than
    // the chunk, such as the four units of thumbs with a chunk of 2, goes out whole. CR LF gives
    // one newline, a lone CR or LF one each.
    const QList<PlanCase> cases = {
        {"empty", QString(), 8, {}},
        {"abc chunk 8", QStringLiteral("abc"), 8, texts({u"abc"})},
        {"abc chunk 1", QStringLiteral("abc"), 1, texts({u"a", u"b", u"c"})},
        {"12 characters", QStringLiteral("ab cd ef gh "), 8, texts({u"ab cd ef", u" gh "})},
        {"20 letters normal", QString(20, QLatin1Char('x')), 8, texts({u"xxxxxxxx", u"xxxxxxxx", u"xxxx"})},
        {"crlf", QStringLiteral("a\r\nb"), 8, {Step::makeText("a"), Step::newline(), Step::makeText("b")}},
        {"lone cr", QStringLiteral("a\rb"), 8, {Step::makeText("a"), Step::newline(), Step::makeText("b")}},
        {"two lf",
         QStringLiteral("a\n\nb"),
         8,
         {Step::makeText("a"), Step::newline(), Step::newline(), Step::makeText("b")}},
        {"tab", QStringLiteral("x\ty"), 8, {Step::makeText("x"), Step::tab(), Step::makeText("y")}},
        {"only controls", QString::fromUtf16(u"\u0000\u001b\u007f\u0085"), 8, {}},
        {"controls dropped inside", QString::fromUtf16(u"a\u001bb"), 8, texts({u"ab"})},
        {"chunk 0", QStringLiteral("ab"), 0, texts({u"a", u"b"})},
        {"chunk -5", QStringLiteral("ab"), -5, texts({u"a", u"b"})},
        {"emoji does not fit",
         QStringLiteral("abcdefg") + emoji,
         8,
         {Step::makeText("abcdefg"), Step::makeText(emoji)}},
        {"long character alone",
         QStringLiteral("a") + thumbs + QStringLiteral("b"),
         2,
         {Step::makeText("a"), Step::makeText(thumbs), Step::makeText("b")}},
        {"line separators are text", QString::fromUtf16(u"a\u2028b"), 8, texts({u"a\u2028b"})},
        {"non-ascii", QString::fromUtf16(u"Grüße, Ελλάδα"), 8, texts({u"Grüße, Ε", u"λλάδα"})},
    };
    for (const PlanCase& c : cases)
        EXPECT_EQ(TypeOut::steps(c.text, c.chunk), c.expected) << c.name;
}

TEST(TypeOutSteps, NoStepIsEmptyOrSplitsACharacter)
{
    const QString text = QString::fromUtf16(u"e\u0301\U0001F600x\r\n\t\U0001F44D\U0001F3FDyz");
    // With a chunk of 1 the accented e and both emoji are longer than the chunk.
    for (int chunk : {1, 2, 3, 8}) {
        QString joined;
        for (const Step& step : TypeOut::steps(text, chunk)) {
            if (step.kind == Step::Kind::text) {
                EXPECT_FALSE(step.text.isEmpty());
                // A step that ended or began in the middle of a surrogate pair would type half a
                // character.
                EXPECT_FALSE(step.text.back().isHighSurrogate());
                EXPECT_FALSE(step.text.front().isLowSurrogate());
                joined += step.text;
            }
        }
        // Only the line break and the tab are missing, since they come as steps of their own.
        EXPECT_EQ(joined, QString::fromUtf16(u"e\u0301\U0001F600x\U0001F44D\U0001F3FDyz")) << chunk;
    }
}

TEST(TypeOutSpeed, RawValuesAndNumbers)
{
    EXPECT_EQ(toString(TypeOut::Speed::normal), QStringLiteral("Normal"));
    EXPECT_EQ(toString(TypeOut::Speed::slow), QStringLiteral("Slow"));
    EXPECT_EQ(typeOutSpeedFromString(QStringLiteral("Slow")), TypeOut::Speed::slow);
    // Names are matched with their case.
    EXPECT_EQ(typeOutSpeedFromString(QStringLiteral("slow")), std::nullopt);
    // So 100 units take 13 steps at normal speed and 100 steps at slow speed.
    EXPECT_EQ(TypeOut::chunk(TypeOut::Speed::normal), 8);
    EXPECT_EQ(TypeOut::chunk(TypeOut::Speed::slow), 1);
    EXPECT_EQ(TypeOut::stepDelayMs(TypeOut::Speed::normal), 12);
    EXPECT_EQ(TypeOut::stepDelayMs(TypeOut::Speed::slow), 30);
}

} // namespace
} // namespace larkspan
