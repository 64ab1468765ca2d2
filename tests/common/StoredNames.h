#pragma once

#include <gtest/gtest.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// Checks the stored names of an enum: `all` lists every value in its fixed order with exactly the
// names in `expected`, each name reads back as its value, and nothing else reads as a value (names
// are case-sensitive and never trimmed).
template <typename E, typename ToString, typename FromString>
void expectStoredNames(const QList<E>& all, ToString toString, FromString fromString, const QStringList& expected)
{
    ASSERT_EQ(all.size(), expected.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QString name = expected[i];
        EXPECT_EQ(toString(all[i]), name) << i;
        EXPECT_EQ(fromString(name), std::optional<E>(all[i])) << name.toStdString();
        const QString otherCase = name.toUpper() != name ? name.toUpper() : name.toLower();
        EXPECT_EQ(fromString(otherCase), std::nullopt) << otherCase.toStdString();
        EXPECT_EQ(fromString(name + QLatin1Char(' ')), std::nullopt) << name.toStdString();
    }
    EXPECT_EQ(fromString(QString()), std::nullopt);
}
