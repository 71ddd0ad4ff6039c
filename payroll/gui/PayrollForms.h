#pragma once

#include <QComboBox>
#include <QDate>

// The year picker of the payroll forms: the current year minus 3 to plus 1, the current year selected
// (with `previousMonth`, the year of the previous month); the month picker "1" to "12", the previous month
// selected when asked, none otherwise.
inline QComboBox *makeYearPicker(QWidget *parent, bool previousMonth)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("cbbYear"));
    combo->setContextMenuPolicy(Qt::NoContextMenu);
    const QDate today = QDate::currentDate();
    for (int y = today.year() - 3; y <= today.year() + 1; ++y)
        combo->addItem(QString::number(y));
    const int year = previousMonth ? today.addMonths(-1).year() : today.year();
    combo->setCurrentText(QString::number(year));
    return combo;
}

inline QComboBox *makeMonthPicker(QWidget *parent, bool previousMonth)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("cbbMonth"));
    combo->setContextMenuPolicy(Qt::NoContextMenu);
    for (int m = 1; m <= 12; ++m)
        combo->addItem(QString::number(m));
    combo->setCurrentIndex(previousMonth ? QDate::currentDate().addMonths(-1).month() - 1 : -1);
    return combo;
}
