#pragma once

#include "window/ShortcutsHelp.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

namespace larkspan {

class AppSettings;
class WindowHost;
class PasteStack;

// The shortcut help and the command hints for QML: the rows of the current settings and paste
// stack, redrawn when either changes, and the rows' controls (the quick-paste switch, the stack's
// Start/Stop, Capture). Main thread only.
class ShortcutsHelpModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(QString footer READ footer CONSTANT)

public:
    // `host` answers whether synthetic keys reach other applications and whether the screen-text
    // capture exists (asked on every refresh), and starts the capture. All must outlive the model.
    ShortcutsHelpModel(AppSettings& settings, PasteStack& stack, WindowHost& host, QObject* parent = nullptr);

    ShortcutsHelp::Inputs inputs() const;
    QVariantList rows() const;
    QString footer() const { return ShortcutsHelp::footer(); }

    // The command hint for a search text: "" for none, else "pasteStack", "quickPaste",
    // "screenshot" or "overview".
    Q_INVOKABLE QString hintFor(const QString& searchText) const;
    // The row a hint shows (empty for the overview and for none).
    Q_INVOKABLE QVariantMap hintRow(const QString& hint) const;

    Q_INVOKABLE void setQuickPaste(bool on);
    Q_INVOKABLE void toggleStack();
    Q_INVOKABLE void capture();
    Q_INVOKABLE void refresh() { Q_EMIT rowsChanged(); }

    static QVariantMap toMap(const HelpRow& row);

Q_SIGNALS:
    void rowsChanged();

private:
    AppSettings& m_settings;
    PasteStack& m_stack;
    WindowHost& m_host;
};

} // namespace larkspan
