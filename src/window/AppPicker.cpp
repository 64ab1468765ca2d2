/*
 * Keeps the full sorted list and, beside it, the indexes of the applications that match the query.
 * New applications or a changed query rebuild these indexes inside a model reset. Row lookups go
 * through them, so a row number means a place in the filtered list.
 */
#include "window/AppPicker.h"

#include <QCollator>

#include <algorithm>

namespace larkspan {

AppPickerModel::AppPickerModel(QObject* parent) : QAbstractListModel(parent) { }

void AppPickerModel::setApps(QList<AppChoice> apps)
{
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    // Digits compare as numbers, so "Tool 2" comes before "Tool 10"; names that compare equal are
    // ordered by id.
    collator.setNumericMode(true);
    std::stable_sort(apps.begin(), apps.end(), [&collator](const AppChoice& a, const AppChoice& b) {
        const int byName = collator.compare(a.name, b.name);
        return byName != 0 ? byName < 0 : a.id < b.id;
    });
    m_all = std::move(apps);
    refilter();
}

void AppPickerModel::setQuery(const QString& query)
{
    // Cut before comparing, so typing past the limit causes no reset.
    const QString bounded = query.left(maxQueryLength);
    if (bounded == m_query)
        return;
    m_query = bounded;
    refilter();
    Q_EMIT queryChanged();
}

void AppPickerModel::setPrompt(const QString& prompt)
{
    if (prompt == m_prompt)
        return;
    m_prompt = prompt;
    Q_EMIT promptChanged();
}

void AppPickerModel::refilter()
{
    beginResetModel();
    m_shown.clear();
    // Outer spaces are ignored only for matching; m_query keeps them, and spaces alone show the
    // whole list.
    const QString q = m_query.trimmed();
    for (int i = 0; i < m_all.size(); ++i) {
        const AppChoice& app = m_all[i];
        if (q.isEmpty() || app.name.contains(q, Qt::CaseInsensitive) || app.id.contains(q, Qt::CaseInsensitive))
            m_shown.append(i);
    }
    endResetModel();
    Q_EMIT countChanged();
}

std::optional<AppChoice> AppPickerModel::choice(int row) const
{
    if (row < 0 || row >= m_shown.size())
        return std::nullopt;
    return m_all[m_shown[row]];
}

int AppPickerModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant AppPickerModel::data(const QModelIndex& index, int role) const
{
    // An invalid index becomes row -1, which choice() rejects, so the answer is an empty value.
    const auto app = choice(index.isValid() ? index.row() : -1);
    if (!app)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case NameRole: return app->name;
    case AppIdRole: return app->id;
    case IconRole: return app->icon;
    default: return {};
    }
}

QHash<int, QByteArray> AppPickerModel::roleNames() const
{
    return {{NameRole, "name"}, {AppIdRole, "appId"}, {IconRole, "iconName"}};
}

} // namespace larkspan
