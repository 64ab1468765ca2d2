#pragma once

// The rows' and panes' types of the window library as QML sees them.

#include "window/ClipRow.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace larkspan::qml {

// What one row shows, read by ClipRow.qml as `row` (its properties and subtitle(now)).
struct ClipRowDataForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::ClipRowData)
    QML_VALUE_TYPE(clipRowData)
};

} // namespace larkspan::qml
