// A form of another program, for the x11 expansion tests: a name field and a password field. It
// reports its window on start ("WINDOW <id>"), the fields' texts on every change ("NAME <text>",
// "PASSWORD <text>", percent-encoded), the field with the keyboard focus ("FOCUS name",
// "FOCUS password") and, once it talks on the accessibility bus, "ACCESSIBLE 1"; it ends after a
// minute. With "--slow-focus MS" the program is busy for MS ms
// as the password field takes the focus, before it tells the accessibility bus so.
#include <QAccessible>
#include <QApplication>
#include <QFormLayout>
#include <QLineEdit>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void report(const char* name, const QString& value)
{
    std::printf("%s %s\n", name, value.toUtf8().toPercentEncoding().constData());
    std::fflush(stdout);
}

class SlowField : public QLineEdit {
public:
    int slowMs = 0;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        if (slowMs > 0)
            QThread::msleep(ulong(slowMs));
        QLineEdit::focusInEvent(event);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    QWidget form;
    form.setWindowTitle(QStringLiteral("password-form"));
    auto* layout = new QFormLayout(&form);
    auto* name = new QLineEdit;
    auto* password = new SlowField;
    password->setEchoMode(QLineEdit::Password);
    const qsizetype slow = args.indexOf(QStringLiteral("--slow-focus"));
    if (slow > 0 && slow + 1 < args.size())
        password->slowMs = args[slow + 1].toInt();
    layout->addRow(QStringLiteral("Name"), name);
    layout->addRow(QStringLiteral("Password"), password);
    QObject::connect(name, &QLineEdit::textChanged, [](const QString& text) { report("NAME", text); });
    QObject::connect(password, &QLineEdit::textChanged, [](const QString& text) { report("PASSWORD", text); });
    QObject::connect(&app, &QApplication::focusChanged, [name, password](QWidget*, QWidget* now) {
        report("FOCUS", now == name       ? QStringLiteral("name")
                        : now == password ? QStringLiteral("password")
                                          : QString());
    });
    form.resize(420, 100);
    form.show();
    form.activateWindow();
    name->setFocus();
    std::printf("WINDOW %llu\n", static_cast<unsigned long long>(form.winId()));
    std::fflush(stdout);
    QTimer accessible;
    QObject::connect(&accessible, &QTimer::timeout, [&accessible] {
        if (!QAccessible::isActive())
            return;
        report("ACCESSIBLE", QStringLiteral("1"));
        accessible.stop();
    });
    accessible.start(20);
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    return app.exec();
}
