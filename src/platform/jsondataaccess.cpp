/*
 * Wraps Qt's JSON classes in an object that records whether its latest load or save failed. It
 * also adds free helpers that read loosely typed values out of parsed documents. parseObject
 * builds on loadFromBuffer and also requires the top level to be an object.
 */
#include "platform/jsondataaccess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>

QVariant JsonDataAccess::loadFromBuffer(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Either a parser error or a null document marks failure; hasError reflects only the latest
    // call.
    m_hasError = error.error != QJsonParseError::NoError || doc.isNull();
    if (m_hasError)
        return QVariant();
    return doc.toVariant();
}

void JsonDataAccess::saveToBuffer(const QVariant &data, QByteArray *buffer)
{
    const QJsonValue value = QJsonValue::fromVariant(data);
    // Only a map or a list can be a document root. A plain number or text sets the error and
    // leaves *buffer unchanged.
    m_hasError = !(value.isObject() || value.isArray());
    // With a null buffer the conversion is only checked, and the error state is still recorded.
    if (m_hasError || !buffer)
        return;
    *buffer = value.isObject() ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                               : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
}

namespace json {

QByteArray withoutBom(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return bytes.mid(3);
    return bytes;
}

bool parseObject(const QByteArray &bytes, QVariantMap *out)
{
    JsonDataAccess jda;
    const QVariant root = jda.loadFromBuffer(bytes);
    // An array or scalar at the top level fails here even though it parses.
    if (jda.hasError() || root.typeId() != QMetaType::QVariantMap)
        return false;
    if (out)
        *out = root.toMap();
    return true;
}

QString text(const QVariant &value)
{
    return value.toString();
}

qint64 integer(const QVariant &value)
{
    bool ok = false;
    const qint64 n = value.toLongLong(&ok);
    if (ok)
        return n;
    // Used when the integer conversion fails but a double one works. The fraction is cut toward
    // zero, so the text "3.9" gives 3; anything else gives 0.
    const double d = value.toDouble(&ok);
    return ok ? qint64(d) : 0;
}

QVariantList list(const QVariant &value)
{
    // Only a real list: the framework would turn a text into a list of its
    // characters and a map into a list of its values.
    switch (value.typeId()) {
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return value.toList();
    default:
        return QVariantList();
    }
}

bool truthy(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString: {
        // Lower-cased first, so "FALSE" and "False" are false, while "no" or " 0" count as true.
        const QString s = value.toString().toLower();
        return !s.isEmpty() && s != QLatin1String("0") && s != QLatin1String("false");
    }
    default:
        return value.toDouble() != 0.0;
    }
}

} // namespace json
