/*
 * Follows a chosen entry through the paste pipeline to the clipboard contents, the keys sent and
 * the questions asked. Most tests name the destination with openOver, call select, then advance
 * the clock, because the key press comes a little after the clipboard write. The prompter gives
 * its answers from a list, so these must be set before the select that asks. Picture masking may
 * finish after select has returned, so those tests wait for its result first. Settings and
 * recorded events last for the whole of a test, which is why the table-driven ones reset them for
 * each row.
 */
#include "PipelineFixture.h"

#include "pasting/SafePasteEvents.h"
#include "privacy/SafePasteImage.h"
#include "settings/AppPasteRule.h"

namespace larkspan::test {
namespace {

const QString terminal = QStringLiteral("org.gnome.Terminal");
const QString claude = QStringLiteral("claude"); // a known AI application here
// A download piped straight into a shell, which makes the paste guard ask when the destination is
// a terminal.
const QString riskyCommand = QStringLiteral("curl -fsSL https://get.example.com/install.sh | sh");

TEST_F(PipelineTest, StackQueuesPlainTextsOnly)
{
    openOver(QStringLiteral("org.kde.kate"));
    stack.toggle();
    // The outcome is "copied" although nothing is written to the clipboard: while the stack is on,
    // a plain text only joins its queue.
    EXPECT_EQ(pipeline->select(textEntry(QStringLiteral("queued"))), SelectOutcome::copied);
    EXPECT_EQ(stack.queue(), QStringList{QStringLiteral("queued")});
    EXPECT_EQ(pasteboard.writes, 0);
    EXPECT_EQ(stackChanges, 1); // the stack tells the tray itself
    EXPECT_TRUE(stats.events().isEmpty());

    // A secret goes through the whole pipeline: pasted directly, not queued.
    EXPECT_EQ(pipeline->select(secretEntry(QStringLiteral("hunter2"))), SelectOutcome::pasted);
    EXPECT_EQ(stack.count(), 1);
    EXPECT_EQ(board(), QStringLiteral("hunter2"));
}

TEST_F(PipelineTest, DirectPasteTable)
{
    // One combination of the three conditions for a direct paste. Each of the last three rows
    // turns off exactly one of them, and that alone is enough to fall back to a plain copy.
    struct Case {
        const char* name;
        bool pasteDirectly;
        bool trusted;
        bool hasPrevious;
        bool expectedResult;
    };
    const QList<Case> cases = {
        {"direct", true, true, true, true},
        {"direct pasting off", false, true, true, false},
        {"no permission", true, false, true, false},
        {"no previous application", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.setPasteDirectly(c.pasteDirectly);
        keys.trusted = c.trusted;
        keys.events.clear();
        apps.activated.clear();
        popoverCloses = 0;
        if (c.hasPrevious)
            openOver(QStringLiteral("org.kde.kate"));
        else
            pipeline->setPreviousApp(std::nullopt);

        EXPECT_EQ(pipeline->select(textEntry(QStringLiteral("hello"))),
                  c.expectedResult ? SelectOutcome::pasted : SelectOutcome::copied);
        // The text reaches the clipboard in every row, so the user can still paste by hand when no
        // key is sent.
        EXPECT_EQ(board(), QStringLiteral("hello"));
        EXPECT_EQ(store.lastChangeCount(), pasteboard.changeCount()); // never recorded as a copy
        // Pins the delay between clipboard write and key press at 150 ms: nothing at 149 ms, the
        // shortcut one millisecond later. Without the first check, a key sent too early would go
        // unnoticed.
        clock.advance(std::chrono::milliseconds(149));
        EXPECT_TRUE(keys.events.isEmpty());
        clock.advance(std::chrono::milliseconds(1));
        EXPECT_EQ(keys.events, c.expectedResult ? QStringList{QStringLiteral("ctrl+v")} : QStringList{});
        EXPECT_EQ(popoverCloses, c.expectedResult ? 1 : 0);
        EXPECT_EQ(apps.activated.size(), c.expectedResult ? 1 : 0);
    }
    // The permission question was asked once, whatever happened after.
    EXPECT_EQ(keys.permissionRequests, 1);
    // The "no permission" row has already used up the one request, so a second select without
    // permission must leave the count at 1.
    keys.trusted = false;
    settings.setPasteDirectly(true);
    openOver(QStringLiteral("org.kde.kate"));
    pipeline->select(textEntry(QStringLiteral("again")));
    EXPECT_EQ(keys.permissionRequests, 1);
}

TEST_F(PipelineTest, StatisticsRecordPlainTextsWithAKnownDestination)
{
    openOver(QStringLiteral("org.kde.kate"));
    const ClipItem plain = textEntry(QStringLiteral("hello"));
    pipeline->select(plain);
    pipeline->select(secretEntry(QStringLiteral("hunter2")));
    // Two selects but one event: the secret leaves no trace in the statistics, not even its
    // destination.
    ASSERT_EQ(stats.events().size(), 1);
    EXPECT_EQ(stats.events().first().id, plain.id);
    EXPECT_EQ(stats.events().first().app, QStringLiteral("org.kde.kate"));

    // With suggestions for the application turned off nothing more is recorded, so the count stays
    // at 1 for the same text that was counted above.
    settings.setSuggestForApp(false);
    pipeline->select(plain);
    EXPECT_EQ(stats.events().size(), 1);
}

TEST_F(PipelineTest, GuardWarningAnswers)
{
    struct Case {
        const char* name;
        // Index of the pressed button in the alert's list, so 0 is "Don't paste" and 1 is "Paste
        // anyway". -1 stands for an alert closed without a choice and has to act like a refusal.
        int answer;
        // True even for a refusal: the outcome says that the pipeline has taken the paste over,
        // not that text was sent. The board and the keys show what really happened.
        bool expectedResult;
        QString expectedBoard;
        QStringList expectedKeys;
    };
    const QList<Case> cases = {
        {"don't paste", 0, true, QString(), {}},
        {"closed", -1, true, QString(), {}},
        {"paste anyway", 1, true, riskyCommand, {QStringLiteral("ctrl+shift+v")}}, // terminals paste with Shift
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Emptied for each row, so that a refused paste leaves board() empty and text from an
        // earlier row can't pass for a result of this one.
        pasteboard.clear();
        keys.events.clear();
        prompter.asked.clear();
        prompter.answers = {c.answer};
        openOver(terminal, QStringLiteral("Terminal"));
        const int before = int(stats.events().size());
        EXPECT_EQ(pipeline->select(textEntry(riskyCommand)),
                  c.expectedResult ? SelectOutcome::pasted : SelectOutcome::copied);
        ASSERT_EQ(prompter.asked.size(), 1);
        const Prompter::Alert& alert = prompter.asked.first();
        EXPECT_EQ(alert.message, QStringLiteral("Check this before you paste it into Terminal"));
        EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Don't paste"), QStringLiteral("Paste anyway")}));
        EXPECT_TRUE(alert.informativeText.startsWith(QStringLiteral("• ")));
        EXPECT_TRUE(alert.informativeText.contains(QStringLiteral("\n\n"))); // the detail line
        EXPECT_TRUE(alert.informativeText.endsWith(
            QStringLiteral("\n\nIf you didn't write this yourself, or a web page told you to run it, don't.")));
        EXPECT_EQ(board(), c.expectedBoard);
        EXPECT_EQ(stats.events().size(), before + 1); // recorded before the review
        // A full second is well past the 150 ms key delay, so an empty key list proves that a
        // refusal sends nothing later either.
        clock.advanceSeconds(1);
        EXPECT_EQ(keys.events, c.expectedKeys);
    }
}

TEST_F(PipelineTest, HiddenCharactersOnlyOffersTheStrippedText)
{
    // An empty application name makes the question speak of "this app" instead of leaving a gap in
    // the sentence.
    openOver(terminal, QString());
    prompter.answers = {0};
    // U+200B is a zero-width space: the text looks like "ls -la" but has 7 characters instead of
    // 6.
    const QString text = QString::fromUtf16(u"ls\u200b -la");
    EXPECT_EQ(pipeline->select(textEntry(text)), SelectOutcome::pasted);
    ASSERT_EQ(prompter.asked.size(), 1);
    const Prompter::Alert& alert = prompter.asked.first();
    EXPECT_EQ(alert.message, QStringLiteral("Check this before you paste it into this app"));
    // The order differs from the other guard alert. Button 0 pastes the stripped text here,
    // whereas there it refuses, so an answer index means something only together with its button
    // list.
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Paste without hidden characters"),
                                          QStringLiteral("Paste anyway"), QStringLiteral("Cancel")}));
    const QStringList lines = alert.informativeText.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3); // the headline, a blank line, the closing sentence: no detail line
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("• ")));
    EXPECT_TRUE(lines[1].isEmpty());
    EXPECT_EQ(board(), QStringLiteral("ls -la"));
    EXPECT_TRUE(store.items().isEmpty()); // the stripped text is never recorded
}

TEST_F(PipelineTest, LongDetailsAreCutAt240Characters)
{
    openOver(terminal);
    // Tries both sides of the limit: a command of exactly 240 characters and one of 241.
    for (int extra : {0, 1}) {
        prompter.asked.clear();
        prompter.answers = {0};
        // The pipe-to-shell rule shows the matching part of the text as its detail.
        QString command = QStringLiteral("curl https://example.com/");
        // The start has 25 characters and the " | sh" added below has 5, so the filler is 210
        // letters for extra 0 and 211 for extra 1. The total is then 240 or 241, with the whole
        // command part of the match.
        command += QString(240 - int(command.size()) - 5 + extra, QLatin1Char('a'));
        command += QStringLiteral(" | sh");
        ASSERT_EQ(command.size(), 240 + extra);
        pipeline->select(textEntry(command));
        ASSERT_EQ(prompter.asked.size(), 1);
        const QString info = prompter.asked.first().informativeText;
        // The newline after the command matters: it shows that the detail ends there with no
        // ellipsis. At 241 characters the first 240 are kept and "…" follows, so only the final
        // "h" is lost.
        if (extra == 0)
            EXPECT_TRUE(info.contains(QStringLiteral("\n\n") + command + QStringLiteral("\n"))) << info.toStdString();
        else
            EXPECT_TRUE(info.contains(QStringLiteral("\n\n") + command.left(240) + QStringLiteral("…\n")))
                << info.toStdString();
    }
}

TEST_F(PipelineTest, SecretsAndPicturesAreNeverReviewed)
{
    openOver(terminal);
    // The same text asks a question when it is a plain entry, so the silence here comes from the
    // entry being a secret.
    pipeline->select(secretEntry(riskyCommand));
    EXPECT_TRUE(prompter.asked.isEmpty());
    // With the guard switched off, the plain entry passes without a question too, even into a
    // terminal.
    settings.setPasteGuard(false);
    pipeline->select(textEntry(riskyCommand));
    EXPECT_TRUE(prompter.asked.isEmpty());
}

// A secret goes on the clipboard with the concealed markers, so that other clipboard tools keep no
// copy of it: chosen in the window, and as the original of a masked paste (copied, or put back in
// place of the masked text). Everything else goes without them.
TEST_F(PipelineTest, SecretsGoOnTheClipboardConcealed)
{
    // Both markers have to be present: the hint with the exact value "secret", and the concealed
    // type with whatever value.
    const auto concealed = [&] {
        return pasteboard.data(PasteboardType::passwordManagerHint) == QByteArray("secret")
               && pasteboard.data(PasteboardType::concealed).has_value();
    };
    openOver(QStringLiteral("org.kde.kate"));
    pipeline->select(secretEntry(QStringLiteral("hunter2")));
    EXPECT_EQ(board(), QStringLiteral("hunter2"));
    EXPECT_TRUE(concealed());
    // A later plain text must not inherit the markers of the secret before it, or clipboard tools
    // would skip an ordinary copy.
    pipeline->select(textEntry(QStringLiteral("plain")));
    EXPECT_FALSE(pasteboard.data(PasteboardType::passwordManagerHint));

    // The original of a masked paste that holds a key.
    openOver(claude, QStringLiteral("Claude"));
    PasteRules::setSafePaste(settings, true, claude, QStringLiteral("Claude"));
    // Four letters and "Z7" eight times give a 20-character key. It makes the original a text that
    // has to be concealed, which the e-mail address alone would not do.
    const QString key = QStringLiteral("AKIA") + QStringLiteral("Z7").repeated(8);
    const QString original = QStringLiteral("key ") + key + QStringLiteral(" for jane.doe@example.org");
    pipeline->select(textEntry(original));
    ASSERT_TRUE(pipeline->pasteHUD().showsCopy());
    // What is on the clipboard now is the masked text, which no longer holds the key and so needs
    // no markers. They come back as soon as the original is copied.
    EXPECT_FALSE(concealed());
    pipeline->pasteHUD().copyTapped();
    EXPECT_EQ(board(), original);
    EXPECT_TRUE(concealed());
    pipeline->replaceMasked(original, claude);
    EXPECT_TRUE(concealed());
    // An original with only an e-mail address is private enough to be masked but isn't treated as
    // a secret, so it goes out without markers.
    pipeline->replaceMasked(QStringLiteral("write to jane.doe@example.org"), claude);
    EXPECT_FALSE(pasteboard.data(PasteboardType::passwordManagerHint));
}

TEST_F(PipelineTest, AskingTakesThePasteOverUntilAnswered)
{
    openOver(terminal);
    // The answer is held back, so select returns while the question is still open. It must already
    // report "pasted", and the clipboard must stay untouched until answerPending delivers the
    // choice.
    prompter.deferred = true;
    EXPECT_EQ(pipeline->select(textEntry(riskyCommand)), SelectOutcome::pasted);
    EXPECT_EQ(pasteboard.writes, 0);
    prompter.answerPending(1);
    EXPECT_EQ(board(), riskyCommand);
    clock.advanceSeconds(0.2);
    EXPECT_EQ(keys.events, QStringList{QStringLiteral("ctrl+shift+v")});
}

TEST_F(PipelineTest, SafePasteMasksForItsApplications)
{
    openOver(claude, QStringLiteral("Claude"));
    PasteRules::setSafePaste(settings, true, claude, QStringLiteral("Claude"));
    const QString text = QStringLiteral("Write to jane.doe@example.org please");
    EXPECT_EQ(pipeline->select(textEntry(text)), SelectOutcome::pasted);
    EXPECT_FALSE(board().contains(QStringLiteral("jane.doe@example.org")));
    // The address is replaced by a numbered placeholder, so the rest of the sentence stays
    // readable.
    EXPECT_TRUE(board().contains(QStringLiteral("[EMAIL_1]")));
    PasteHUD& hud = pipeline->pasteHUD();
    EXPECT_TRUE(hud.isVisible());
    EXPECT_TRUE(hud.headline().startsWith(QStringLiteral("Masked ")));
    // Replace is offered because the destination is known; a masked text without one gets only
    // Copy.
    EXPECT_TRUE(hud.showsReplace());
    EXPECT_TRUE(prompter.asked.isEmpty()); // an application with a rule gets no offer

    // A text without details goes out as it is.
    pipeline->select(textEntry(QStringLiteral("nothing private")));
    EXPECT_EQ(board(), QStringLiteral("nothing private"));
}

TEST_F(PipelineTest, SafePasteOfferTable)
{
    const QString text = QStringLiteral("Call me: jane.doe@example.org");
    struct Case {
        const char* name;
        int answer;
        bool expectMasked;
    };
    for (const Case& c : {Case{"mask and remember", 0, true}, Case{"paste as is", 1, false}}) {
        SCOPED_TRACE(c.name);
        // Each answer is remembered in its own place: "Mask and remember" adds a rule, "Paste as
        // is" adds the application to the declined list. Both are emptied, or the first row's
        // answer would keep the second from asking.
        settings.setAppRules({});
        settings.setSafePasteDeclined({});
        prompter.asked.clear();
        prompter.answers = {c.answer};
        openOver(claude, QStringLiteral("Claude"));
        pipeline->select(textEntry(text));
        ASSERT_EQ(prompter.asked.size(), 1);
        EXPECT_EQ(prompter.asked.first().message, QStringLiteral("Mask private details before pasting into Claude?"));
        EXPECT_TRUE(prompter.asked.first().informativeText.startsWith(QStringLiteral("This text has 1 email")));
        EXPECT_EQ(prompter.asked.first().buttons,
                  (QStringList{QStringLiteral("Mask and remember"), QStringLiteral("Paste as is")}));
        EXPECT_EQ(board().contains(QStringLiteral("[EMAIL_1]")), c.expectMasked);
        EXPECT_EQ(PasteRules::usesSafePaste(settings, claude), c.expectMasked);
        EXPECT_EQ(settings.safePasteDeclined().contains(claude), !c.expectMasked);

        // Never asked again for that application.
        pipeline->select(textEntry(text));
        EXPECT_EQ(prompter.asked.size(), 1);
    }

    // No offer: an application with any paste rule, an unknown destination, a text without details.
    settings.setAppRules({{claude, AppPasteRule{QStringLiteral("Claude"), QStringLiteral("UPPERCASE")}}});
    settings.setSafePasteDeclined({});
    prompter.asked.clear();
    pipeline->select(textEntry(text));
    pipeline->setPreviousApp(std::nullopt);
    pipeline->select(textEntry(text));
    // With no rule left and nothing declined, only the lack of private details can hold the offer
    // back for the last select.
    settings.setAppRules({});
    openOver(claude);
    pipeline->select(textEntry(QStringLiteral("plain words")));
    EXPECT_TRUE(prompter.asked.isEmpty());
}

TEST_F(PipelineTest, PasteRuleTransformsTheText)
{
    settings.setAppRules(
        {{QStringLiteral("org.kde.kate"), AppPasteRule{QStringLiteral("Kate"), QStringLiteral("UPPERCASE")}}});
    openOver(QStringLiteral("org.kde.kate"));
    pipeline->select(textEntry(QStringLiteral("shout")));
    EXPECT_EQ(board(), QStringLiteral("SHOUT"));
}

TEST_F(PipelineTest, SkipNextLetsOnePasteThroughUnmasked)
{
    PasteRules::setSafePaste(settings, true, claude, QStringLiteral("Claude"));
    openOver(claude);
    // Must come before the first emit: a Qt signal sent with no connection is lost, and the
    // request with it.
    pipeline->connectSafePasteEvents();
    const QString text = QStringLiteral("Reply to jane.doe@example.org");
    Q_EMIT safePasteEvents.skipNext(text);
    pipeline->select(textEntry(text));
    EXPECT_EQ(board(), text);
    // The first paste used the request up, so the same text to the same application is masked
    // again.
    pipeline->select(textEntry(text));
    EXPECT_NE(board(), text);

    // An expired request no longer applies.
    Q_EMIT safePasteEvents.skipNext(text);
    clock.advanceSeconds(601);
    pipeline->select(textEntry(text));
    EXPECT_NE(board(), text);
}

TEST_F(PipelineTest, SecretIsClearedAfterPasteOrCopy)
{
    struct Case {
        const char* name;
        bool trusted;
        // Seconds until the clipboard is emptied: 1 after a paste, but 15 when the secret was only
        // copied, since the user still has to paste it by hand.
        double clearsAfter;
        bool copiedMeanwhile;
    };
    const QList<Case> cases = {
        {"pasted", true, 1, false}, {"only copied", false, 15, false}, {"replaced meanwhile", true, 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys.trusted = c.trusted;
        openOver(QStringLiteral("org.kde.kate"));
        pipeline->select(secretEntry(QStringLiteral("s3cret!")));
        EXPECT_EQ(board(), QStringLiteral("s3cret!"));
        if (c.copiedMeanwhile)
            pasteboard.simulateCopyText(QStringLiteral("other"));
        // Looks 10 ms before and 10 ms after the deadline, so for a pasted secret at 0.99 s and
        // 1.01 s. This catches clearing that comes too early as well as too late.
        clock.advanceSeconds(c.clearsAfter - 0.01);
        EXPECT_FALSE(pasteboard.types().isEmpty());
        clock.advanceSeconds(0.02);
        if (c.copiedMeanwhile) {
            // Clearing must apply only to the secret itself. Something copied in the meantime
            // belongs to the user and has to survive the deadline.
            EXPECT_EQ(board(), QStringLiteral("other"));
        } else {
            EXPECT_TRUE(pasteboard.types().isEmpty());
            // Emptying the clipboard changes its count as well, and the store has to know the new
            // one, or it would take the clearing for a fresh copy.
            EXPECT_EQ(store.lastChangeCount(), pasteboard.changeCount());
        }
    }
}

class PictureTest : public PipelineTest {
protected:
    // Returns the same bytes and a count of 2 for whatever picture it gets. The tests can then
    // recognise the masked result on the clipboard and expect "Masked 2 items" in the notice.
    struct FakeRedactor : PictureRedactor {
        Result redact(const QByteArray&) const override { return {QByteArray("masked-png"), 2}; }
    };

    // Without a file the entry still carries its hash but there is no picture behind it, which is
    // how the tests get an entry that can't be put on the clipboard.
    ClipItem pictureEntry(bool withFile)
    {
        ClipItem item;
        item.setImageHash(QStringLiteral("0123abcd"));
        item.date = clock.now();
        if (withFile)
            writePicture(*item.imageHash(), Qt::red);
        return item;
    }
};

TEST_F(PictureTest, MaskedPictureIsPastedWithItsNotice)
{
    // Has to come before the steps that use the pipeline, so that they run on the one with this
    // redactor.
    makePipeline(std::make_shared<FakeRedactor>());
    PasteRules::setSafePaste(settings, true, claude, QStringLiteral("Claude"));
    openOver(claude);
    EXPECT_EQ(pipeline->select(pictureEntry(true)), SelectOutcome::pasted);
    EXPECT_EQ(popoverCloses, 1);
    // select reports its outcome without waiting for the mask, so the picture may arrive later.
    // The clock is advanced only afterwards, because the key delay has to follow the clipboard
    // write.
    ASSERT_TRUE(waitUntil([&] { return pasteboard.data(PasteboardType::png).has_value(); }));
    EXPECT_EQ(pasteboard.data(PasteboardType::png), QByteArray("masked-png"));
    EXPECT_EQ(pipeline->pasteHUD().headline(), QStringLiteral("Masked 2 items in the picture"));
    EXPECT_TRUE(pipeline->pasteHUD().showsCopy());
    clock.advanceSeconds(0.15);
    EXPECT_EQ(keys.events, QStringList{QStringLiteral("ctrl+v")});
}

TEST_F(PictureTest, FailureAsksAndPastesNothingUnlessTold)
{
    // Without a redactor every picture fails to mask.
    PasteRules::setSafePaste(settings, true, claude, QStringLiteral("Claude"));
    openOver(claude);
    // Button 0 leaves the picture unpasted. A failed mask must never let the unmasked picture out
    // by itself, hence the check for zero clipboard writes.
    prompter.answers = {0};
    pipeline->select(pictureEntry(true));
    ASSERT_TRUE(waitUntil([&] { return !prompter.asked.isEmpty(); }));
    EXPECT_EQ(prompter.asked.first().message, QStringLiteral("Couldn't check this picture for private text"));
    EXPECT_TRUE(prompter.asked.first().informativeText.endsWith(QStringLiteral("\n\nLarkspan hasn't pasted it.")));
    EXPECT_EQ(pasteboard.writes, 0);
    clock.advanceSeconds(1);
    EXPECT_TRUE(keys.events.isEmpty());
}

TEST_F(PictureTest, MissingPictureFileIsCopiedBackWithoutPaste)
{
    PasteRules::setSafePaste(settings, true, claude, QStringLiteral("Claude"));
    openOver(claude);
    EXPECT_EQ(pipeline->select(pictureEntry(false)), SelectOutcome::failed);
    clock.advanceSeconds(1);
    // The bell is recorded in the same list as the keys, so this single entry also proves that no
    // Ctrl+V was sent.
    EXPECT_EQ(keys.events, QStringList{QStringLiteral("beep")});
}

TEST_F(PictureTest, AnEntryThatCannotBePutOnTheClipboardSendsNoKeys)
{
    // Without Safe Paste, from the window and by quick paste: no Ctrl+V (what is on the clipboard
    // would be pasted in the entry's place), the bell; the entry still moves.
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick);
        store.clear();
        store.wipeUndo();
        keys.events.clear();
        // Inserted a second apart to fix the order, newest first: "newer", the picture, "older".
        // The picture is therefore number 2 for quickPaste, and finding it at index 0 afterwards
        // shows that it moved up.
        store.insert(textEntry(QStringLiteral("older")));
        clock.advanceSeconds(1);
        ClipItem picture = pictureEntry(false);
        picture.id = QUuid::createUuid();
        store.insert(picture);
        clock.advanceSeconds(1);
        store.insert(textEntry(QStringLiteral("newer")));
        pasteboard.simulateCopyText("copied before");
        if (quick) {
            // Quick paste has no window that was opened over an application, so its destination is
            // whatever is in front.
            apps.front = app(QStringLiteral("org.kde.kate"), QStringLiteral("Kate"));
            pipeline->quickPaste(2);
        } else {
            openOver(QStringLiteral("org.kde.kate"));
            EXPECT_EQ(pipeline->select(picture), SelectOutcome::failed);
        }
        clock.advanceSeconds(1);
        EXPECT_EQ(keys.events, QStringList{QStringLiteral("beep")});
        EXPECT_EQ(board(), QStringLiteral("copied before"));
        EXPECT_EQ(store.items()[0].id, picture.id);
        EXPECT_EQ(popoverCloses, 0);
    }
}

TEST_F(PictureTest, ForceMaskAppliesToTheNextChoiceOnly)
{
    makePipeline(std::make_shared<FakeRedactor>());
    // Kate has no Safe Paste rule here, so any masking below can come only from the forceNext
    // request.
    openOver(QStringLiteral("org.kde.kate"));
    pipeline->connectSafePasteEvents();
    Q_EMIT safePasteEvents.forceNext();
    // The request is spent by the next choice even if it is a text, so it can't linger and mask
    // some later picture unexpectedly.
    pipeline->select(textEntry(QStringLiteral("a text consumes the request")));
    EXPECT_FALSE(pipeline->forcesMaskNext());
    Q_EMIT safePasteEvents.forceNext();
    pipeline->select(pictureEntry(true));
    ASSERT_TRUE(waitUntil([&] { return pasteboard.data(PasteboardType::png) == QByteArray("masked-png"); }));
}

TEST_F(PipelineTest, ReplaceMaskedUndoesThenPastes)
{
    settings.setPasteDirectly(false);
    pipeline->replaceMasked(QStringLiteral("original"), claude);
    EXPECT_EQ(board(), QStringLiteral("original"));
    EXPECT_TRUE(keys.events.isEmpty());

    settings.setPasteDirectly(true);
    apps.front = app(QStringLiteral("org.kde.kate"), QStringLiteral("Kate"));
    // Kate is in front but the masked text went to another application. An undo sent now would
    // revert the user's work in Kate, so no key may go out.
    pipeline->replaceMasked(QStringLiteral("original"), claude); // the user left the application
    EXPECT_TRUE(keys.events.isEmpty());

    apps.front = app(claude, QStringLiteral("Claude"));
    pipeline->replaceMasked(QStringLiteral("original"), claude);
    // The undo goes out at once and the paste follows after a delay. In this order the masked text
    // is removed before the original goes in; the other way round the undo would take the original
    // away.
    EXPECT_EQ(keys.events, QStringList{QStringLiteral("ctrl+z")});
    clock.advanceSeconds(0.2);
    EXPECT_EQ(keys.events, (QStringList{QStringLiteral("ctrl+z"), QStringLiteral("ctrl+v")}));
}

// A terminal emulator has no undo: Ctrl+Z would stop the program in it and the paste after it would
// land at the shell's prompt. The original only goes on the clipboard, and the notice says so,
// whether or not the user is still in the terminal.
TEST_F(PipelineTest, ReplaceMaskedInATerminalOnlyCopiesTheOriginal)
{
    for (const QString& terminal : {QStringLiteral("xterm"), QStringLiteral("debian-xterm"),
                                    QStringLiteral("lxterminal"), QStringLiteral("org.gnome.Terminal")}) {
        SCOPED_TRACE(terminal.toStdString());
        keys.events.clear();
        // Hides the notice of the previous round, so that the visibility check below can be met
        // only by a notice from this one.
        pipeline->pasteHUD().hide();
        apps.front = app(terminal, QStringLiteral("Terminal"));
        pipeline->replaceMasked(QStringLiteral("mail jane@example.com"), terminal);
        EXPECT_EQ(board(), QStringLiteral("mail jane@example.com"));
        // The store is told of the pipeline's own write, so the original isn't recorded as a new
        // copy.
        EXPECT_EQ(store.lastChangeCount(), pasteboard.changeCount());
        clock.advanceSeconds(1);
        EXPECT_TRUE(keys.events.isEmpty()) << keys.events.join(u' ').toStdString();
        EXPECT_TRUE(pipeline->pasteHUD().isVisible());
        EXPECT_EQ(pipeline->pasteHUD().headline(), PastePipeline::originalCopiedHeadline());
        EXPECT_FALSE(pipeline->pasteHUD().showsReplace());
    }
    // A field of another program in front keeps the undo and the paste.
    keys.events.clear();
    // This id shares its "org.gnome." prefix with a terminal in the list above, so the prefix
    // alone must not make an application count as one.
    apps.front = app(QStringLiteral("org.gnome.gedit"), QStringLiteral("Text Editor"));
    pipeline->replaceMasked(QStringLiteral("original"), QStringLiteral("org.gnome.gedit"));
    clock.advanceSeconds(0.2);
    EXPECT_EQ(keys.events, (QStringList{QStringLiteral("ctrl+z"), QStringLiteral("ctrl+v")}));
}

} // namespace
} // namespace larkspan::test
