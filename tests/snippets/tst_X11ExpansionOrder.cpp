// Keys typed on around keyword expansions, into the programs people type in: XTerm and urxvt (the
// paste comes through PRIMARY, fetched after the key), LXTerminal (the clipboard, fetched after
// Ctrl+Shift+V), a GTK entry (zenity's, which also fetches the clipboard after Ctrl+V) and a Qt
// field (which reads it before it takes the next key). Typed at 12, 30 and 60 ms a key, the second
// keyword comes while the first is still expanding; every program must end up with both texts and
// every key typed around them, in order. Each program is started once per test; the runs are printed
// one line each. LARKSPAN_TYPING_ROUNDS runs every speed that many times (1 by default).
#include "snippets/X11ExpansionFixture.h"

#include "common/TerminalProgram.h"

#include <QProcess>

#include <iostream>

namespace larkspan::test {
namespace {

using namespace Qt::StringLiterals;

const QString typed = u"a;date,b;shrug.c"_s;
const QString shrug = QString::fromUtf16(u"\u00AF\\_(\u30C4)_/\u00AF");

// What a program reading raw input shows of `bytes`: each erase (DEL or BS) takes back the character
// before it, as a terminal in canonical mode with UTF-8 does.
QString erased(const QByteArray& bytes)
{
    QString text;
    for (const QChar c : QString::fromUtf8(bytes)) {
        if (c != QChar(0x7f) && c != QChar(0x08)) {
            text += c;
        } else if (!text.isEmpty()) {
            const bool pair = text.size() >= 2 && text.back().isLowSurrogate();
            text.chop(pair ? 2 : 1);
        }
    }
    return text;
}

int rounds()
{
    const int asked = qEnvironmentVariableIntValue("LARKSPAN_TYPING_ROUNDS");
    return asked > 0 ? asked : 1;
}

// One program the keys are typed into: started by start(), shown to have the keyboard by ready(),
// and read by text() (what it holds of all that was typed into it since it started).
class Receiver {
public:
    virtual ~Receiver() = default;
    virtual bool start() = 0;
    virtual quint64 window() = 0;
    virtual QString text() = 0;
    // After each run; false when the program cannot take another.
    virtual bool endRun() { return true; }
};

class TerminalReceiver : public Receiver {
public:
    explicit TerminalReceiver(QStringList command) : m_command(std::move(command)) { }
    bool start() override
    {
        if (!TerminalProgram::installed(m_command))
            return false;
        m_terminal = std::make_unique<TerminalProgram>(m_command);
        m_window = m_terminal->window();
        return m_window != 0;
    }
    quint64 window() override { return m_window; }
    QString text() override { return erased(m_terminal->received()); }

private:
    QStringList m_command;
    std::unique_ptr<TerminalProgram> m_terminal;
    quint64 m_window = 0;
};

class QtFieldReceiver : public Receiver {
public:
    bool start() override
    {
        m_target = std::make_unique<TargetWindow>();
        return m_target->window() != 0;
    }
    quint64 window() override { return m_target->window(); }
    QString text() override { return m_target->text(); }

private:
    std::unique_ptr<TargetWindow> m_target;
};

// zenity's entry: Return ends it and it prints what the entry holds; a new one for every run.
class GtkEntryReceiver : public Receiver {
public:
    ~GtkEntryReceiver() override { stop(); }
    bool start() override
    {
        if (QStandardPaths::findExecutable(u"zenity"_s).isEmpty())
            return false;
        m_done.clear();
        m_process.start(u"zenity"_s, {u"--entry"_s, u"--title=typing"_s, u"--text=typing"_s});
        if (!m_process.waitForStarted())
            return false;
        waitUntil(
            [&] {
                QProcess search;
                search.start(u"xdotool"_s, {u"search"_s, u"--onlyvisible"_s, u"--pid"_s,
                                            QString::number(m_process.processId()), u"--name"_s, u"typing"_s});
                search.waitForFinished(10000);
                m_window = search.readAllStandardOutput().split('\n').first().trimmed().toULongLong();
                return m_window != 0;
            },
            20000);
        return m_window != 0;
    }
    quint64 window() override { return m_window; }
    QString text() override { return m_done + m_current; }
    bool endRun() override
    {
        // Return accepts the entry; it prints the text and ends.
        xdotool({u"key"_s, u"Return"_s});
        waitUntil([&] { return m_process.state() == QProcess::NotRunning; }, 10000);
        m_current = QString::fromUtf8(m_process.readAllStandardOutput()).chopped(1);
        stop();
        m_done += m_current;
        m_current.clear();
        const QString done = m_done;
        const bool started = start();
        m_done = done;
        return started;
    }

private:
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }

    QProcess m_process;
    quint64 m_window = 0;
    QString m_done, m_current;
};

struct Program {
    const char* name;
    std::function<std::unique_ptr<Receiver>()> make;
    bool takesTextAtEndOfRun = false; // its text is known only once a run has ended
};

const Program programs[] = {
    {"xterm",
     [] {
         return std::make_unique<TerminalReceiver>(QStringList{u"xterm"_s, u"-e"_s});
     }},
    {"urxvt",
     [] {
         return std::make_unique<TerminalReceiver>(QStringList{u"urxvt"_s, u"-e"_s});
     }},
    {"lxterminal",
     [] {
         return std::make_unique<TerminalReceiver>(QStringList{u"lxterminal"_s, u"--no-remote"_s, u"-e"_s});
     }},
    {"gtkEntry", [] { return std::make_unique<GtkEntryReceiver>(); }, true},
    {"qtField", [] { return std::make_unique<QtFieldReceiver>(); }},
};

void PrintTo(const Program& program, std::ostream* out)
{
    *out << program.name;
}

class X11TypingOrderTest : public X11ExpansionTest, public ::testing::WithParamInterface<Program> {
protected:
    // Waits until `window` is in front and its program has been named (the paste key depends on it).
    bool inFront(quint64 window)
    {
        return waitUntil([&] {
            const auto front = apps->frontmost();
            if (!front || front->window != window)
                apps->activate(RunningApp{0, window, {}, {}});
            return front && front->window == window && front->bundleID;
        });
    }
};

TEST_P(X11TypingOrderTest, KeysTypedAroundExpansionsArriveInOrder)
{
    const Program& program = GetParam();
    const std::unique_ptr<Receiver> receiver = program.make();
    if (!receiver->start())
        GTEST_SKIP() << program.name << " is not installed or did not start";
    expander->refresh();
    ASSERT_TRUE(expander->isWatching());
    pasteboard->setString(u"the user's clipboard"_s);
    QString before;
    int wrong = 0, runs = 0;
    for (const int delay : {12, 30, 60}) {
        for (int round = 0; round < rounds(); ++round) {
            ++runs;
            ASSERT_TRUE(inFront(receiver->window())) << program.name;
            const qsizetype expansions = finished.size();
            const QDateTime start = QDateTime::currentDateTime();
            ASSERT_TRUE(xdotool({u"type"_s, u"--delay"_s, QString::number(delay), typed}));
            waitUntil([&] { return finished.size() >= expansions + 2 && !expander->isExpanding(); }, 10000);
            QStringList wanted;
            for (const QDateTime& moment : {start, QDateTime::currentDateTime()})
                wanted << before + u"a"_s + SnippetClock{}.dateText(moment) + u",b"_s + shrug + u".c"_s;
            if (!program.takesTextAtEndOfRun)
                waitUntil([&] { return wanted.contains(receiver->text()); }, 3000);
            ASSERT_TRUE(receiver->endRun()) << program.name;
            const QString got = receiver->text();
            const bool right = wanted.contains(got);
            wrong += right ? 0 : 1;
            std::cout << "typing run: " << program.name << " at " << delay << " ms: " << (right ? "in order" : "WRONG")
                      << ": \"" << got.mid(before.size()).toStdString() << "\" (" << finished.size() - expansions
                      << " expansions)" << std::endl;
            before = got;
        }
    }
    EXPECT_EQ(wrong, 0) << wrong << " of " << runs << " runs into " << program.name << " out of order or lost keys";
    EXPECT_EQ(pasteboard->string(), u"the user's clipboard"_s);
}

INSTANTIATE_TEST_SUITE_P(Programs, X11TypingOrderTest, ::testing::ValuesIn(programs),
                         [](const ::testing::TestParamInfo<Program>& info) { return std::string(info.param.name); });

} // namespace
} // namespace larkspan::test
