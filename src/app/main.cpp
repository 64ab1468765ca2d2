// Program entry of the tray application.
#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QSystemTrayIcon>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Larkspan"));
    QApplication::setOrganizationName(QStringLiteral("Larkspan"));
    QApplication::setQuitOnLastWindowClosed(false);

    QSystemTrayIcon tray;
    tray.setIcon(QIcon::fromTheme(QStringLiteral("edit-paste"), QIcon(QStringLiteral(":/icons/larkspan.svg"))));
    tray.setToolTip(QStringLiteral("Larkspan"));
    QMenu menu;
    QObject::connect(menu.addAction(QStringLiteral("Quit Larkspan")), &QAction::triggered, &app, &QApplication::quit);
    tray.setContextMenu(&menu);
    tray.show();
    return app.exec();
}
