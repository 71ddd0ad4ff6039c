#include "widgets/QtChinese.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace {

// A window shown without a title of its own (a progress window, a dialog of Qt's) takes the program's.
class ProgramTitles final : public QObject
{
public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            const Qt::WindowType type = w->windowType();
            if (w->isWindow() && w->windowTitle().isEmpty() && (type == Qt::Window || type == Qt::Dialog))
                w->setWindowTitle(QGuiApplication::applicationDisplayName());
        }
        return false;
    }
};

// The program's icon (the one its desktop entry shows): a ticket with its barcode on a blue tile. Without
// it every child window's title bar shows the toolkit's logo.
QIcon programIcon()
{
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 64.0, size / 64.0);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x2f, 0x5b, 0x8a));
        p.drawRoundedRect(QRectF(2, 2, 60, 60), 10, 10);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(12, 14, 40, 36), 3, 3);
        p.setBrush(QColor(0x1b, 0x1b, 0x1b));
        for (const auto &[x, w] : {std::pair{16, 2}, {20, 1}, {23, 3}, {28, 1}, {31, 2}, {35, 1}, {38, 3}, {43, 1}, {46, 2}})
            p.drawRect(QRectF(x, 20, w, 18));
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

bool installQtChinese(QCoreApplication &app)
{
    if (qobject_cast<QApplication *>(&app)) {
        app.installEventFilter(new ProgramTitles(&app));
        QApplication::setWindowIcon(programIcon());
    }
    // The program's own widgets and formats speak Chinese whatever the environment says (a fresh Debian
    // or a container gives LANG=C.UTF-8): calendars, month and day names, file dialogs' dates.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China));
    auto *translator = new QTranslator(&app);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    return QCoreApplication::installTranslator(translator);
}
