#pragma once

#include "store/ClipItem.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <optional>
#include <vector>

namespace larkspan {

// The content of "history.json" (before sealing): one JSON array of entry objects, dates as
// seconds since 2001-01-01.
//
// Reading goes two ways that agree on every file. The direct reader turns the bytes straight into
// entries in one pass, without a document in between, and takes only the plain forms this
// program's writer produces (standard JSON, known keys once each, well-formed UTF-8 without
// control characters or non-characters). Whatever it does not take — damaged files, but also
// unusual spellings such as unknown keys, repeated keys, "\x" escapes or a byte-order mark — goes
// to the general reader (Qt's JSON document, then the entry decoder), which decides. So a file
// loads, or is set aside, exactly as the general reader alone would have it; only the common case
// is fast.
namespace HistoryFile {

// The entries of the file in its order; none when the bytes are not a JSON array of entries.
// When `textUtf8Bytes` is given and the direct reader took the file, it is set to the UTF-8 size
// of all the entries' texts (the sum of TextUnits::utf8Size), counted while decoding; else it is
// left empty.
std::optional<QList<ClipItem>> decode(QByteArrayView json, std::optional<qint64>* textUtf8Bytes = nullptr);

// The direct reader alone: none when it does not take the bytes (which does not mean they are
// damaged). `textUtf8Bytes`, when given, is set as decode() sets it.
std::optional<QList<ClipItem>> decodeDirect(QByteArrayView json, qint64* textUtf8Bytes = nullptr);

// The direct reader over a run of the array's entries: `run` holds the array's start ("[" and
// what follows) when `opens`, else it starts after the "["; it holds the array's end when `closes`,
// else it ends before the "]". The outcome is decodeDirect()'s over the run with the brackets it
// lacks put around it, the entries in lists of `listSize` (the last one shorter) one after another.
std::optional<std::vector<QList<ClipItem>>> decodeDirectRun(QByteArrayView run, bool opens, bool closes,
                                                            qsizetype listSize, qint64* textUtf8Bytes = nullptr);

// The general reader alone.
std::optional<QList<ClipItem>> decodeGeneral(const QByteArray& json);

// The file's bytes for these entries, as the store writes them.
QByteArray encode(const QList<ClipItem>& items);

} // namespace HistoryFile

} // namespace larkspan
