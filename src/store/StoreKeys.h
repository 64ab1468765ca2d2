#pragma once

#include "store/ClipItem.h"

#include <QHashFunctions>
#include <QString>

// Helpers of the store for content keys without building the key string for every entry, and
// for the names of files kept in the "images" folder.
namespace larkspan::StoreKeys {

// Equals hashOfKey(item.contentKey()).
size_t contentHash(const ClipItem& item);
size_t hashOfKey(QStringView key);
// item.contentKey() == key, without building the entry's key.
bool hasKey(const ClipItem& item, QStringView key);

// A name that stays inside its folder: not empty, no path separator, not "." or "..".
bool isPlainFileName(const QString& name);

} // namespace larkspan::StoreKeys
