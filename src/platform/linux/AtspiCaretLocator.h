#pragma once

#include "platform/CaretLocator.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>

#include <optional>

namespace larkspan {

// The caret through AT-SPI. There is no system-wide "focused element" query, so the locator
// follows focus: it asks the registry for object:state-changed:focused events and keeps the last
// accessible that gained focus. A request then asks that accessible's Text interface for its caret
// offset and character count and for the caret character's extents in screen coordinates, all
// with asynchronous calls. With the caret at the end of the text the box of the character before
// it is used, with the caret at its right edge. Main thread only.
class AtspiCaretLocator : public QObject, public CaretLocator {
    Q_OBJECT

public:
    // Finds the accessibility bus through the session bus (org.a11y.Bus) and starts following focus;
    // without an accessibility bus every request answers none.
    explicit AtspiCaretLocator(QObject* parent = nullptr);
    // Over a given accessibility bus (tests).
    explicit AtspiCaretLocator(const QDBusConnection& accessibilityBus, QObject* parent = nullptr);

    void caretBox(std::function<void(std::optional<QRectF>)> done) override;

    bool isFollowing() const { return m_bus.has_value(); }
    // The accessible that has the focus: its bus name and object path.
    std::optional<std::pair<QString, QString>> focused() const { return m_focus; }

    // The caret box from the Text interface's answers; none when they give nothing usable.
    static std::optional<QRectF> caretFromExtents(int caretOffset, int characterCount, const QRectF& extents);

Q_SIGNALS:
    void focusChanged();

private Q_SLOTS:
    void stateChanged(const QDBusMessage& message);

private:
    void follow(const QDBusConnection& bus);
    void extents(const QString& service, const QString& path, int offset, int count,
                 std::function<void(std::optional<QRectF>)> done);

    std::optional<QDBusConnection> m_bus;
    std::optional<std::pair<QString, QString>> m_focus;
};

} // namespace larkspan
