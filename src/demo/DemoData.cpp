#include "demo/DemoData.h"

#include <QByteArray>
#include <QtGlobal>

namespace larkspan {

bool DemoData::isOn()
{
    static const bool on = qgetenv("LARKSPAN_DEMO") == "1";
    return on;
}

bool DemoData::spotlight()
{
    static const bool on = isOn() && qgetenv("LARKSPAN_DEMO_SPOTLIGHT") == "1";
    return on;
}

} // namespace larkspan
