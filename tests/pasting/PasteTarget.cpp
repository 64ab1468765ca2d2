// The window the x11 tests paste and type into: one line edit of its own program, which reports its
// window on start and its text on every change (percent-encoded), and ends after a minute.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLineEdit edit;
    edit.setWindowTitle(QStringLiteral("paste-target"));
    edit.resize(420, 40);
    QObject::connect(&edit, &QLineEdit::textChanged, [](const QString& text) {
        std::printf("TEXT %s\n", text.toUtf8().toPercentEncoding().constData());
        std::fflush(stdout);
    });
    edit.show();
    edit.activateWindow();
    std::printf("WINDOW %llu\n", static_cast<unsigned long long>(edit.winId()));
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
