#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QVariant>

// The station's answers are written by Qt's JSON classes.
namespace station {

QByteArray compact(const QJsonObject &object);
// {"error": text}
QByteArray errorJson(const QString &text);
// A value as JSON: whole numbers and other numbers as numbers, a date as yyyy-MM-dd, null as null, the rest as text.
QJsonValue plain(const QVariant &v);

} // namespace station
