#include "tests/support/TestMain.h"
#include "app/LoginDialog.h"
#include "widgets/WindowWorkspace.h"
#include "data/session/IniFile.h"
#include "data/session/Login.h"
#include "data/engine/Texts.h"
#include "widgets/QtChinese.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include "data/engine/ErrorText.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QTimer>
#include "widgets/Dialogs.h"
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSettings>
#include <QFileSystemModel>
#include <QAbstractProxyModel>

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

    // The file dialogs speak Chinese under LANG=C.UTF-8: title, the list's type and date columns; they
    // open in the folder used last.
    void fileDialogsInChinese()
    {
        QTemporaryDir home;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        QTemporaryDir work;
        QVERIFY(QDir(work.path()).mkdir(QStringLiteral("子目录")));
        WidgetDialogs dialogs;
        QString title, folderType, folderDate, startedIn;
        const auto answer = [&](const QString &name) {
            QTimer::singleShot(0, [&, name] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                title = dialog->windowTitle();
                startedIn = dialog->directory().absolutePath();
                // The folder's row as the list shows it (the file model reads the disk in the background).
                const auto *proxy = dialog->proxyModel();
                const auto *files = qobject_cast<const QFileSystemModel *>(proxy->sourceModel());
                const QModelIndex row = proxy->mapFromSource(files->index(work.path() + QStringLiteral("/子目录")));
                (void)QTest::qWaitFor([&] { return !row.siblingAtColumn(3).data().toString().isEmpty(); });
                folderType = row.siblingAtColumn(2).data().toString();
                folderDate = row.siblingAtColumn(3).data().toString();
                auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
                edit->setText(name);
                static_cast<QDialog *>(dialog)->accept(); // the file dialog checks the name, as 保存 does
            });
        };
        QDir::setCurrent(work.path());
        answer(work.path() + QStringLiteral("/子目录/a.xlsx"));
        QString filter;
        const QString chosen = dialogs.saveFileName(nullptr, QString(), QStringLiteral("电子表格 (*.xlsx);;CSV 文本 (*.csv)"), &filter);
        QCOMPARE(chosen, work.path() + QStringLiteral("/子目录/a.xlsx"));
        QCOMPARE(title, QStringLiteral("保存文件"));
        QCOMPARE(startedIn, QDir(work.path()).absolutePath());
        QCOMPARE(folderType, QStringLiteral("文件夹"));
        static const QRegularExpression chineseDate(QStringLiteral("^\\d{4}-\\d{1,2}-\\d{1,2} \\d{2}:\\d{2}$"));
        QVERIFY2(chineseDate.match(folderDate).hasMatch(), qPrintable(folderDate));
        QCOMPARE(filter, QStringLiteral("电子表格 (*.xlsx)"));
        // The next dialog opens where the last one left off.
        answer(QStringLiteral("b.csv"));
        dialogs.saveFileName(nullptr, QStringLiteral("导出"), QStringLiteral("CSV 文本 (*.csv)"));
        QCOMPARE(startedIn, QDir(work.path() + QStringLiteral("/子目录")).absolutePath());
        QCOMPARE(title, QStringLiteral("导出"));
    }

    // A name typed without its ending takes the chosen type's, and when that names a file already there the
    // dialog asks before replacing it.
    void saveDialogAsksBeforeReplacing()
    {
        QTemporaryDir home;
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        QTemporaryDir work;
        QFile old(work.filePath(QStringLiteral("年报.xlsx")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        QDir::setCurrent(work.path());
        WidgetDialogs dialogs;
        QString asked;
        const auto answer = [&](const QString &name, const QString &type) {
            QTimer::singleShot(0, [&, name, type] {
                auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
                QVERIFY(dialog);
                // The type picked in the dialog's list, as the user picks it.
                auto *types = dialog->findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
                types->setCurrentIndex(types->findText(type));
                emit types->activated(types->currentIndex());
                emit types->textActivated(types->currentText());
                dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(name);
                // Refuse the replacement if asked, then leave the dialog as the user would (nothing to do
                // once the dialog has taken the name and gone).
                QTimer::singleShot(0, dialog, [&, dialog] {
                    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                        asked = box->text();
                        box->button(QMessageBox::No)->click();
                    }
                    if (dialog->isVisible())
                        dialog->reject();
                });
                static_cast<QDialog *>(dialog)->accept();
            });
        };
        const QString filters = QStringLiteral("Excel 工作簿 (*.xlsx);;CSV 文本，逗号分隔 (*.csv)");
        answer(QStringLiteral("年报"), QStringLiteral("Excel 工作簿 (*.xlsx)"));
        QString filter;
        QCOMPARE(dialogs.saveFileName(nullptr, QString(), filters, &filter), QString());
        QVERIFY2(asked.contains(QStringLiteral("年报.xlsx")), qPrintable(asked));
        asked.clear();
        answer(QStringLiteral("年报"), QStringLiteral("CSV 文本，逗号分隔 (*.csv)"));
        QCOMPARE(dialogs.saveFileName(nullptr, QString(), filters, &filter), work.filePath(QStringLiteral("年报.csv")));
        QVERIFY(asked.isEmpty());
    }

    // A window shown without a title of its own (the export's progress) bears the program's title; every
    // window bears its icon.
    void untitledWindowsTakeTheProgramTitle()
    {
        installQtChinese(*QCoreApplication::instance());
        QApplication::setApplicationDisplayName(QString::fromUtf8(texts::appTitle));
        QProgressDialog progress(QStringLiteral("正在导出…"), QStringLiteral("取消"), 0, 10);
        progress.show();
        QCOMPARE(progress.windowTitle(), QString::fromUtf8(texts::appTitle));
        // A child window's title bar shows the program's icon, not the toolkit's logo.
        const QImage icon = QApplication::windowIcon().pixmap(16).toImage();
        QVERIFY(!icon.isNull());
        QMdiArea area;
        QMdiSubWindow *child = area.addSubWindow(new QWidget);
        QCOMPARE(child->windowIcon().pixmap(16).toImage(), icon);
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
        // 显示详情 opens on the Chinese reason, the engine's line under it.
        QCOMPARE(details, QStringLiteral("颜色与已有的记录相同，不能重复保存。请改用其他值。\n\nUNIQUE constraint failed: objColor.ColorCode"));
        // A message that is all the program's own keeps every line, paths included.
        const auto plain = errortext::splitEngineText(QStringLiteral("备份成功！请妥善保存以下文件：\n\n/srv/qvsc_qvbk.dat"));
        QCOMPARE(plain.text, QStringLiteral("备份成功！请妥善保存以下文件：\n\n/srv/qvsc_qvbk.dat"));
        QVERIFY(plain.details.isEmpty());
    }

    // A short message or question is still as wide as the program's title needs, which the window manager
    // would otherwise cut ("Qorvel服… 管理模块").
    void messageBoxesHoldTheirTitle()
    {
        WidgetDialogs dialogs;
        int width = 0, needed = 0;
        QString title;
        const auto look = [&] {
            QTimer::singleShot(0, [&] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                QVERIFY(box);
                title = box->windowTitle();
                width = box->width();
                QFont bold = box->font();
                bold.setBold(true);
                needed = QFontMetrics(bold).horizontalAdvance(title) + 100; // the title bar's buttons beside it
                box->reject();
            });
        };
        look();
        dialogs.message(nullptr, QStringLiteral("完成。"));
        QCOMPARE(title, QString::fromUtf8(texts::appTitle));
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
        look();
        QVERIFY(!dialogs.confirm(nullptr, QStringLiteral("删除吗？")));
        QVERIFY2(width >= needed, qPrintable(QStringLiteral("%1 < %2").arg(width).arg(needed)));
    }

    // The login dialog keeps its own caption, and cannot be minimised or maximised: its title bar names
    // only a close button, which does not leave the dialog.
    void loginWindow()
    {
        QGuiApplication::setApplicationDisplayName(QString::fromUtf8(texts::appTitle));
        QTemporaryDir dir;
        WindowWorkspace ws;
        IniFile ini(dir.filePath(QStringLiteral("Revudov.ini")));
        EmbeddedLoginBackend backend(dir.filePath(QStringLiteral("qvsc.db")));
        LoginSession session(backend, ws, ini);
        LoginDialog login(session);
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
