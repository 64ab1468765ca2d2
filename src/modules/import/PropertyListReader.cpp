// Binary and XML property lists with libplist, in liblarkspan-import.so.
#include "modules/ImportModule.h"

#include <QVariantList>
#include <QVariantMap>

#include <plist/plist.h>

#include <cstdlib>
#include <limits>
#include <optional>

namespace larkspan::ImportReaders {

namespace {

// Turns a property list, binary or XML, into nested QVariant values. readPropertyList parses the
// bytes into a libplist tree, taking a binary list through XML first, and fromNode converts that
// tree depth first into copies, so the tree can be freed straight after. A missing node or too
// deep a nesting anywhere fails the whole conversion, and the caller's `value` is then left as it
// was.
std::optional<QVariant> fromNode(plist_t node, int depth, int maxDepth)
{
    // Bounds the recursion. The root has depth 0, so with `maxDepth` 1 a dictionary of plain
    // values passes, but one holding a non-empty array fails.
    if (!node || depth > maxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            // A null key marks the end. The key is a copy to be freed here, while the value still
            // belongs to the tree.
            if (!key)
                break;
            const QString name = QString::fromUtf8(key);
            free(key);
            std::optional<QVariant> converted = fromNode(value, depth + 1, maxDepth);
            if (!converted) {
                free(it);
                return std::nullopt;
            }
            // A key that comes twice keeps its later value.
            map.insert(name, *converted);
        }
        free(it);
        return map;
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t size = plist_array_get_size(node);
        for (uint32_t i = 0; i < size; ++i) {
            std::optional<QVariant> converted = fromNode(plist_array_get_item(node, i), depth + 1, maxDepth);
            if (!converted)
                return std::nullopt;
            list << *converted;
        }
        return list;
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        uint64_t length = 0;
        // This pointer belongs to the node and must not be freed, unlike the copy that
        // plist_get_data_val hands out below.
        const char* text = plist_get_string_ptr(node, &length);
        return QString::fromUtf8(text, qsizetype(length));
    }
    case PLIST_DATA: {
        char* data = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &data, &length);
        QByteArray bytes(data, qsizetype(length));
        free(data);
        return bytes;
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return bool(value);
    }
    case PLIST_UINT: {
        uint64_t value = 0;
        plist_get_uint_val(node, &value);
        return quint64(value);
    }
    case PLIST_REAL: {
        double value = 0;
        plist_get_real_val(node, &value);
        return value;
    }
    // Other kinds, such as dates, become an invalid QVariant. That is still a success, so the
    // entry keeps its place in the list or map.
    default: return QVariant();
    }
}

} // namespace

bool readPropertyList(const QByteArray& bytes, int maxDepth, QVariant* value)
{
    // libplist takes 32-bit lengths; a larger size would be cut short by the casts below.
    if (bytes.isEmpty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return false;
    plist_t root = nullptr;
    if (plist_is_binary(bytes.constData(), uint32_t(bytes.size()))) {
        // libplist of this age builds dictionaries whose keys are no strings from damaged binary
        // lists, and then aborts (an assertion) when they are walked. Its XML reader refuses such
        // dictionaries, so a binary list goes through XML first.
        plist_t binaryRoot = nullptr;
        plist_from_bin(bytes.constData(), uint32_t(bytes.size()), &binaryRoot);
        if (!binaryRoot)
            return false;
        char* xml = nullptr;
        uint32_t length = 0;
        plist_to_xml(binaryRoot, &xml, &length);
        plist_free(binaryRoot);
        if (!xml)
            return false;
        plist_from_xml(xml, length, &root);
        free(xml);
    } else {
        plist_from_xml(bytes.constData(), uint32_t(bytes.size()), &root);
    }
    if (!root)
        return false;
    std::optional<QVariant> converted = fromNode(root, 0, maxDepth);
    plist_free(root);
    if (!converted)
        return false;
    *value = std::move(*converted);
    return true;
}

} // namespace larkspan::ImportReaders
