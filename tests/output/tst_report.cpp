#include "data/engine/DbError.h"
#include "data/export/ResultTable.h"
#include "output/Report.h"
#include "tests/support/TestMain.h"

#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// Tickets two to a page: a title on every page, and per row the order code and the ticket's barcode.
const char *project = R"({
  "reports": [{
    "name": "report1",
    "page": {
      "name": "page1", "width": 4, "height": 3,
      "components": [
        {"name": "Title", "type": "text", "left": 0.2, "top": 0.1, "width": 3, "height": 0.3, "text": "工票"},
        {"name": "Cut", "type": "line", "left": 0.2, "top": 0.45, "width": 3.6, "height": 0}
      ],
      "band": {
        "top": 0.5, "height": 1.2, "bottom": 2.9,
        "components": [
          {"name": "MakeCode", "type": "dataText", "field": "MakeCode", "left": 0.2, "top": 0, "width": 1.5, "height": 0.25},
          {"name": "Bar", "type": "barcode", "field": "TicketNo", "left": 0.4, "top": 0.3, "width": 3, "height": 0.6}
        ]
      }
    }
  }]
})";

ResultTable tickets(int count)
{
    ResultTable t({ResultColumn::text(s("MakeCode"), s("制单号")), ResultColumn::text(s("TicketNo"), s("票号"))});
    for (int i = 0; i < count; ++i)
        t.addRow({s("M%1").arg(i), s("00000%1").arg(10001 + i)});
    return t;
}

const PageText *textAt(const Page &page, int index) { return std::get_if<PageText>(&page.items[index]); }
} // namespace

class TestReport : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

    ReportProject opened()
    {
        const QString file = m_dir.filePath(s("ticket.rav"));
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(project) < 0)
            qFatal("cannot write the project");
        out.close();
        ReportProject p;
        p.setProjectFile(file);
        p.open();
        return p;
    }

private slots:
    // The band repeats per row as many times as fit, then a new page; the page's own components on every
    // page; the fields' values in their places.
    void bandsAndPages_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("pages");
        QTest::newRow("none: one page with its title") << 0 << 1;
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("exactly a page") << 2 << 1;
        QTest::newRow("one more") << 3 << 2;
        QTest::newRow("five") << 5 << 3;
    }
    void bandsAndPages()
    {
        QFETCH(int, rows);
        QFETCH(int, pages);
        const QList<Page> out = opened().run(s("report1"), tickets(rows));
        QCOMPARE(out.size(), pages);
        QCOMPARE(textAt(out[0], 0)->text, s("工票"));
        if (rows >= 2) {
            const PageText *second = textAt(out[0], 4); // title, cut line, then two items per row
            QCOMPARE(second->text, s("M1"));
            QCOMPARE(second->box, QRectF(0.2, 0.5 + 1.2, 1.5, 0.25));
        }
    }

    // What a printing form changes before the run: a text, a place and width, a hidden component.
    void settingsBeforeTheRun()
    {
        ReportProject p = opened();
        p.setText(s("report1.page1"), s("Title"), s("裁床工票"));
        p.setLeftAndWidth(s("report1.page1"), s("MakeCode"), 1.0, 2.0);
        p.hide(s("report1.page1"), s("Cut"));
        const QList<Page> out = p.run(s("report1"), tickets(1));
        QCOMPARE(out[0].items.size(), 3);
        QCOMPARE(textAt(out[0], 0)->text, s("裁床工票"));
        QCOMPARE(textAt(out[0], 1)->box, QRectF(1.0, 0.5, 2.0, 0.25));
    }

    // A missing or broken file, an unknown report, page, component or field: a message naming it.
    void refusalsNameWhatIsWrong()
    {
        const auto refusal = [](auto &&work) -> QString {
            try {
                work();
            } catch (const DbError &e) {
                return e.text();
            }
            return s("<none>");
        };
        ReportProject missing;
        missing.setProjectFile(m_dir.filePath(s("nowhere.rav")));
        QVERIFY(refusal([&] { missing.open(); }).contains(s("nowhere.rav")));
        const QString broken = m_dir.filePath(s("broken.rav"));
        QFile out(broken);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("{\"reports\": [");
        out.close();
        ReportProject damaged;
        damaged.setProjectFile(broken);
        QVERIFY(refusal([&] { damaged.open(); }).contains(s("已损坏")));
        QVERIFY(!damaged.isOpen());
        // A band of almost no height (it would repeat past any count on a page) or a page of no real size.
        for (const auto &[from, to] : {std::pair{"\"height\": 1.2", "\"height\": 1e-12"}, std::pair{"\"height\": 3,", "\"height\": 1e300,"},
                                       std::pair{"\"bottom\": 2.9", "\"bottom\": -1"}}) {
            QByteArray text(project);
            QVERIFY(text.contains(from));
            QFile odd(broken);
            QVERIFY(odd.open(QIODevice::WriteOnly | QIODevice::Truncate));
            odd.write(text.replace(from, to));
            odd.close();
            ReportProject p;
            p.setProjectFile(broken);
            QVERIFY2(refusal([&] { p.open(); }).contains(s("数据带的高度不对")), to);
        }

        ReportProject p = opened();
        QVERIFY(refusal([&] { p.run(s("report2"), tickets(1)); }).contains(s("report2")));
        QVERIFY(refusal([&] { p.hide(s("report1.page9"), s("Title")); }).contains(s("report1.page9")));
        QVERIFY(refusal([&] { p.hide(s("report1.page1"), s("Nope")); }).contains(s("Nope")));
        ResultTable other({ResultColumn::text(s("MakeCode"), s("制单号"))});
        other.addRow({s("M1")});
        QVERIFY(refusal([&] { p.run(s("report1"), other); }).contains(s("TicketNo")));
    }

    // Every ticket number of a page scans back from the printed page.
    void ticketsScanBack()
    {
        const QList<Page> out = opened().run(s("report1"), tickets(2));
        const int dpi = 300;
        QImage image(int(out[0].size.width() * dpi), int(out[0].size.height() * dpi), QImage::Format_RGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            paintPage(painter, out[0], dpi);
        }
        const QString file = m_dir.filePath(s("page.png"));
        QVERIFY(image.save(file));
        QProcess zbar;
        zbar.start(s("zbarimg"), {s("-q"), s("--nodbus"), file});
        QVERIFY(zbar.waitForFinished(30000));
        QStringList read = QString::fromUtf8(zbar.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        read.sort();
        QCOMPARE(read, (QStringList{s("CODE-128:0000010001"), s("CODE-128:0000010002")}));
    }
};

QORVEL_TEST_MAIN(TestReport)
#include "tst_report.moc"
