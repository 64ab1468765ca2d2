#pragma once

#include <QByteArray>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <string>

namespace larkspan::test {

// A real terminal emulator of the desktop (xterm, urxvt, lxterminal …) running a program that reads
// the terminal's input raw, without echo, and keeps every byte it gets: what a paste or a key sent
// to the terminal delivers, byte for byte, as a program in it would read it. The terminal runs in
// a UTF-8 locale and is ended with the object.
class TerminalProgram {
public:
    // `command`: the terminal and its options up to the one that runs a program, which comes last
    // (e.g. {"xterm", "-e"}).
    explicit TerminalProgram(const QStringList& command);
    ~TerminalProgram();
    TerminalProgram(const TerminalProgram&) = delete;
    TerminalProgram& operator=(const TerminalProgram&) = delete;

    // Whether the terminal's program is on the PATH.
    static bool installed(const QStringList& command);

    qint64 pid() const { return m_process.processId(); }
    // The reader runs with the terminal's input raw.
    bool isReading() const;
    // The terminal's window, once it shows (as xdotool finds it by the terminal's process); waits
    // at most `timeoutMs`, turning the event loop; 0 when it does not show.
    quint64 window(int timeoutMs = 20000) const;
    // Every byte the reader got so far.
    QByteArray received() const;
    // Waits (turning the event loop) until the reader has got exactly `expected`; false when it has
    // not within `timeoutMs` or got something else.
    bool waitForBytes(const QByteArray& expected, int timeoutMs = 10000) const;

private:
    QTemporaryDir m_dir;
    QProcess m_process;
};

// Another program (xclip) holding the PRIMARY selection with a text, as a selection the user made
// in another window does. Ended with the object, or when another program takes the selection.
class OtherSelection {
public:
    explicit OtherSelection(const QString& text);
    ~OtherSelection();
    OtherSelection(const OtherSelection&) = delete;
    OtherSelection& operator=(const OtherSelection&) = delete;

    // It holds PRIMARY now.
    bool isHeld() const { return m_held; }

private:
    QProcess m_process;
    bool m_held = false;
};

// What PRIMARY holds now as text, as another program (xclip) reads it, turning the event loop
// meanwhile (this program answers when it holds the selection); nullopt when it cannot be read.
std::optional<QString> primaryText();

// What `selection` ("clipboard" or "primary") holds now as `type`, as another program (xclip)
// reads it, turning the event loop meanwhile; nullopt when it cannot be read.
std::optional<QByteArray> selectionData(const QString& selection, const QString& type);
// The types the program holding `selection` offers (its TARGETS), read the same way.
std::optional<QStringList> selectionTargets(const QString& selection);

// `bytes` with control and non-ASCII bytes written as \xNN, for failure messages.
std::string visible(const QByteArray& bytes);

} // namespace larkspan::test
