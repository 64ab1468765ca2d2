#include "platform/linux/WidgetFileDialogs.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>

#include <functional>
#include <memory>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace larkspan;

namespace {

// Runs `act` on the file dialog once it is up (the dialog's loop runs meanwhile).
void whenDialogShows(std::function<void(QFileDialog&)> act)
{
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        act(*dialog);
    });
    poll->start(20);
}

bool haveDisplay()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// A window property of 32-bit window ids (on the root: the window manager's lists).
QList<unsigned long> windowList(Display* display, unsigned long window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    QList<unsigned long> found;
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, XA_WINDOW, &type,
                           &format, &count, &remaining, &data)
            == Success
        && data && format == 32) {
        const auto* ids = reinterpret_cast<unsigned long*>(data);
        found = QList<unsigned long>(ids, ids + count);
    }
    if (data)
        XFree(data);
    return found;
}

// What the window manager made of a shown dialog.
struct Stacking {
    QWindow* transientParent = nullptr; // as Qt knows it
    unsigned long transientFor = 0;     // WM_TRANSIENT_FOR, as the window manager reads it
    qsizetype dialogPlace = -1;         // places in _NET_CLIENT_LIST_STACKING, bottom first
    qsizetype popoverPlace = -1;
    bool dialogActive = false; // _NET_ACTIVE_WINDOW
};

} // namespace

// Opened from the popover, a frameless window that stays above all others, each dialog is the
// popover's own: the window manager stacks it above the popover and gives it the keys, and once it
// closes the keys are back in the popover's field.
TEST(WidgetFileDialogs, ADialogShowsAboveTheWindowItIsOpenedFromAndGivesTheKeysBack)
{
    if (!haveDisplay())
        GTEST_SKIP() << "needs the X11 test display";
    test::ScopedHome home;
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(display);

    // Where the dialogs open (the middle of the screen) is under the popover.
    QWidget popover(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popover.setWindowTitle(QStringLiteral("Larkspan"));
    auto* layout = new QVBoxLayout(&popover);
    auto* field = new QLineEdit(&popover);
    layout->addWidget(field);
    popover.setGeometry(200, 60, 900, 640);
    popover.show();
    popover.activateWindow();
    field->setFocus();
    ASSERT_TRUE(test::waitUntil([&] {
        return QGuiApplication::focusWindow() == popover.windowHandle() && field->hasFocus();
    })) << "the popover never had the keys";
    const unsigned long popoverId = popover.windowHandle()->winId();

    const struct {
        const char* name;
        std::function<QString(WidgetFileDialogs&)> open;
    } dialogs[] = {
        {"save",
         [&](WidgetFileDialogs& d) {
             return d.chooseFileToSave(QStringLiteral("Export a backup"), home.path() + QStringLiteral("/b.json"),
                                       QStringLiteral("JSON (*.json)"));
         }},
        {"open",
         [&](WidgetFileDialogs& d) {
             return d.chooseFileToOpen(QStringLiteral("Import a backup"), home.path(), QStringLiteral("JSON (*.json)"));
         }},
    };
    for (const auto& dialogCase : dialogs) {
        SCOPED_TRACE(dialogCase.name);
        Stacking seen;
        whenDialogShows([&](QFileDialog& dialog) {
            QWindow* window = dialog.windowHandle();
            const unsigned long dialogId = window->winId();
            seen.transientParent = window->transientParent();
            // Read once the window manager has taken the dialog and handed it the keys (or gave up).
            const QDeadlineTimer deadline(5000);
            do {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                XSync(display.get(), False);
                const Window root = DefaultRootWindow(display.get());
                const QList<unsigned long> stack = windowList(display.get(), root, "_NET_CLIENT_LIST_STACKING");
                const QList<unsigned long> active = windowList(display.get(), root, "_NET_ACTIVE_WINDOW");
                seen.dialogPlace = stack.indexOf(dialogId);
                seen.popoverPlace = stack.indexOf(popoverId);
                seen.dialogActive = active.value(0) == dialogId;
            } while ((seen.dialogPlace < 0 || !seen.dialogActive) && !deadline.hasExpired());
            Window parent = 0;
            if (XGetTransientForHint(display.get(), dialogId, &parent))
                seen.transientFor = parent;
            dialog.reject();
        });
        WidgetFileDialogs files;
        EXPECT_EQ(dialogCase.open(files), QString());
        EXPECT_EQ(seen.transientParent, popover.windowHandle());
        EXPECT_EQ(seen.transientFor, popoverId);
        ASSERT_GE(seen.dialogPlace, 0) << "the window manager never listed the dialog";
        ASSERT_GE(seen.popoverPlace, 0);
        EXPECT_GT(seen.dialogPlace, seen.popoverPlace) << "the dialog is stacked below the popover";
        EXPECT_TRUE(seen.dialogActive);
        // Closed: the keys are where they were.
        EXPECT_TRUE(test::waitUntil([&] {
            return QGuiApplication::focusWindow() == popover.windowHandle() && QApplication::focusWidget() == field;
        })) << "the keys did not come back to the popover's field";
    }
}

// The other clipboard manager's import asks for its file with a confirm button named for what it
// does ("Import"), allows any file, and gives the chosen one.
TEST(WidgetFileDialogs, TheOpenDialogConfirmsWithTheLabelItIsGiven)
{
    test::ScopedHome home;
    const QString folder = home.path() + QStringLiteral("/exports");
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile file(folder + QStringLiteral("/Storage.sqlite"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("SQLite format 3");
    file.close();

    QString acceptText;
    QString shownLabel;
    whenDialogShows([&](QFileDialog& dialog) {
        shownLabel = dialog.labelText(QFileDialog::Accept);
        // The widgets dialog shows the label on its confirm button.
        for (QPushButton* button : dialog.findChildren<QPushButton*>())
            if (button->text().remove(QLatin1Char('&')) == QLatin1String("Import"))
                acceptText = QStringLiteral("Import");
        dialog.selectFile(folder + QStringLiteral("/Storage.sqlite"));
        static_cast<QDialog&>(dialog).accept(); // as the confirm button does
    });
    WidgetFileDialogs dialogs;
    const QString chosen = dialogs.chooseFileToOpen(QStringLiteral("Choose the other app's history file"), folder,
                                                    QString(), QStringLiteral("Import"));
    EXPECT_EQ(shownLabel, QStringLiteral("Import"));
    EXPECT_EQ(acceptText, QStringLiteral("Import"));
    EXPECT_EQ(chosen, folder + QStringLiteral("/Storage.sqlite"));

    // Cancelled: nothing.
    whenDialogShows([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.chooseFileToOpen(QStringLiteral("Choose"), folder, QString(), QStringLiteral("Import")),
              QString());
}

// A dialog asked for from a window kept above the others (the popover) belongs to that window, so
// the window manager stacks it above the window instead of under it; the suggested folder and
// name are where it starts, and the chosen path is given.
TEST(WidgetFileDialogs, TheSaveDialogStandsOverTheWindowItWasAskedFrom)
{
    test::ScopedHome home;
    QWidget popover(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    popover.resize(360, 500);
    popover.move(900, 30);
    popover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&popover));

    const QWindow* transientParent = nullptr;
    QString startName;
    bool fits = false;
    whenDialogShows([&](QFileDialog& dialog) {
        transientParent = dialog.windowHandle() ? dialog.windowHandle()->transientParent() : nullptr;
        startName = dialog.selectedFiles().value(0);
        fits = dialog.screen() && dialog.screen()->availableGeometry().contains(dialog.geometry());
        dialog.selectFile(home.path() + QStringLiteral("/Beach.jpg"));
        static_cast<QDialog&>(dialog).accept();
    });
    WidgetFileDialogs dialogs;
    const QString chosen =
        dialogs.chooseFileToSave(QStringLiteral("Save"), home.path() + QStringLiteral("/Larkspan Image.jpg"),
                                 QStringLiteral("JPEG pictures (*.jpg *.jpeg)"));
    EXPECT_EQ(transientParent, popover.windowHandle());
    EXPECT_TRUE(fits) << "the dialog reaches past its screen";
    EXPECT_EQ(startName, home.path() + QStringLiteral("/Larkspan Image.jpg"));
    EXPECT_EQ(chosen, home.path() + QStringLiteral("/Beach.jpg"));

    // Cancelled: nothing.
    whenDialogShows([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.chooseFileToSave(QStringLiteral("Save"), home.path() + QStringLiteral("/a.txt"), QString()),
              QString());
}
