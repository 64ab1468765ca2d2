#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <optional>

namespace larkspan {

// An installed application as the settings pages offer it: its identity (the desktop entry's id,
// the key of paste rules and of the never-record list), its name and its icon's theme name.
struct AppChoice {
    QString id;
    QString name;
    QString icon;
    bool operator==(const AppChoice&) const = default;
};

// The searchable list of the application picker: every installed application, sorted by name
// the way the user's language sorts, narrowed by the typed text (in the name or the id, ignoring
// case). Main thread only.
class AppPickerModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QString query READ query WRITE setQuery NOTIFY queryChanged)
    // The confirm button's text ("Add", "Ignore").
    Q_PROPERTY(QString prompt READ prompt NOTIFY promptChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role { NameRole = Qt::UserRole + 1, AppIdRole, IconRole };

    explicit AppPickerModel(QObject* parent = nullptr);

    // Longest search text kept; the list holds a few hundred entries at most.
    static constexpr int maxQueryLength = 200;

    void setApps(QList<AppChoice> apps);
    const QList<AppChoice>& apps() const { return m_all; }
    QString query() const { return m_query; }
    void setQuery(const QString& query);
    QString prompt() const { return m_prompt; }
    void setPrompt(const QString& prompt);

    std::optional<AppChoice> choice(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void queryChanged();
    void promptChanged();
    void countChanged();

private:
    void refilter();

    QList<AppChoice> m_all;
    QList<int> m_shown; // indexes into m_all
    QString m_query;
    QString m_prompt;
};

} // namespace larkspan
