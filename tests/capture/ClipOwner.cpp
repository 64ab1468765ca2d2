// Another program that copies, for the x11 tests and the capture benchmark.
//   larkspan_clip_owner set TYPE=VALUE...      one copy offering every given type (VALUE "@path":
//                                              the file's bytes), then serves it until ended
//   larkspan_clip_owner sequence N MS PREFIX   copies the texts PREFIX-1 ... PREFIX-N, MS ms apart,
//                                              then serves the last one until ended (on time: a
//                                              copy made late is followed sooner)
//   larkspan_clip_owner spaced N MS PREFIX     the same, each copy at least MS ms after the last
//   larkspan_clip_owner answered N MS PREFIX   the same, and each copy only once another program
//                                              has asked for the last one's text (however long
//                                              that takes), so that no copy is replaced unread
//   larkspan_clip_owner pictures N MS FOLDER   copies the pictures FOLDER/1.png ... FOLDER/N.png
//                                              (image/png), each at least MS ms after the last
// Prints "READY" once the (first) copy is made, "COPY <n> <monotonic ns>" for each copy of a
// sequence, "ASKED <n>" when a copy's text is first asked for (answered), and "DONE" after its
// last copy.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <functional>
#include <utility>

namespace {

void say(const char* line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// A text that tells when another program first asks for it (a request for the list of types does
// not count).
class WatchedText : public QMimeData {
public:
    mutable std::function<void()> asked;

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (asked && mimeType.startsWith(QLatin1String("text/")))
            std::exchange(asked, nullptr)();
        return QMimeData::retrieveData(mimeType, type);
    }
};

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() >= 2 && args[0] == QLatin1String("set")) {
        auto* mime = new QMimeData;
        for (const QString& pair : args.mid(1)) {
            const qsizetype eq = pair.indexOf(u'=');
            if (eq <= 0)
                return 2;
            const QString type = pair.left(eq);
            QString value = pair.mid(eq + 1);
            QByteArray bytes = value.toUtf8();
            if (value.startsWith(u'@')) {
                QFile file(value.mid(1));
                if (!file.open(QIODevice::ReadOnly))
                    return 2;
                bytes = file.readAll();
            }
            if (type == QLatin1String("text/plain"))
                mime->setText(QString::fromUtf8(bytes));
            else
                mime->setData(type, bytes);
        }
        QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
        say("READY");
        return app.exec();
    }
    if (args.size() == 4
        && (args[0] == QLatin1String("sequence") || args[0] == QLatin1String("spaced")
            || args[0] == QLatin1String("answered") || args[0] == QLatin1String("pictures"))) {
        const bool answered = args[0] == QLatin1String("answered");
        const bool pictures = args[0] == QLatin1String("pictures");
        const bool spaced = answered || pictures || args[0] == QLatin1String("spaced");
        const int count = args[1].toInt();
        const int interval = args[2].toInt();
        const QString prefix = args[3];
        int next = 1;
        bool waited = false; // the interval since the last copy has passed
        bool asked = true;   // the last copy's text was asked for
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        std::function<void()> copy;
        const auto copyWhenDue = [&] {
            if (waited && asked && next <= count)
                copy();
        };
        copy = [&] {
            waited = false;
            const QString text = prefix + u'-' + QString::number(next);
            if (answered) {
                asked = false;
                auto* mime = new WatchedText;
                mime->setText(text);
                mime->asked = [&, number = next] {
                    std::printf("ASKED %d\n", number);
                    std::fflush(stdout);
                    // Once the request has been answered.
                    QTimer::singleShot(0, &app, [&] {
                        asked = true;
                        copyWhenDue();
                    });
                };
                QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
            } else if (pictures) {
                QFile file(prefix + u'/' + QString::number(next) + QStringLiteral(".png"));
                auto* mime = new QMimeData;
                if (file.open(QIODevice::ReadOnly))
                    mime->setData(QStringLiteral("image/png"), file.readAll());
                QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Clipboard);
            } else {
                QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
            }
            const auto at = std::chrono::steady_clock::now().time_since_epoch();
            std::printf("COPY %d %lld\n", next, static_cast<long long>(std::chrono::nanoseconds(at).count()));
            std::fflush(stdout);
            if (next == 1)
                say("READY");
            if (next == count) {
                timer.stop();
                say("DONE");
            } else if (spaced) {
                timer.start(interval); // from now: the next copy never comes sooner
            }
            ++next;
        };
        QObject::connect(&timer, &QTimer::timeout, [&] {
            if (!spaced) {
                copy();
                return;
            }
            waited = true;
            copyWhenDue();
        });
        timer.setSingleShot(spaced);
        timer.start(interval);
        return app.exec();
    }
    std::fprintf(stderr, "usage: larkspan_clip_owner set TYPE=VALUE... | sequence|spaced|answered N MS PREFIX | "
                         "pictures N MS FOLDER\n");
    return 2;
}
