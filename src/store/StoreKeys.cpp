#include "store/StoreKeys.h"

#include "base/StringHash.h"

namespace larkspan::StoreKeys {

namespace {

// Per kind of payload, and per process: the texts hashed are outside data, and the table of these
// hashes must not be made to fill one bucket.
size_t seedOf(char16_t tag)
{
    return (size_t(tag) * 0x9E3779B97F4A7C15ull) ^ processSeed();
}

// Every payload hashes as CompactText hashes it, so that an entry's text is hashed where it lies.
size_t hashParts(char16_t tag, QStringView payload)
{
    return CompactText::hash(payload, seedOf(tag));
}

} // namespace

size_t contentHash(const ClipItem& item)
{
    if (item.imageHash())
        return hashParts(u'i', *item.imageHash());
    if (item.fileURLs())
        return hashParts(u'f', item.fileURLs()->join(QLatin1Char('\n')));
    return qHash(item.text, seedOf(u't'));
}

size_t hashOfKey(QStringView key)
{
    if (key.size() < 2 || key[1] != u':')
        return hashParts(u'?', key);
    return hashParts(key[0].unicode(), key.mid(2));
}

bool hasKey(const ClipItem& item, QStringView key)
{
    if (key.size() < 2 || key[1] != u':')
        return false;
    const QStringView payload = key.mid(2);
    if (item.imageHash())
        return key[0] == u'i' && payload == *item.imageHash();
    if (item.fileURLs())
        return key[0] == u'f' && payload == item.fileURLs()->join(QLatin1Char('\n'));
    return key[0] == u't' && payload == item.text;
}

bool isPlainFileName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\0'));
}

} // namespace larkspan::StoreKeys
