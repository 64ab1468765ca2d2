#include "platform/linux/ClipboardPasteboard.h"

#include "common/TerminalProgram.h"
#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <QtGui/qguiapplication_platform.h>

#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <chrono>
#include <memory>
#include <utility>

using namespace larkspan;

namespace {

// Another program's copy: xclip keeps the selection until it has served one request or is ended.
class ExternalCopy {
public:
    ExternalCopy(const QByteArray& bytes, const QString& type)
    {
        m_process.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-t", type, "-i"});
        m_process.waitForStarted();
        m_process.write(bytes);
        m_process.waitForBytesWritten(); // also when the caller handles no events for a while
        m_process.closeWriteChannel();
    }
    ~ExternalCopy()
    {
        m_process.kill();
        m_process.waitForFinished();
    }

private:
    QProcess m_process;
};

bool haveDisplay()
{
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
           && QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xclip")).isEmpty();
}

// Reads a program's output alone (no event of this thread is handled meanwhile) until it says
// `word`, for at most `limitMs`; all it said.
QByteArray readUntilSaid(QProcess& program, const QByteArray& word, int limitMs)
{
    QByteArray said;
    QElapsedTimer wait;
    wait.start();
    while (!said.contains(word) && wait.elapsed() < limitMs && program.state() != QProcess::NotRunning) {
        program.waitForReadyRead(1000);
        said += program.readAllStandardOutput();
    }
    return said;
}

// Waits until a sequence of larkspan_clip_owner has made its last copy.
::testing::AssertionResult copiesMade(QProcess& copier)
{
    const QByteArray said = readUntilSaid(copier, "DONE", 60'000);
    if (said.contains("DONE"))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the copies were not made: " << said.toStdString();
}

// Another program's copy (larkspan_clip_owner) of a text, made once it says so (its output alone is
// read meanwhile).
class OtherCopy {
public:
    explicit OtherCopy(const QString& text)
    {
        m_process.start(QStringLiteral(LARKSPAN_CLIP_OWNER),
                        {QStringLiteral("set"), QStringLiteral("text/plain=") + text});
        m_made = readUntilSaid(m_process, "READY", 30'000).contains("READY");
    }
    ~OtherCopy() { end(); }
    // Ends the program: the clipboard it held empties.
    void end()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    bool made() const { return m_made; }

private:
    QProcess m_process;
    bool m_made = false;
};

} // namespace

TEST(ClipboardPasteboardTest, OwnWritesMoveTheCountOnceAndOthersCanReadThem)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    const qint64 start = board.changeCount();
    board.setString(QStringLiteral("hello \u00e9"));
    EXPECT_EQ(board.changeCount(), start + 1);
    EXPECT_EQ(board.string(), QStringLiteral("hello \u00e9"));
    QCoreApplication::processEvents();
    EXPECT_EQ(board.changeCount(), start + 1); // no late second notice for our own write

    // Another process reads what we offer (the event loop must answer its request meanwhile).
    QProcess reader;
    reader.start(QStringLiteral("xclip"), {"-selection", "clipboard", "-o", "-t", "UTF8_STRING"});
    ASSERT_TRUE(test::waitUntil([&] { return reader.state() == QProcess::NotRunning; }, 5000));
    EXPECT_EQ(QString::fromUtf8(reader.readAllStandardOutput()), QStringLiteral("hello \u00e9"));

    board.writeFilePaths({"/tmp/a b.txt", "/tmp/c.txt"});
    EXPECT_EQ(board.filePaths(), (QStringList{"/tmp/a b.txt", "/tmp/c.txt"}));
    EXPECT_TRUE(board.types().contains(QStringLiteral("x-special/gnome-copied-files")));
    EXPECT_FALSE(board.types().contains(QStringLiteral("TARGETS")));
}

TEST(ClipboardPasteboardTest, ChangesByOtherProgramsAreCounted)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    const qint64 start = board.changeCount();
    ExternalCopy copy("<b>bold</b>", QStringLiteral("text/html"));
    ASSERT_TRUE(test::waitUntil([&] { return board.changeCount() > start; }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return board.data(PasteboardType::html) == QByteArray("<b>bold</b>"); }, 5000));
    const qint64 afterCopy = board.changeCount();
    board.clear();
    EXPECT_GT(board.changeCount(), afterCopy);
}

// A text field connects to the clipboard's change announcement when it is made, and there asks
// every new owner which types it offers: with an owner that never answers, a wait of seconds on the
// main thread per field and per copy. The announcement reaches no one; the change itself does.
TEST(ClipboardPasteboardTest, ANewOwnerIsNotAskedWhatItOffersWhenTheChangeIsAnnounced)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    QObject field;
    int asked = 0;
    int changed = 0;
    QClipboard* clipboard = QGuiApplication::clipboard();
    QObject::connect(clipboard, &QClipboard::dataChanged, &field, [&asked] { ++asked; });
    QObject::connect(clipboard, &QClipboard::changed, &field, [&changed](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++changed;
    });
    for (const QByteArray& text : {QByteArray("first"), QByteArray("second")}) {
        const int before = changed;
        ExternalCopy copy(text, QStringLiteral("UTF8_STRING"));
        ASSERT_TRUE(test::waitUntil([&] { return changed > before; }, 5000)) << text.toStdString();
    }
    EXPECT_EQ(asked, 0);
}

TEST(ClipboardPasteboardTest, ChangesComingFasterThanTheyAreHandledCountOnceAndTheLastIsRead)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    QCoreApplication::processEvents();
    const qint64 start = board.changeCount();
    const qint64 supersededBefore = board.supersededNotices();

    // Another program takes the clipboard again and again (each take a few milliseconds after the
    // last, so each has a time of its own) while this thread handles nothing, then a last copy.
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Atom clipboard = XInternAtom(other, "CLIPBOARD", False);
    const Window window = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
    constexpr int takes = 100;
    for (int i = 0; i < takes; ++i) {
        XSetSelectionOwner(other, clipboard, window, CurrentTime);
        XSync(other, False);
        QThread::msleep(2);
    }
    ExternalCopy last("the last copy", QStringLiteral("UTF8_STRING"));
    QElapsedTimer wait;
    wait.start();
    while (XGetSelectionOwner(other, clipboard) == window && wait.elapsed() < 5000)
        QThread::msleep(5);
    ASSERT_NE(XGetSelectionOwner(other, clipboard), window) << "xclip did not take the clipboard";

    // Every notice but the last was superseded by the time it came to be handled: Qt handles one
    // (not a hundred, each with its own round trips). The takes that offered nothing are passed
    // over unread, and the last copy is the change handed over.
    EXPECT_TRUE(test::waitUntil(
        [&] { return board.changeCount() - start >= 1 && board.string() == QStringLiteral("the last copy"); }, 5000))
        << board.string().value_or(QStringLiteral("(none)")).toStdString();
    QCoreApplication::processEvents();
    EXPECT_LE(board.changeCount() - start, 2);
    EXPECT_GE(board.supersededNotices() - supersededBefore, takes - 1);
    XDestroyWindow(other, window);
    XCloseDisplay(other);
}

// Another program copies every 20 ms while this thread handles nothing (as a main thread busy
// building a window): each copy is read as it is made, and handed over in order, one change each.
TEST(ClipboardPasteboardTest, CopiesMadeWhileTheMainThreadIsBusyAreEachHandedOverInOrder)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    ASSERT_TRUE(board.readsCopiesAsMade());
    QStringList handed;
    board.setChangeListener([&] { handed << board.string().value_or(QStringLiteral("(none)")); });
    QCoreApplication::processEvents();

    constexpr int copies = 20;
    QProcess copier;
    copier.start(QStringLiteral(LARKSPAN_CLIP_OWNER),
                 {QStringLiteral("spaced"), QString::number(copies), QStringLiteral("20"), QStringLiteral("busy")});
    ASSERT_TRUE(copiesMade(copier));

    QStringList expected;
    for (int n = 1; n <= copies; ++n)
        expected << QStringLiteral("busy-%1").arg(n);
    EXPECT_TRUE(test::waitUntil([&] { return handed.size() >= copies; }, 10'000)) << handed.join(u',').toStdString();
    EXPECT_EQ(handed, expected);
    board.setChangeListener({});
    copier.kill();
    copier.waitForFinished();
}

// At the end of the program no pass of the event loop comes: the copies another program made just
// before are waited for and handed over on demand, in order, without the listener.
TEST(ClipboardPasteboardTest, CopiesMadeWithoutAnEventLoopAreSettledAndHandedOverOnDemand)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    ASSERT_TRUE(board.readsCopiesAsMade());
    int heard = 0;
    board.setChangeListener([&] { ++heard; });
    QCoreApplication::processEvents();
    EXPECT_FALSE(board.handOverNext());

    constexpr int copies = 3;
    QProcess copier;
    copier.start(QStringLiteral(LARKSPAN_CLIP_OWNER),
                 {QStringLiteral("spaced"), QString::number(copies), QStringLiteral("30"), QStringLiteral("last")});
    ASSERT_TRUE(copiesMade(copier));

    board.settle(std::chrono::seconds(10));
    QStringList handed;
    qint64 count = board.changeCount();
    while (board.handOverNext()) {
        if (board.changeCount() != std::exchange(count, board.changeCount()))
            handed << board.string().value_or(QStringLiteral("(none)"));
    }
    EXPECT_EQ(handed.join(u','), QStringLiteral("last-1,last-2,last-3"));
    EXPECT_EQ(heard, 0);
    board.setChangeListener({});
    copier.kill();
    copier.waitForFinished();
}

// A write of this program's that the server refused (another program took the clipboard after the
// last event this program handled, so the write's time is too old) leaves the clipboard to that
// program, though Qt takes the write for done: the pasteboard does not show the write as what the
// clipboard holds, and never asks the other program through Qt (each ask waits on this thread).
TEST(ClipboardPasteboardTest, AWriteTheServerRefusedIsNotTakenForTheClipboardsContent)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    board.setString(QStringLiteral("a write the server took"));
    QCoreApplication::processEvents();
    // Another program takes the clipboard, and again a moment later; no event of this thread is
    // handled meanwhile (the program's output alone is read).
    QProcess other;
    other.start(QStringLiteral(LARKSPAN_HOSTILE_OWNER),
                {QStringLiteral("pictures"), QStringLiteral("1"), QStringLiteral("50")});
    QByteArray said;
    while (!said.contains("TAKE 1") && other.waitForReadyRead(10'000))
        said += other.readAllStandardOutput();
    ASSERT_TRUE(said.contains("TAKE 1")) << said.toStdString();
    const qint64 before = board.changeCount();
    board.setString(QStringLiteral("a write the server refused"));
    // This program's Qt connection: its windows' ids share its range.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    const xcb_setup_t* setup = xcb_get_setup(x11->connection());
    const auto ofQt = [setup](quint32 window) {
        return (window & ~setup->resource_id_mask) == setup->resource_id_base;
    };
    ASSERT_FALSE(ofQt(quint32(XGetSelectionOwner(x11->display(), XInternAtom(x11->display(), "CLIPBOARD", False)))))
        << "the write was not refused";
    ASSERT_TRUE(QGuiApplication::clipboard()->ownsClipboard()) << "Qt knows the write was refused";

    EXPECT_GT(board.changeCount(), before);
    EXPECT_EQ(board.string(), std::nullopt);
    EXPECT_TRUE(board.types().isEmpty());
    EXPECT_TRUE(board.items().isEmpty());
    // Nothing asked for from this program's Qt connection.
    other.waitForReadyRead(0);
    said += other.readAllStandardOutput();
    for (const QByteArray& line : said.split('\n')) {
        if (line.startsWith("ASKED ")) {
            EXPECT_FALSE(ofQt(line.split(' ').value(2).toUInt(nullptr, 16))) << line.toStdString();
        }
    }
    other.kill();
    other.waitForFinished();
}

// What is on the clipboard when the pasteboard is made is read away from this thread, and shown
// until the first change; a password manager's copy shows its types only, also when the markers
// are named while it is being read.
TEST(ClipboardPasteboardTest, TheCopyFoundAtTheStartIsShownButAMarkedOnesContentIsNot)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    for (const bool marked : {false, true}) {
        SCOPED_TRACE(marked ? "marked" : "not marked");
        QProcess owner;
        QStringList arguments{QStringLiteral("set"), QStringLiteral("text/plain=hunter2")};
        if (marked)
            arguments << QStringLiteral("x-kde-passwordManagerHint=secret");
        owner.start(QStringLiteral(LARKSPAN_CLIP_OWNER), arguments);
        ASSERT_TRUE(owner.waitForReadyRead(30'000));
        ClipboardPasteboard board;
        board.setUnreadWhenOffered({QStringLiteral("x-kde-passwordManagerHint")});
        board.settle(std::chrono::seconds(20));
        EXPECT_EQ(board.types().contains(QStringLiteral("x-kde-passwordManagerHint")), marked);
        EXPECT_EQ(board.string(), marked ? std::nullopt : std::optional(QStringLiteral("hunter2")));
        owner.kill();
        owner.waitForFinished();
    }
}

// The last copy is offered again after its program went away only while nobody took the clipboard
// since, by the selection's own rule (a take at the time of the change that emptied it, which the
// server refuses once another program took it later), never under a server grab: another program
// that copies while the offer is being made (here: while the write is prepared) goes on at once and
// keeps the clipboard.
TEST(ClipboardPasteboardTest, TheClipboardIsTakenBackWhileEmptyOnlyWithoutAGrabAndNeverOverANewerCopy)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display and xclip";
    ClipboardPasteboard board;
    const auto copyThenLeave = [&](const QString& text) {
        OtherCopy copy(text);
        ASSERT_TRUE(copy.made());
        ASSERT_TRUE(test::waitUntil([&] { return board.string() == text; }, 10'000));
        copy.end();
        ASSERT_TRUE(test::waitUntil([&] { return board.ownerLeft(); }, 10'000));
    };
    ASSERT_NO_FATAL_FAILURE(copyThenLeave(QStringLiteral("the first copy")));

    std::unique_ptr<OtherCopy> meanwhile;
    const bool taken = board.writeWhileEmpty([&](Pasteboard& write) {
        // Made after the owner-gone notice, before the take; with a server grab held it could not
        // be made at all.
        meanwhile = std::make_unique<OtherCopy>(QStringLiteral("the copy made meanwhile"));
        write.clear();
        write.setString(QStringLiteral("the first copy"));
    });
    ASSERT_TRUE(meanwhile && meanwhile->made()) << "another program could not copy while the offer was made";
    EXPECT_FALSE(taken);
    EXPECT_FALSE(ClipboardPasteboard::qtHoldsClipboard());
    EXPECT_EQ(test::selectionData(QStringLiteral("clipboard"), QStringLiteral("UTF8_STRING")),
              QByteArray("the copy made meanwhile"));

    // Nobody copies between: the clipboard is taken back, and others read it.
    meanwhile->end();
    ASSERT_TRUE(test::waitUntil([&] { return board.ownerLeft(); }, 10'000));
    const qint64 before = board.changeCount();
    EXPECT_TRUE(board.writeWhileEmpty([](Pasteboard& write) {
        write.clear();
        write.setString(QStringLiteral("offered again"));
    }));
    EXPECT_TRUE(ClipboardPasteboard::qtHoldsClipboard());
    EXPECT_GT(board.changeCount(), before);
    EXPECT_EQ(board.string(), QStringLiteral("offered again"));
    EXPECT_EQ(test::selectionData(QStringLiteral("clipboard"), QStringLiteral("UTF8_STRING")),
              QByteArray("offered again"));
    // Held now: nothing is taken while someone holds it.
    EXPECT_FALSE(board.writeWhileEmpty([](Pasteboard& write) { write.setString(QStringLiteral("again")); }));
    EXPECT_EQ(board.string(), QStringLiteral("offered again"));
}
