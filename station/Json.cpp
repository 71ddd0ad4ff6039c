/*
 * Builds the compact JSON bytes of the station's answers, and maps one database value to the
 * nearest JSON kind.
 */
#include "station/Json.h"

#include <QDate>
#include <QJsonDocument>

namespace station {

QByteArray compact(const QJsonObject &object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QByteArray errorJson(const QString &text) { return compact({{QStringLiteral("error"), text}}); }

QJsonValue plain(const QVariant &v)
{
    // A null value of a known type counts too: without this check it would fall to the text branch
    // and come out as an empty string, not as null.
    if (v.isNull() || !v.isValid())
        return QJsonValue();
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return v.toDouble();
    case QMetaType::QDate:
        return v.toDate().toString(Qt::ISODate);
    default:
        return v.toString();
    }
}

} // namespace station
