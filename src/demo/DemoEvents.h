#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

namespace larkspan {

// What the demonstration asks of the window and the application, as signals. The scripted
// actions and the stress run emit them; the window and the application core connect to them in
// demonstration mode only. Nothing connected: the request is dropped.
class DemoEvents : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The explain-or-translate request of the screen-text offer.
    enum class SecondLookKind { explain, translate };
    Q_ENUM(SecondLookKind)

Q_SIGNALS:
    // To the window: "tab:history" shows the History tab, "tab:snippets" the Snippets tab, "back"
    // closes the settings screen, any other text (the empty one included) becomes the search query.
    void drive(const QString& text);
    // To the window: find-similar for the entry with this id.
    void findSimilar(const QUuid& id);
    // To the application core: type the text out as key events (the paste road's typing out).
    void typeOut(const QString& text);
    // To the application core: open the settings screen, as the tray's Settings item does.
    void openSettings();
    // To the application core: show the explain-or-translate offer for a text just copied.
    void offerSecondLook(const QString& text);
    // To the application core: open the explain-or-translate request itself.
    void openSecondLook(larkspan::DemoEvents::SecondLookKind kind, const QString& text);
};

} // namespace larkspan
