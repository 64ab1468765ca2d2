#pragma once

#include "SearchModelFile.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace larkspan::test {

// Writes `bytes` to `name` inside `dir` and returns the path.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

// A small synthetic model: one layer, 12 heads, feed-forward 64, 64 positions.
inline QString writeSyntheticModel(const QTemporaryDir& dir, const searchmodel::SyntheticOptions& o = {},
                                   const QString& name = QStringLiteral("model.lminilm"))
{
    return writeFile(dir, name, searchmodel::synthetic(o));
}

} // namespace larkspan::test
