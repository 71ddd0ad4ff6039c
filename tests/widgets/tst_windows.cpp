#include "tests/support/TestMain.h"
#include "app/TtataimaFrm.h"
#include "data/session/Workspace.h"
#include "data/session/IniFile.h"
#include "data/session/Login.h"
#include "data/engine/Texts.h"
#include "widgets/QtChinese.h"

#include <QApplication>
#include <QMessageBox>
#include "data/engine/ErrorText.h"
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include "widgets/Dialogs.h"
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

class TestWindows : public QObject
{
    Q_OBJECT
private slots:
    // Qt's own buttons speak Chinese.
    void qtTextsInChinese()
    {
        QVERIFY(installQtChinese(*QCoreApplication::instance()));
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes | QDialogButtonBox::No);
        const auto text = [&](QDialogButtonBox::StandardButton b) { return box.button(b)->text(); };
        QVERIFY2(text(QDialogButtonBox::Ok).startsWith(QStringLiteral("确定")), qPrintable(text(QDialogButtonBox::Ok)));
        QVERIFY2(text(QDialogButtonBox::Cancel).startsWith(QStringLiteral("取消")), qPrintable(text(QDialogButtonBox::Cancel)));
        QVERIFY2(text(QDialogButtonBox::Yes).startsWith(QStringLiteral("是")), qPrintable(text(QDialogButtonBox::Yes)));
        QVERIFY2(text(QDialogButtonBox::No).startsWith(QStringLiteral("否")), qPrintable(text(QDialogButtonBox::No)));
        // The calendar speaks Chinese under LANG=C.UTF-8 too (the tests run so): months and weekdays.
        QCalendarWidget calendar;
        QCOMPARE(calendar.locale().language(), QLocale::Chinese);
        QCOMPARE(calendar.locale().monthName(12), QStringLiteral("十二月"));
        QCOMPARE(calendar.locale().dayName(1, QLocale::ShortFormat), QStringLiteral("周一"));
    }

    // A password asked for shows dots as it is typed; 显示 shows the text; the typed text is returned.
    void passwordsAreMasked()
    {
        WidgetDialogs dialogs;
        QLineEdit::EchoMode before = QLineEdit::Normal, after = QLineEdit::Password;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            QVERIFY(box);
            auto *edit = box->findChild<QLineEdit *>();
            before = edit->echoMode();
            QTest::keyClicks(edit, QStringLiteral("s3cret"));
            box->findChild<QCheckBox *>()->click();
            after = edit->echoMode();
            box->accept();
        });
        QCOMPARE(dialogs.secret(nullptr, QStringLiteral("更改密码"), QStringLiteral("原密码:")), std::optional<QString>(QStringLiteral("s3cret")));
        QCOMPARE(before, QLineEdit::Password);
        QCOMPARE(after, QLineEdit::Normal);
    }

    // An engine's English text stays out of the message itself, in the box's details part.
    void engineTextInDetails()
    {
        WidgetDialogs dialogs;
        QString shown, details;
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown = box->text();
            details = box->detailedText();
            box->accept();
        });
        dialogs.message(nullptr, QStringLiteral("颜色与已有的记录相同，不能重复保存。请改用其他值。\nUNIQUE constraint failed: objColor.ColorCode"));
        QCOMPARE(shown, QStringLiteral("颜色与已有的记录相同，不能重复保存。请改用其他值。"));
        QCOMPARE(details, QStringLiteral("UNIQUE constraint failed: objColor.ColorCode"));
        // A message that is all the program's own keeps every line, paths included.
        const auto plain = errortext::splitEngineText(QStringLiteral("备份成功！请妥善保存以下文件：\n\n/srv/qvsc_qvbk.dat"));
        QCOMPARE(plain.text, QStringLiteral("备份成功！请妥善保存以下文件：\n\n/srv/qvsc_qvbk.dat"));
        QVERIFY(plain.details.isEmpty());
    }

    // The login dialog keeps its own caption, and cannot be minimised or maximised: its title bar names
    // only a close button, which does not leave the dialog.
    void loginWindow()
    {
        QGuiApplication::setApplicationDisplayName(QString::fromUtf8(texts::appTitle));
        QTemporaryDir dir;
        Workspace ws;
        IniFile ini(dir.filePath(QStringLiteral("Revudov.ini")));
        EmbeddedLoginBackend backend(dir.filePath(QStringLiteral("qvsc.db")));
        LoginSession session(backend, ws, ini);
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

QORVEL_TEST_MAIN(TestWindows)
#include "tst_windows.moc"
