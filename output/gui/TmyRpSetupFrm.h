#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class ReportSystem;

// Where a report goes: the printer, the preview or a file in one of the formats; copies, collation and
// duplex. OK writes the choices into the report system's run.
class TmyRpSetupFrm : public QDialog
{
    Q_OBJECT
public:
    TmyRpSetupFrm(ReportSystem &system, QWidget *parent = nullptr);

    // The format names, in the order of ReportFileFormat.
    static QStringList formatNames();

    // What the dialog shows when it opens: printer, formats, destinations and options from the settings.
    void prepare();
    // Applies the choices to the run (what OK does before the dialog closes).
    void apply();

    QRadioButton *PrinterRB, *PreviewRB, *FileRB;
    QLineEdit *editFileName, *CopiesED;
    QToolButton *FileNameSB;
    QComboBox *cboxFormat;
    QCheckBox *CollateCK, *DuplexCK;
    QLabel *PrinterLabel, *CopiesLabel;
    QPushButton *bbtnOK, *CancelBB, *SetupBB;

private:
    void choosePrinter(bool printer);
    void chooseFile();
    void editFileNameChange();
    void chooseFileName();
    void openPrinterSetup();
    void ShowPrinterName();
    bool hasPrinter() const;

    ReportSystem &m_system;
};
