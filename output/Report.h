#pragma once

#include "output/Page.h"

#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <memory>

class ResultTable;

// A component of a report page, placed in inches: a fixed text, the text of a field of the dataset's row,
// a Code 128 barcode of a field, a line (from the box's top-left to its bottom-right corner) or a frame.
struct ReportComponent
{
    enum class Kind { Text, DataText, Barcode, Line, Frame };
    QString name;
    Kind kind = Kind::Text;
    QRectF box;
    QString text;  // Text
    QString field; // DataText, Barcode: a column of the dataset
    QString family;
    double pointSize = 10.5;
    bool bold = false;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    double lineWidth = 0.5; // points
    bool visible = true;
    QString showIf; // a field: the component prints only on rows where that field has a value
};

// The layout of a report's pages: components printed on every page, and a band of components repeated
// once per row of the dataset, from `bandTop` down in steps of `bandHeight`, as many as fit above
// `bandBottom`; then a new page.
struct ReportPage
{
    QString name;
    QSizeF size{8.27, 11.69};
    QList<ReportComponent> components;
    double bandTop = 0, bandHeight = 0, bandBottom = 0;
    QList<ReportComponent> band;
};

struct ReportDef
{
    QString name;
    ReportPage page;
};

// A report laid out over its rows one page at a time, so that a run can show its progress page by page and
// stop between two pages. Fields are looked up once, when the layout is made.
class ReportLayout
{
public:
    ReportLayout(ReportDef def, const ResultTable &rows);
    ~ReportLayout();
    ReportLayout(const ReportLayout &) = delete;
    ReportLayout &operator=(const ReportLayout &) = delete;

    int pageCount() const { return m_pageCount; }
    Page page(int index) const; // from 0

private:
    struct Placed;
    PageItem itemOf(const Placed &c, double dy, int row) const;
    ReportDef m_def;
    const ResultTable &m_rows;
    QList<Placed> m_fixed, m_band;
    int m_perPage = 0;
    int m_pageCount = 1;
};

// A report project: our own JSON file of reports and their pages (see reports/ for the shipped ones).
// Every failure is a DbError whose message names the file, report, page or component.
class ReportProject
{
public:
    void setProjectFile(const QString &file) { m_file = file; }
    QString projectFile() const { return m_file; }
    void open();
    // The same reading of the project file's bytes, read elsewhere (the file's name stays for messages).
    void open(const QByteArray &content);
    void close() { m_reports.clear(); }
    bool isOpen() const { return !m_reports.isEmpty(); }

    // A component by the page's full name ("report1.page1") and its own name.
    ReportComponent &component(const QString &pageFullName, const QString &name);
    void setText(const QString &pageFullName, const QString &name, const QString &text);
    void setLeftAndWidth(const QString &pageFullName, const QString &name, double left, double width);
    void hide(const QString &pageFullName, const QString &name);
    // Another paper for report `report`: the data band keeps its distance from the bottom edge.
    void setPageSize(const QString &report, const QSizeF &inches);

    // The names of the reports the project holds, in its order.
    QStringList reportNames() const;
    // The pages of report `report` over `rows`; `rows` must outlive the layout.
    QList<Page> run(const QString &report, const ResultTable &rows) const;
    std::unique_ptr<ReportLayout> layout(const QString &report, const ResultTable &rows) const;

private:
    const ReportDef &report(const QString &name) const;
    QString m_file;
    QList<ReportDef> m_reports;
};

// Where the shipped report project `name` lies: beside the executable.
QString reportFile(const QString &name);
