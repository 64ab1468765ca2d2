#pragma once

#include <QString>
#include <QVariant>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace larkspan {

// One dynamic JSON value: every parameter and result of the local connector, every MCP message
// and every entry list is held as one of these. A plain value; nested arrays and objects are owned.
class JSONValue {
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<QString, JSONValue>;
    struct Null {
        bool operator==(const Null&) const = default;
    };

    // The cases, in this order.
    enum class Kind { Bool, Number, String, Array, Object, Null };

    JSONValue() : m_value(Null{}) { }
    // Out of line: keeps the variant's copies in one place (and GCC's uninitialised-value
    // analysis of inlined variant moves quiet).
    JSONValue(const JSONValue& other);
    JSONValue(JSONValue&& other) noexcept;
    JSONValue& operator=(const JSONValue& other);
    JSONValue& operator=(JSONValue&& other) noexcept;
    ~JSONValue();
    JSONValue(std::nullptr_t) : m_value(Null{}) { }
    JSONValue(bool b) : m_value(b) { }
    JSONValue(double d) : m_value(d) { }
    JSONValue(int n) : m_value(double(n)) { }
    JSONValue(qint64 n) : m_value(double(n)) { }
    JSONValue(const QString& s) : m_value(s) { }
    JSONValue(const char16_t* s) : m_value(QString::fromUtf16(s)) { }
    JSONValue(const char* s) = delete; // say which encoding: use QStringLiteral or u"..."
    JSONValue(Array a) : m_value(std::move(a)) { }
    JSONValue(Object o) : m_value(std::move(o)) { }

    Kind kind() const { return Kind(m_value.index()); }
    bool isNull() const { return kind() == Kind::Null; }

    // The member under `key` when this is an object that has it; otherwise none.
    std::optional<JSONValue> operator[](const QString& key) const;
    // The same without copying; nullptr when absent.
    const JSONValue* find(const QString& key) const;

    // A finite number truncated toward zero and clamped to the signed 64-bit range; none otherwise.
    std::optional<qint64> toInt() const;
    std::optional<double> number() const;
    std::optional<QString> string() const;
    std::optional<bool> boolean() const;
    std::optional<Array> array() const;
    std::optional<Object> object() const;

    // Borrowed access for readers that only look (nullptr when of another case).
    const QString* stringPtr() const { return std::get_if<QString>(&m_value); }
    const Array* arrayPtr() const { return std::get_if<Array>(&m_value); }
    const Object* objectPtr() const { return std::get_if<Object>(&m_value); }

    // From an untyped value: text, Boolean, integer, floating point, list, map; anything else null.
    static JSONValue from(const QVariant& value);

    // JSON text: keys sorted at every level, slashes unescaped, compact unless `pretty`.
    // A value that cannot be written (a number that is not finite, text that is not valid
    // Unicode) gives "null" as the whole text.
    QString encoded(bool pretty = false) const;

    // The value read from a whole JSON text; none when it is not JSON.
    static std::optional<JSONValue> parse(const QString& text);
    static std::optional<JSONValue> parse(const QByteArray& utf8);

    // Writer options used by the wire format (which escapes slashes and keeps member order).
    struct WriteOptions {
        bool pretty = false;
        bool escapeSlash = false;
    };
    // UTF-8 JSON text, or none when the value cannot be written.
    std::optional<QByteArray> write(WriteOptions options) const;
    // A compact object written with its members in the given order (member values as write()).
    static std::optional<QByteArray> writeOrderedObject(const std::vector<std::pair<QString, JSONValue>>& members,
                                                        WriteOptions options);

    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    std::variant<bool, double, QString, Array, Object, Null> m_value;
};

} // namespace larkspan
