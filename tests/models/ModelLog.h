/*
 * Turns a model's signals into short strings, so that a test can compare what a view would be
 * told, and in which order, with a list. Signals append to events from construction on, and take()
 * hands over what has gathered since the last call.
 */
#pragma once

#include <QAbstractItemModel>
#include <QObject>
#include <QStringList>

namespace larkspan::test {

// Writes down a model's change signals as "inserted 0 0", "removed 1 2", "moved 2 2 0",
// "changed 0 0" and "reset".
class ModelLog {
public:
    explicit ModelLog(QAbstractItemModel& model)
    {
        QObject::connect(&model, &QAbstractItemModel::rowsInserted, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             events << QStringLiteral("inserted %1 %2").arg(first).arg(last);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &m_context,
                         [this](const QModelIndex&, int first, int last) {
                             events << QStringLiteral("removed %1 %2").arg(first).arg(last);
                         });
        QObject::connect(&model, &QAbstractItemModel::rowsMoved, &m_context,
                         [this](const QModelIndex&, int first, int last, const QModelIndex&, int to) {
                             // The target is Qt's destination row, counted before the move: row 0
                             // moved below row 1 reads "moved 0 0 2".
                             events << QStringLiteral("moved %1 %2 %3").arg(first).arg(last).arg(to);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged, &m_context,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             events << QStringLiteral("changed %1 %2").arg(from.row()).arg(to.row());
                         });
        QObject::connect(&model, &QAbstractItemModel::modelReset, &m_context,
                         [this] { events << QStringLiteral("reset"); });
    }

    QStringList take() { return std::exchange(events, {}); }

    QStringList events;

private:
    // Receiver of the connections: its destruction ends them, and as the last member it goes
    // before events does.
    QObject m_context;
};

} // namespace larkspan::test
