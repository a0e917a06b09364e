#pragma once

#include <QByteArray>
#include <QVariant>

// Converts between JSON text and variant trees: objects become QVariantMap,
// arrays QVariantList, null an invalid QVariant. Integers keep 64 bits.
class JsonDataAccess
{
public:
    QVariant loadFromBuffer(const QByteArray &json);
    void saveToBuffer(const QVariant &data, QByteArray *buffer);
    bool hasError() const { return m_hasError; }

private:
    bool m_hasError = false;
};

namespace json {
// Drops a leading UTF-8 byte-order mark (EF BB BF).
QByteArray withoutBom(const QByteArray &bytes);

// The document's top-level object; false when the text does not parse or
// its top level is not an object.
bool parseObject(const QByteArray &bytes, QVariantMap *out);

// Lenient reads: any JSON type converts; missing or unusable gives "", 0, [].
QString text(const QVariant &value);
qint64 integer(const QVariant &value);
QVariantList list(const QVariant &value);
// true, a non-zero number, or a text other than "", "0" and "false" (any case).
bool truthy(const QVariant &value);
} // namespace json
