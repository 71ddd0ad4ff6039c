#include "data/rules/Collation.h"

#include <QCollator>
#include <QLocale>

namespace collation {

int compare(const QString &a, const QString &b)
{
    // A collator per thread: sorts may run off the user-interface thread.
    static thread_local const QCollator collator = [] {
        QCollator c{QLocale(QLocale::Chinese, QLocale::China)};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(true);
        return c;
    }();
    const int c = collator.compare(a, b);
    return c != 0 ? c : QString::compare(a, b);
}

} // namespace collation
