#pragma once

// Types of the lower libraries as QML sees them. The libraries themselves stay free of QML; each
// type is named here once, for the Larkspan module.

#include "pasting/PasteHUD.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace larkspan::qml {

struct PasteHUDForeign {
    Q_GADGET
    QML_FOREIGN(larkspan::PasteHUD)
    QML_NAMED_ELEMENT(PasteHUD)
    QML_UNCREATABLE("The floating notice's state belongs to the paste road.")
};

} // namespace larkspan::qml
