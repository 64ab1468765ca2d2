#include "platform/linux/WidgetFileDialogs.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <functional>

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

} // namespace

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
        fits = dialog.screen()
               && dialog.screen()->availableGeometry().size().expandedTo(dialog.size())
                      == dialog.screen()->availableGeometry().size();
        dialog.selectFile(home.path() + QStringLiteral("/Beach.jpg"));
        static_cast<QDialog&>(dialog).accept();
    });
    WidgetFileDialogs dialogs;
    const QString chosen =
        dialogs.chooseFileToSave(QStringLiteral("Save"), home.path() + QStringLiteral("/Larkspan Image.jpg"),
                                 QStringLiteral("JPEG pictures (*.jpg *.jpeg)"));
    EXPECT_EQ(transientParent, popover.windowHandle());
    EXPECT_TRUE(fits) << "the dialog is larger than its screen";
    EXPECT_EQ(startName, home.path() + QStringLiteral("/Larkspan Image.jpg"));
    EXPECT_EQ(chosen, home.path() + QStringLiteral("/Beach.jpg"));

    // Cancelled: nothing.
    whenDialogShows([](QFileDialog& dialog) { dialog.reject(); });
    EXPECT_EQ(dialogs.chooseFileToSave(QStringLiteral("Save"), home.path() + QStringLiteral("/a.txt"), QString()),
              QString());
}
