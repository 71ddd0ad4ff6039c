#pragma once

#include "data/export/ImportKit.h"
#include "widgets/WorkForm.h"

#include <functional>

class QCheckBox;
class QFileSystemWatcher;
class QTimer;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QTableView;
class ResultModel;
#include "data/session/Session.h"

// 导入…: a spreadsheet previewed row by row (新增, 修改 old → new, 不变, 拒绝 with its reason) before anything
// is written; 导入 writes all its rows or none through the core's import of that register; the verdicts can
// be saved, the refused rows with their reasons.
class ImportForm : public WorkForm
{
    Q_OBJECT
public:
    enum class What { Staff, Registers, Order, Salary };
    ImportForm(const Session &session, QWidget *parent = nullptr);

    void setWhat(What what);
    // The salary sheet's month the import goes to.
    void setMonth(int year, int month);
    // Reads the file and shows its verdicts (nothing written); false when it cannot be read (the reason shown).
    bool preview(const QString &fileName);
    const importing::Outcome &outcome() const { return m_outcome; }
    QTableView *grid() const { return m_grid; }

private:
    void chooseFile();
    void runImport();
    void saveVerdicts();
    importing::Options options(bool dryRun) const;
    importing::Outcome run(const importing::Options &options) const;
    void show(const importing::Outcome &outcome);

    Session m_session;
    QComboBox *m_what;
    QSpinBox *m_year, *m_month;
    QLineEdit *m_file, *m_sheetName;
    QCheckBox *m_addMissing, *m_skipRefused, *m_hideUnchanged;
    QLabel *m_summary;
    QTableView *m_grid;
    ResultModel *m_model;
    QPushButton *m_import, *m_save;
    QFileSystemWatcher *m_watch;
    QTimer *m_reread; // the file previewed again a moment after it changed (an editor saving it)
    sheets::Sheet m_sheet;
    importing::Outcome m_outcome;
};
