#pragma once

#include <QList>
#include <QString>

// The bars of a Code 128 symbol, from zint's vector output: each bar's left edge and width in modules, and
// the symbol's whole width in modules (quiet zones are the caller's margin). `error` says why data could not
// be encoded (the bars are then empty).
struct BarcodeBars
{
    struct Bar
    {
        double x, width;
    };
    QList<Bar> bars;
    double width = 0;
    QString error;
};

BarcodeBars code128(const QString &data);
