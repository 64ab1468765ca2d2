// Precompiled for every test program (larkspan_test_pch in tests/CMakeLists.txt): Google Test and
// the QtCore headers the tests include most. No QTest: its macros take each program's own build
// and source folders, and QSignalSpy brings them in.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>
#include <vector>
