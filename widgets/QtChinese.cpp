#include "widgets/QtChinese.h"

#include <QApplication>
#include <QCoreApplication>
#include <QWidget>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QIcon>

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

} // namespace

bool installQtChinese(QCoreApplication &app)
{
    if (qobject_cast<QApplication *>(&app)) {
        app.installEventFilter(new ProgramTitles(&app));
        // The drawing the desktop entry shows: without it every child window's title bar shows the
        // toolkit's logo.
        QApplication::setWindowIcon(QIcon(QStringLiteral(":/qorvel.svg")));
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
