#include "platform/linux/WidgetFileDialogs.h"

#include "common/TestEnv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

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
