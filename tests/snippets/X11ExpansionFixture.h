// Keyword expansion with the real X11 layers under the test display (Xvfb with a window manager):
// the expander over the X11 key monitor, clipboard and the paste road (PRIMARY lent to terminals
// without a key for the clipboard), another program's window to type into, and xdotool to type.
#pragma once

#include "snippets/SnippetExpander.h"

#include "capture/ClipboardMonitor.h"
#include "common/PrintString.h"
#include "common/TestEnv.h"
#include "platform/linux/ClipboardPasteboard.h"
#include "platform/linux/X11AppActivation.h"
#include "pasting/PasteDelivery.h"
#include "platform/linux/X11KeyMonitor.h"
#include "platform/linux/X11KeySender.h"
#include "platform/linux/X11PrimarySelection.h"
#include "settings/AppSettings.h"
#include "settings/DefaultsStore.h"
#include "snippets/SnippetStore.h"
#include "store/ClipboardStore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace larkspan::test {

inline bool haveDesktop()
{
    return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr
           && QGuiApplication::platformName() == QLatin1String("xcb")
           && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
}

inline bool xdotool(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), args);
    // The expansion runs on this thread: keep the event loop turning while xdotool types.
    return waitUntil([&] { return process.state() == QProcess::NotRunning; }, 20000) && process.exitCode() == 0;
}

// A window of another program that reports its state line by line on its standard output:
// "WINDOW <id>" once, then "<NAME> <percent-encoded value>" on every change.
class ReportingWindow {
public:
    ReportingWindow(const QString& program, const QStringList& args = {},
                    const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(program, args);
        m_process.waitForStarted();
        waitUntil([&] { return window() != 0; }, 10000);
    }
    ~ReportingWindow() { close(); }
    // Ends the program: its window goes away.
    void close()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.kill();
        m_process.waitForFinished();
    }
    qint64 pid() const { return m_process.processId(); }
    quint64 window() { return value("WINDOW").toULongLong(); }

protected:
    // The last value reported under `name`.
    QString value(const QByteArray& name)
    {
        m_output += m_process.readAllStandardOutput();
        QString found;
        for (const QByteArray& line : m_output.split('\n')) {
            if (line.startsWith(name + ' '))
                found = QString::fromUtf8(QByteArray::fromPercentEncoding(line.mid(name.size() + 1)));
        }
        return found;
    }

private:
    QProcess m_process;
    QByteArray m_output;
};

// A window of another program (tst_paste_target): one text field that reports every change of its
// text and whether it holds the keyboard focus.
class TargetWindow : public ReportingWindow {
public:
    TargetWindow() : ReportingWindow(QStringLiteral(LARKSPAN_PASTE_TARGET)) { }
    QString text() { return value("TEXT"); }
    bool focused() { return value("FOCUS") == QLatin1String("1"); }
};

// The key monitor, recording every key it reports to the expander.
class RecordingKeyMonitor : public X11KeyMonitor {
public:
    using X11KeyMonitor::X11KeyMonitor;
    bool start(std::function<void(const Key&)> handler) override
    {
        return X11KeyMonitor::start([this, handler = std::move(handler)](const Key& key) {
            reported << key;
            handler(key);
        });
    }
    // The characters of every key reported as typed, in order.
    QString typedText() const
    {
        QString text;
        for (const Key& key : reported)
            text += key.text;
        return text;
    }
    QList<Key> reported;
};

class X11ExpansionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!haveDesktop())
            GTEST_SKIP() << "needs the X11 test display and xdotool";
        defaults = std::make_unique<DefaultsStore>(home.configHome() + QStringLiteral("/Larkspan/Larkspan.ini"));
        settings = std::make_unique<AppSettings>(*defaults, AppSettings::Services{});
        pasteboard = std::make_unique<ClipboardPasteboard>();
        store = std::make_unique<ClipboardStore>(home.dataHome() + QStringLiteral("/Larkspan"), *pasteboard, nullptr,
                                                 Clock::system(), settings.get());
        // Not polling: it only keeps the change count the expansion's writes leave.
        capture = std::make_unique<ClipboardMonitor>(*store, *pasteboard, *settings);
        snippets = std::make_unique<SnippetStore>(home.dataHome() + QStringLiteral("/Larkspan"), nullptr);
        snippets->upsert(
            Snippet{QUuid::createUuid(), QStringLiteral(";sig"), QStringLiteral("Best regards"), std::nullopt});
        snippets->upsert(
            Snippet{QUuid::createUuid(), QStringLiteral(";hw"), QStringLiteral("Hello {cursor}world"), std::nullopt});
        monitor = std::make_unique<RecordingKeyMonitor>(*pasteboard);
        keys = std::make_unique<X11KeySender>();
        apps = std::make_unique<X11AppActivation>();
        primary = std::make_unique<X11PrimarySelection>(ClipboardMonitor::ignoredPasteboardTypes());
        delivery = std::make_unique<PasteDelivery>(*keys, primary.get(), Clock::system());
        expander = std::make_unique<SnippetExpander>(SnippetExpander::Services{
            *snippets, *store, *settings, *monitor, *keys, *apps, {}, Clock::system(), delivery->asFunction()});
        QObject::connect(expander.get(), &SnippetExpander::expansionFinished, expander.get(),
                         [this](bool inserted) { finished << inserted; });
    }

    // Waits until `window` is the active window and its program says it has the keyboard focus
    // (keys typed before that would be lost).
    void frontIs(quint64 window, const std::function<bool()>& focused)
    {
        ASSERT_NE(window, 0u);
        ASSERT_TRUE(waitUntil([&] {
            const auto front = apps->frontmost();
            return front && front->window == window;
        }));
        ASSERT_TRUE(waitUntil(focused));
    }
    void frontIs(TargetWindow& target)
    {
        frontIs(target.window(), [&] { return target.focused(); });
    }
    // Makes `window` the active one, as a click on it or a window that pops up does.
    void activate(quint64 window)
    {
        ASSERT_TRUE(xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)}));
    }

    ScopedHome home;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<ClipboardPasteboard> pasteboard;
    std::unique_ptr<ClipboardStore> store;
    std::unique_ptr<ClipboardMonitor> capture;
    std::unique_ptr<SnippetStore> snippets;
    std::unique_ptr<RecordingKeyMonitor> monitor;
    std::unique_ptr<X11KeySender> keys;
    std::unique_ptr<X11AppActivation> apps;
    std::unique_ptr<X11PrimarySelection> primary;
    std::unique_ptr<PasteDelivery> delivery;
    std::unique_ptr<SnippetExpander> expander;
    QList<bool> finished;
};

} // namespace larkspan::test
