#pragma once

#include "output/Page.h"
#include "output/PreviewState.h"

#include <QDialog>
#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStatusBar;
class QToolBar;
class ReportSystem;
class PreviewPage;

// The preview of a generated report: pages through it, zooms, prints it with a page range and copies,
// saves it as a snapshot (or PDF) and opens other snapshots.
class TmyPreviewFrm : public QDialog
{
    Q_OBJECT
public:
    TmyPreviewFrm(ReportSystem &system, QWidget *parent = nullptr);
    ~TmyPreviewFrm() override;

    // Shows `pages` from page 1.
    void StartPreview(const QList<Page> &pages);
    // Shows the pages of the run that `system` just made; they are laid out as they are first shown.
    void StartPreview(ReportSystem &system);
    // Opens a snapshot file and shows its page 1; the caption names the file.
    void ShowSnapshotFile(const QString &file);

    const PreviewState &state() const { return m_state; }
    // Every page shown (laid out first where the run has not yet done so).
    const QList<Page> &pages() const { return m_allPages(); }
    std::function<void()> afterPrint; // called after the pages were printed

    QToolBar *ToolBar1;
    QScrollArea *ScrollBox1;
    QLineEdit *PageEdit, *ZoomEdit;
    QLabel *PageLabel;
    QStatusBar *sbarMain;
    QAction *actnFile_Open, *actnFile_Save, *actnFile_Print, *actnFile_Exit;
    QAction *actnPage_First, *actnPage_Previous, *actnPage_Next, *actnPage_Last, *GotoPage1;
    QAction *actnZoom_In, *actnZoom_Out, *actnZoom_PageWidth, *actnZoom_Page;

    void goToPage(int n);
    void setZoom(double percent);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void UpdateCommands();
    void NDRPreviewPageChange();
    void NDRPreviewZoomChange();
    // The window's keys, whichever of its widgets they were sent to (`target`); true when handled. The
    // scrolling keys act the same in every widget, the page and zoom boxes included.
    bool FormKeyDown(QKeyEvent *key);
    bool FormKeyPress(QWidget *target, QKeyEvent *key);
    void PageEditExit();
    void ZoomEditExit();
    void actnPage_GotoPageExecute();
    void actnFile_OpenExecute();
    void actnFile_SaveExecute();
    void actnFile_PrintExecute();
    void fit(bool wholePage);
    void selectEdits();

    ReportSystem &m_system;
    PreviewState m_state;
    QList<Page> m_own; // the pages of a snapshot file
    std::function<const Page &(int)> m_pageAt;
    std::function<const QList<Page> &()> m_allPages;
    int m_pageCount = 0;
    void showSource();
    PreviewPage *m_view;
    bool m_closing = false;
};
