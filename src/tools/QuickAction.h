#pragma once

#include <QString>
#include <QUuid>

#include <functional>

namespace larkspan {

// One action offered beside an entry: a button with a title and a symbol that runs `run`.
struct QuickAction {
    QUuid id = QUuid::createUuid();
    QString title;
    QString symbol; // the name of the symbol image shown on the button
    std::function<void()> run;
};

} // namespace larkspan
