#include "app/TtataimaFrm.h"
#include "data/DataModule.h"
#include "data/IniFile.h"
#include "data/Login.h"
#include "data/Texts.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

class TestWindows : public QObject
{
    Q_OBJECT
private slots:
    // The login dialog keeps its own caption, and cannot be minimised or maximised: its title bar names
    // only a close button, which does not leave the dialog.
    void loginWindow()
    {
        QGuiApplication::setApplicationDisplayName(QString::fromUtf8(texts::appTitle));
        QTemporaryDir dir;
        TdcFrm dc;
        IniFile ini(dir.filePath(QStringLiteral("Revudov.ini")));
        EmbeddedLoginBackend backend(dir.filePath(QStringLiteral("qvsc.db")));
        LoginSession session(backend, dc, ini);
        TtataimaFrm login(session);
        login.show();
        QCOMPARE(login.windowTitle(), QStringLiteral("用户登录"));
        // Qt would append a display name to a top-level caption that does not already end with it.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QString());
        const Qt::WindowFlags flags = login.windowFlags();
        QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
        QVERIFY(flags & Qt::WindowCloseButtonHint); // without it the window manager offers every function
        login.close();
        QVERIFY(login.isVisible());
        // Minimised anyway (some window managers offer it regardless): it comes straight back.
        login.setWindowState(Qt::WindowMinimized);
        QTRY_VERIFY(!(login.windowState() & Qt::WindowMinimized));
        QVERIFY(login.isVisible());
    }
};

QTEST_MAIN(TestWindows)
#include "tst_windows.moc"
