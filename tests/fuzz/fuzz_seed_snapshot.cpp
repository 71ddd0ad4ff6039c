// Writes a small snapshot of two pages holding every kind of item, the seed of the snapshot reader's
// corpus: fuzz_seed_snapshot FILE.
#include "output/Snapshot.h"

#include <QFile>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    Page first{QSizeF(8.27, 11.69), {}};
    first.items << PageText{QRectF(0.5, 0.5, 3, 0.3), QStringLiteral("工票 M001"), QStringLiteral("Noto Sans CJK SC"), 12, true}
                << PageLine{QPointF(0.5, 1), QPointF(7.5, 1), 1.0}
                << PageRect{QRectF(0.5, 1.2, 2, 0.6), 0.5, Qt::black, Qt::yellow}
                << PageBarcode{QRectF(0.5, 2, 2.5, 0.5), QStringLiteral("0010000001")};
    Page second{QSizeF(4, 3), {}};
    second.items << PageText{QRectF(0, 0, 4, 1), QStringLiteral("2"), {}, 9, false, Qt::AlignCenter, true};
    QFile f(QString::fromLocal8Bit(argv[1]));
    if (!f.open(QIODevice::WriteOnly))
        return 1;
    f.write(snapshot::encode({first, second}));
    return 0;
}
