// The window the x11 tests paste and type into: one line edit of its own program, which reports its
// window on start, its text on every change (percent-encoded) and whether it holds the keyboard
// focus ("FOCUS 1" / "FOCUS 0"), and ends after a minute.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <QWindow>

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
    // The window manager may name this window the active one a moment before the keyboard focus
    // reaches it; keys typed in between are lost, so the tests wait for this line.
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, [](QWindow* window) {
        std::printf("FOCUS %d\n", window ? 1 : 0);
        std::fflush(stdout);
    });
    edit.show();
    edit.activateWindow();
    std::printf("WINDOW %llu\n", static_cast<unsigned long long>(edit.winId()));
    std::fflush(stdout);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
