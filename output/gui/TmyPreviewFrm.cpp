/*
 * Builds the preview window: a menu, a toolbar with page and zoom boxes, a scroll area holding one
 * page widget, and a status bar. PreviewState keeps the page number, zoom and step sizes. Every
 * move goes through goToPage or setZoom, which update the state, size the page widget again,
 * rewrite the boxes and status text, and enable or disable the page commands. Pages come either
 * from the window's own copy (a snapshot) or from the report system, read through two function
 * objects that a StartPreview overload sets. One StartPreview must run before paging. Save writes
 * a snapshot or a PDF, and Print sends the chosen pages through PrinterOutput.
 */
#include "output/gui/TmyPreviewFrm.h"

#include "data/engine/Texts.h"
#include "output/ReportSystem.h"
#include "output/Snapshot.h"
#include "output/gui/PrinterOutput.h"
#include "widgets/BusyCursor.h"
#include "widgets/Dialogs.h"
#include "widgets/ErrorDisplay.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QtMath>
#include <QToolBar>
#include <QVBoxLayout>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }
} // namespace

// One page drawn at the preview's zoom, on white.
class PreviewPage : public QWidget
{
public:
    using QWidget::QWidget;
    // Not owned: it points into whichever page source the window shows. When it is null, a blank
    // page of the fallback size is drawn.
    const Page *page = nullptr;
    double zoom = 100;

    // Screen pixels per inch at the current zoom. For example, 96 logical dpi at 150 percent gives
    // 144.
    double dpi() const { return logicalDpiX() * zoom / 100.0; }
    void relayout()
    {
        const QSizeF inches = page ? page->size : QSizeF(8.27, 11.69);
        // The widget's fixed size is what the scroll area scrolls over. It is rounded up: 8.27
        // inches at 96 dpi and 100 percent is 793.92, which becomes 794 pixels.
        setFixedSize(QSize(qCeil(inches.width() * dpi()), qCeil(inches.height() * dpi())));
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        painter.setRenderHint(QPainter::Antialiasing);
        // Without a page, only the white rectangle is painted.
        if (page)
            paintPage(painter, *page, dpi());
    }
};

TmyPreviewFrm::TmyPreviewFrm(ReportSystem &system, QWidget *parent) : QDialog(parent), m_system(system)
{
    setWindowTitle(system.settings.titlePreview);
    setWindowFlags(Qt::Window);
    resize(system.settings.previewWidth, system.settings.previewHeight);
    // The steps are copied before the zoom is set, so the state has them from the first zoom on.
    m_state.zoomStep = system.settings.zoomStep;
    m_state.pageStep = system.settings.pageStep;
    m_state.setZoom(system.settings.zoom);

    // Each action is parented to the window, which owns it. A shortcut is set only when one is
    // given.
    const auto action = [this](const char *text, const char *name, const char *hint, QKeySequence key = {}) {
        auto *a = new QAction(s(text), this);
        a->setObjectName(s(name));
        a->setToolTip(s(hint));
        a->setStatusTip(s(hint));
        if (!key.isEmpty())
            a->setShortcut(key);
        return a;
    };
    actnFile_Open = action("打开 &O", "actnFile_Open", "打开", QKeySequence(Qt::CTRL | Qt::Key_O));
    actnFile_Save = action("保存 &S", "actnFile_Save", "保存", QKeySequence(Qt::CTRL | Qt::Key_S));
    actnFile_Print = action("打印 &P", "actnFile_Print", "打印", QKeySequence(Qt::CTRL | Qt::Key_P));
    actnFile_Exit = action("退出 &x", "actnFile_Exit", "退出预览");
    actnPage_First = action("首页 &F", "actnPage_First", "首页", QKeySequence(Qt::CTRL | Qt::Key_Home));
    actnPage_Previous = action("上页 &P", "actnPage_Previous", "上页", QKeySequence(Qt::CTRL | Qt::Key_PageUp));
    actnPage_Next = action("下页 &N", "actnPage_Next", "下页", QKeySequence(Qt::CTRL | Qt::Key_PageDown));
    actnPage_Last = action("尾页 &L", "actnPage_Last", "尾页", QKeySequence(Qt::CTRL | Qt::Key_End));
    GotoPage1 = action("跳至页 # &G", "GotoPage1", "跳至页", QKeySequence(Qt::CTRL | Qt::Key_G));
    actnZoom_In = action("放大 &I", "actnZoom_In", "放大");
    actnZoom_Out = action("缩小 &O", "actnZoom_Out", "缩小");
    actnZoom_PageWidth = action("适合页宽 &P", "actnZoom_PageWidth", "适合页宽", QKeySequence(Qt::CTRL | Qt::Key_W));
    actnZoom_Page = action("适合整页 &W", "actnZoom_Page", "适合整页", QKeySequence(Qt::CTRL | Qt::Key_F));

    auto *menus = new QMenuBar(this);
    QMenu *file = menus->addMenu(s("文件 &F"));
    file->addActions({actnFile_Open, actnFile_Save, actnFile_Print});
    file->addSeparator();
    file->addAction(actnFile_Exit);
    QMenu *pageMenu = menus->addMenu(s("页 &P"));
    pageMenu->addActions({actnPage_First, actnPage_Previous, actnPage_Next, actnPage_Last});
    pageMenu->addSeparator();
    pageMenu->addAction(GotoPage1);
    QMenu *zoomMenu = menus->addMenu(s("缩放 &Z"));
    zoomMenu->addActions({actnZoom_In, actnZoom_Out});
    zoomMenu->addSeparator();
    zoomMenu->addActions({actnZoom_PageWidth, actnZoom_Page});

    ToolBar1 = new QToolBar(this);
    ToolBar1->setObjectName(s("ToolBar1"));
    // Compact buttons, so that the whole bar fits the window's 615 pixels: a picture where the style has
    // one, else a short sign; the full name is the hint.
    const auto button = [this](QAction *a, const char *hint, QStyle::StandardPixmap icon, const char *sign) {
        // The button shows the action's icon text, which stays when the action is enabled or disabled.
        if (sign)
            a->setIconText(s(sign));
        else
            a->setIcon(style()->standardIcon(icon));
        ToolBar1->addAction(a);
        // The tool button behind the action gets its own hint, and it shows either the text sign
        // or the icon alone.
        if (auto *tool = qobject_cast<QToolButton *>(ToolBar1->widgetForAction(a))) {
            tool->setToolTip(s(hint));
            tool->setToolButtonStyle(sign ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
        }
    };
    ToolBar1->setIconSize(QSize(16, 16));
    button(actnFile_Open, "打开", QStyle::SP_DialogOpenButton, nullptr);
    button(actnFile_Save, "保存", QStyle::SP_DialogSaveButton, nullptr);
    button(actnFile_Print, "打印", QStyle::SP_FileIcon, "印");
    ToolBar1->addSeparator();
    button(actnPage_First, "首页", QStyle::SP_MediaSkipBackward, "|<");
    button(actnPage_Previous, "上页", QStyle::SP_MediaSeekBackward, "<");
    button(actnPage_Next, "下页", QStyle::SP_MediaSeekForward, ">");
    button(actnPage_Last, "尾页", QStyle::SP_MediaSkipForward, ">|");
    ToolBar1->addWidget(new QLabel(s(" 页 "), ToolBar1));
    PageEdit = new QLineEdit(ToolBar1);
    PageEdit->setObjectName(s("PageEdit"));
    PageEdit->setFixedWidth(49);
    ToolBar1->addWidget(PageEdit);
    PageLabel = new QLabel(ToolBar1);
    PageLabel->setObjectName(s("PageLabel"));
    ToolBar1->addWidget(PageLabel);
    ToolBar1->addSeparator();
    button(actnZoom_In, "放大", QStyle::SP_TitleBarMaxButton, "＋");
    button(actnZoom_Out, "缩小", QStyle::SP_TitleBarMinButton, "－");
    button(actnZoom_PageWidth, "适合页宽", QStyle::SP_TitleBarNormalButton, "宽");
    button(actnZoom_Page, "适合整页", QStyle::SP_TitleBarNormalButton, "整");
    ToolBar1->addWidget(new QLabel(s("缩放"), ToolBar1));
    ZoomEdit = new QLineEdit(s("100.0"), ToolBar1);
    ZoomEdit->setObjectName(s("ZoomEdit"));
    ZoomEdit->setFixedWidth(40);
    ToolBar1->addWidget(ZoomEdit);
    ToolBar1->addWidget(new QLabel(s("%"), ToolBar1));
    ToolBar1->addSeparator();
    button(actnFile_Exit, "退出预览", QStyle::SP_DialogCloseButton, "退出");

    ScrollBox1 = new QScrollArea(this);
    ScrollBox1->setObjectName(s("ScrollBox1"));
    ScrollBox1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ScrollBox1->setBackgroundRole(QPalette::Dark);
    // Created without a parent. setWidget then hands it to the scroll area, which owns it.
    m_view = new PreviewPage;
    ScrollBox1->setWidget(m_view);
    // Right-clicking the page area offers zoom in and zoom out.
    ScrollBox1->setContextMenuPolicy(Qt::ActionsContextMenu);
    ScrollBox1->addActions({actnZoom_In, actnZoom_Out});

    sbarMain = new QStatusBar(this);
    sbarMain->setObjectName(s("sbarMain"));
    sbarMain->setSizeGripEnabled(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->setMenuBar(menus);
    layout->addWidget(ToolBar1);
    layout->addWidget(ScrollBox1, 1);
    layout->addWidget(sbarMain);

    connect(actnFile_Open, &QAction::triggered, this, [this] { actnFile_OpenExecute(); });
    connect(actnFile_Save, &QAction::triggered, this, [this] { actnFile_SaveExecute(); });
    connect(actnFile_Print, &QAction::triggered, this, [this] { actnFile_PrintExecute(); });
    connect(actnFile_Exit, &QAction::triggered, this, &QDialog::accept);
    connect(actnPage_First, &QAction::triggered, this, [this] { goToPage(1); });
    connect(actnPage_Previous, &QAction::triggered, this, [this] { goToPage(m_state.page() - m_state.pageStep); });
    connect(actnPage_Next, &QAction::triggered, this, [this] { goToPage(m_state.page() + m_state.pageStep); });
    connect(actnPage_Last, &QAction::triggered, this, [this] { goToPage(m_state.pageCount()); });
    connect(GotoPage1, &QAction::triggered, this, [this] { actnPage_GotoPageExecute(); });
    connect(actnZoom_In, &QAction::triggered, this, [this] { setZoom(m_state.zoom() + m_state.zoomStep); });
    // Zoom out runs the state's own zoomOut on a copy, then goes through setZoom so the view and
    // box follow. Zoom in just adds the step.
    connect(actnZoom_Out, &QAction::triggered, this, [this] {
        PreviewState next = m_state;
        next.zoomOut();
        setZoom(next.zoom());
    });
    connect(actnZoom_PageWidth, &QAction::triggered, this, [this] { fit(false); });
    connect(actnZoom_Page, &QAction::triggered, this, [this] { fit(true); });
    connect(PageEdit, &QLineEdit::editingFinished, this, [this] { PageEditExit(); });
    connect(ZoomEdit, &QLineEdit::editingFinished, this, [this] { ZoomEditExit(); });

    // Keys reach the window's own handling before the control that has the focus.
    for (QWidget *w : findChildren<QWidget *>())
        w->installEventFilter(this);
    // The filter is set on every child that exists now and on the window. Widgets added later are
    // not filtered.
    installEventFilter(this);
}

TmyPreviewFrm::~TmyPreviewFrm()
{
    // From here on, UpdateCommands does nothing.
    m_closing = true;
    // The window's widgets outlive this object: they are taken down by QWidget's destructor, and the page
    // or zoom box that has the focus then loses it and finishes its editing. Nothing of theirs may reach
    // this object any more.
    for (QWidget *w : findChildren<QWidget *>())
        w->removeEventFilter(this);
    // Disconnected, so an editingFinished fired while the boxes are destroyed cannot call
    // PageEditExit or ZoomEditExit.
    PageEdit->disconnect(this);
    ZoomEdit->disconnect(this);
}

void TmyPreviewFrm::StartPreview(const QList<Page> &pages)
{
    // The pages are held in m_own, and the lambdas read that copy for as long as this source is
    // shown.
    m_own = pages;
    m_pageCount = int(m_own.size());
    m_pageAt = [this](int i) -> const Page & { return m_own[i]; };
    m_allPages = [this]() -> const QList<Page> & { return m_own; };
    showSource();
}

void TmyPreviewFrm::StartPreview(ReportSystem &system)
{
    m_own.clear();
    m_pageCount = system.pageCount();
    // The system is captured by reference: it must outlive the window's use of these pages, or the
    // next StartPreview.
    m_pageAt = [&system](int i) -> const Page & { return system.page(i); };
    m_allPages = [&system]() -> const QList<Page> & { return system.pages(); };
    showSource();
}

void TmyPreviewFrm::showSource()
{
    // The page count is set before going to page 1, so the state can tell which page moves are
    // possible.
    m_state.setPageCount(m_pageCount);
    m_state.goTo(1);
    m_view->zoom = m_state.zoom();
    NDRPreviewZoomChange();
    goToPage(1);
}

void TmyPreviewFrm::ShowSnapshotFile(const QString &file)
{
    const QList<Page> pages = snapshot::load(file);
    StartPreview(pages);
    // The caption is set after StartPreview, which leaves the title alone.
    setWindowTitle(QString::fromUtf8(texts::appTitle) + s(" - [ ") + QFileInfo(file).fileName() + s(" ]"));
}

void TmyPreviewFrm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    UpdateCommands();
}

void TmyPreviewFrm::UpdateCommands()
{
    if (m_closing)
        return;
    // First and Previous share one condition, and so do Next and Last.
    actnPage_First->setEnabled(m_state.hasPrevious());
    actnPage_Previous->setEnabled(m_state.hasPrevious());
    actnPage_Next->setEnabled(m_state.hasNext());
    actnPage_Last->setEnabled(m_state.hasNext());
}

void TmyPreviewFrm::goToPage(int n)
{
    m_state.goTo(n);
    // The state's page is 1-based, so page 3 reads index 2. With no pages, the view draws a blank
    // page.
    m_view->page = m_pageCount == 0 ? nullptr : &m_pageAt(m_state.page() - 1);
    m_view->relayout();
    NDRPreviewPageChange();
    UpdateCommands();
}

void TmyPreviewFrm::setZoom(double percent)
{
    m_state.setZoom(percent);
    m_view->zoom = m_state.zoom();
    m_view->relayout();
    NDRPreviewZoomChange();
    UpdateCommands();
}

void TmyPreviewFrm::fit(bool wholePage)
{
    const QSizeF inches = m_view->page ? m_view->page->size : QSizeF(8.27, 11.69);
    const QSize client = ScrollBox1->viewport()->size();
    // Room for the scroll bar that a page wider or taller than the window brings.
    const int bar = ScrollBox1->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    PreviewState next = m_state;
    if (wholePage)
        next.fitPage(QSizeF(client.width(), client.height()), inches, m_view->logicalDpiX());
    else
        next.fitWidth(client.width() - bar, inches, m_view->logicalDpiX());
    setZoom(next.zoom());
}

void TmyPreviewFrm::NDRPreviewPageChange()
{
    PageEdit->setText(QString::number(m_state.page()));
    PageLabel->setText(m_state.pageLabel());
    // The label is sized to its text plus 8 pixels, so it grows with the page count.
    PageLabel->setFixedWidth(PageLabel->fontMetrics().horizontalAdvance(PageLabel->text()) + 8);
    sbarMain->showMessage(m_state.statusText());
}

void TmyPreviewFrm::NDRPreviewZoomChange()
{
    ZoomEdit->setText(m_state.zoomText());
}

void TmyPreviewFrm::selectEdits()
{
    PageEdit->selectAll();
    ZoomEdit->selectAll();
}

void TmyPreviewFrm::PageEditExit()
{
    bool ok = false;
    const int n = PageEdit->text().trimmed().toInt(&ok);
    // Text that is not a whole number, or that names the current page, changes nothing.
    if (ok && n != m_state.page())
        goToPage(n);
}

void TmyPreviewFrm::ZoomEditExit()
{
    bool ok = false;
    const double z = ZoomEdit->text().trimmed().toDouble(&ok);
    // A valid zoom equal to the current one only rewrites the box in the state's own format.
    // Invalid text is left as typed.
    if (ok && z != m_state.zoom())
        setZoom(z);
    else if (ok)
        NDRPreviewZoomChange();
}

void TmyPreviewFrm::actnPage_GotoPageExecute()
{
    const std::optional<QString> answer = Dialogs::instance().input(this, s("Go to Page"), s("Enter page to move to:"),
                                                                    QString::number(m_state.page()));
    // The dialog was cancelled.
    if (!answer)
        return;
    bool ok = false;
    int n = answer->trimmed().toInt(&ok);
    // Text that is not a number becomes -1, so it is skipped. Zero and numbers past the end go to
    // goToPage.
    if (!ok)
        n = -1;
    if (n >= 0 && n != m_state.page())
        goToPage(n);
    UpdateCommands();
}

void TmyPreviewFrm::actnFile_OpenExecute()
{
    const QString file = Dialogs::instance().openFileName(this, s("打开"), s("报表快照格式 (NDR) (*.ndr);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    // The snapshot is loaded inside guarded, because reading the file can throw.
    guarded(this, [&] { ShowSnapshotFile(file); });
    UpdateCommands();
}

void TmyPreviewFrm::actnFile_SaveExecute()
{
    // In the words of the setup window's 打印到文件.
    const QString snapshotFilter = s("报表快照格式 (NDR) (*.ndr)");
    const QString pdfFilter = s("PDF文件 (PDF) (*.pdf)");
    QString filter;
    QString file = Dialogs::instance().saveFileName(this, s("保存"), snapshotFilter + s(";;") + pdfFilter, &filter);
    if (file.isEmpty())
        return;
    // The filter chosen decides the format, and the name gets that format's extension unless it has it.
    // The dialog asked about the name as typed; a name with the extension added is asked about here.
    const bool pdf = filter == pdfFilter;
    const QString extension = pdf ? s("pdf") : s("ndr");
    // The extension is compared without regard to case. With the snapshot filter, "report" becomes
    // "report.ndr", while "report.NDR" is kept as it is.
    if (QFileInfo(file).suffix().compare(extension, Qt::CaseInsensitive) != 0) {
        file += QLatin1Char('.') + extension;
        if (QFileInfo::exists(file) &&
            !Dialogs::instance().confirm(this, s("文件“%1”已经存在，要替换它吗？").arg(QDir::toNativeSeparators(file))))
            return;
    }
    guarded(this, [&] {
        const BusyCursor busy;
        // pages() lays out the run's pages if they are not laid out yet, and is used the same way
        // here and in Print.
        if (pdf)
            writePdf(file, pages(), m_system.settings.jobTitle);
        else
            snapshot::save(file, pages());
    });
    UpdateCommands();
}

void TmyPreviewFrm::actnFile_PrintExecute()
{
    // When printing from the preview is not allowed, or there are no pages, the command does
    // nothing.
    if (!m_system.settings.allowPrintFromPreview || m_pageCount == 0)
        return;
    QPrinter printer(QPrinter::HighResolution);
    if (!m_system.settings.printerName.isEmpty())
        printer.setPrinterName(m_system.settings.printerName);
    printer.setDocName(m_system.settings.jobTitle);
    printer.setCopyCount(m_system.settings.copies);
    // The range starts as every page, so printing without the dialog sends them all.
    printer.setFromTo(1, m_pageCount);
    if (m_system.settings.allowPreviewSetup) {
        QPrintDialog dialog(&printer, this);
        // The page list is opened before exec, and the dialog's range limits are set to this
        // preview's pages.
        keepPageListOpen(dialog);
        dialog.setMinMax(1, m_pageCount);
        dialog.setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintCollateCopies |
                          QAbstractPrintDialog::PrintShowPageSize | QAbstractPrintDialog::PrintCurrentPage |
                          QAbstractPrintDialog::PrintToFile);
        if (dialog.exec() != QDialog::Accepted)
            return;
    }
    guarded(this, [&] {
        const BusyCursor busy;
        // takeSelectedPages picks the dialog's choice, counting the current page for "current
        // page". It then clears the printer's own range, so printOnPrinter prints exactly these
        // pages.
        printOnPrinter(printer, takeSelectedPages(printer, pages(), m_state.page()));
    });
    // Called once the guarded print has returned.
    if (afterPrint)
        afterPrint();
    UpdateCommands();
}
