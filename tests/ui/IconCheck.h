#pragma once

#include "ui/IconProvider.h"
#include "ui/SymbolIcons.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace larkspan::test {

// Every icon the windows of this run asked for was drawn, by the icon theme or by a stand-in: a
// name with neither would show as a blank gap.
inline void expectEveryIconDrawn()
{
    EXPECT_EQ(SymbolIcons::unresolved().join(QStringLiteral(", ")).toStdString(), "") << "symbols without a picture";
    EXPECT_EQ(IconProvider::unresolved().join(QStringLiteral(", ")).toStdString(), "")
        << "theme names without a picture";
}

} // namespace larkspan::test
