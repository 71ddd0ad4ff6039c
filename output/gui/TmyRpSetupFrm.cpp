/*
 * Lets the user choose where a report goes (printer, preview or a file in one of three formats)
 * and how it prints, then writes those choices into the ReportSystem passed to the constructor.
 * The constructor lays out fixed-geometry widgets and wires their signals. prepare() then fills
 * the format list, printer label, destination radios and print options from the system's settings,
 * ticks one destination and runs its enable logic. The radio handlers switch which controls are
 * usable, and editFileNameChange keeps OK off while the file destination has a blank name. OK runs
 * apply() and then accepts, so the run already holds the choices when the dialog returns.
 */
#include "output/gui/TmyRpSetupFrm.h"

#include "output/ReportSystem.h"
#include "widgets/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QToolButton>

namespace {
QString s(const char *utf8) { return QString::fromUtf8(utf8); }

// The file filters of the formats, in the order of formatNames().
QStringList formatFilters()
{
    // The order here must match formatNames() and the suffix lists in chooseFileName() and
    // apply(), since all of them are indexed by the combo's current index.
    return {s("报表快照格式 (NDR) (*.ndr)"), s("打印机格式 (PRN) (*.prn)"), s("PDF文件 (PDF) (*.pdf)")};
}
} // namespace

QStringList TmyRpSetupFrm::formatNames()
{
    return {s("报表快照格式 (NDR)"), s("打印机格式 (PRN)"), s("PDF文件 (PDF)")};
}

TmyRpSetupFrm::TmyRpSetupFrm(ReportSystem &system, QWidget *parent) : QDialog(parent), m_system(system)
{
    setWindowTitle(system.settings.titleSetup);
    setFixedSize(354, 242);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    auto *device = new QGroupBox(s("打印设备"), this);
    device->setGeometry(8, 4, 338, 54);
    PrinterLabel = new QLabel(s("(none)"), device);
    PrinterLabel->setObjectName(s("PrinterLabel"));
    PrinterLabel->setGeometry(10, 24, 220, 22);
    SetupBB = new QPushButton(s("设置页面 &S"), device);
    SetupBB->setObjectName(s("SetupBB"));
    SetupBB->setGeometry(238, 22, 92, 26);

    auto *dest = new QGroupBox(s("输出方式"), this);
    dest->setGeometry(8, 62, 338, 104);
    PrinterRB = new QRadioButton(s("打印 &P"), dest);
    PrinterRB->setObjectName(s("PrinterRB"));
    PrinterRB->setGeometry(10, 22, 80, 20);
    PreviewRB = new QRadioButton(s("预览 &v"), dest);
    PreviewRB->setObjectName(s("PreviewRB"));
    PreviewRB->setGeometry(100, 22, 80, 20);
    FileRB = new QRadioButton(s("文件 &F"), dest);
    FileRB->setObjectName(s("FileRB"));
    FileRB->setGeometry(10, 48, 70, 20);
    editFileName = new QLineEdit(dest);
    editFileName->setObjectName(s("editFileName"));
    editFileName->setGeometry(82, 47, 218, 22);
    FileNameSB = new QToolButton(dest);
    FileNameSB->setObjectName(s("FileNameSB"));
    FileNameSB->setText(s("…"));
    FileNameSB->setGeometry(304, 47, 24, 22);
    auto *formatLabel = new QLabel(s("格式:"), dest);
    formatLabel->setGeometry(40, 75, 40, 22);
    cboxFormat = new QComboBox(dest);
    cboxFormat->setObjectName(s("cboxFormat"));
    cboxFormat->setGeometry(82, 75, 218, 22);
    cboxFormat->setEditable(false); // a pick-only list: a format is always chosen

    CopiesLabel = new QLabel(s("份数 &C"), this);
    CopiesLabel->setGeometry(16, 174, 50, 22);
    CopiesED = new QLineEdit(this);
    CopiesED->setObjectName(s("CopiesED"));
    CopiesED->setGeometry(66, 174, 50, 22);
    // Only digits can be typed, so the text is either empty or a run of digits; apply() keeps the
    // stored copy count when the text does not convert to an int.
    CopiesED->setValidator(new QRegularExpressionValidator(QRegularExpression(s("[0-9]*")), CopiesED));
    CopiesLabel->setBuddy(CopiesED);
    CollateCK = new QCheckBox(s("单面 &o"), this);
    CollateCK->setObjectName(s("CollateCK"));
    CollateCK->setGeometry(140, 174, 80, 22);
    DuplexCK = new QCheckBox(s("双面 &D"), this);
    DuplexCK->setObjectName(s("DuplexCK"));
    DuplexCK->setGeometry(240, 174, 80, 22);

    bbtnOK = new QPushButton(s("确定"), this);
    bbtnOK->setObjectName(s("bbtnOK"));
    bbtnOK->setGeometry(170, 208, 80, 28);
    bbtnOK->setDefault(true);
    CancelBB = new QPushButton(s("取消"), this);
    CancelBB->setObjectName(s("CancelBB"));
    CancelBB->setGeometry(262, 208, 80, 28);

    // The dialog starts in the printer or preview state; chooseFile() turns these on when the file
    // destination is ticked.
    editFileName->setEnabled(false);
    FileNameSB->setEnabled(false);

    connect(PrinterRB, &QRadioButton::clicked, this, [this] { choosePrinter(true); });
    connect(PreviewRB, &QRadioButton::clicked, this, [this] { choosePrinter(false); });
    connect(FileRB, &QRadioButton::clicked, this, [this] {
        chooseFile();
        editFileName->setFocus(); // the name comes next
    });
    connect(editFileName, &QLineEdit::textChanged, this, [this] { editFileNameChange(); });
    connect(FileNameSB, &QToolButton::clicked, this, [this] { chooseFileName(); });
    connect(SetupBB, &QPushButton::clicked, this, [this] { openPrinterSetup(); });
    // apply() runs before accept() so the run holds the choices by the time exec() returns
    // Accepted; Cancel only rejects and writes nothing.
    connect(bbtnOK, &QPushButton::clicked, this, [this] {
        apply();
        accept();
    });
    connect(CancelBB, &QPushButton::clicked, this, &QDialog::reject);
}

bool TmyRpSetupFrm::hasPrinter() const
{
    // True when at least one printer is installed; this gates the printer-only controls and keeps
    // constFirst() in ShowPrinterName on a non-empty list.
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void TmyRpSetupFrm::ShowPrinterName()
{
    if (!hasPrinter()) {
        PrinterLabel->setText(s("系统没有安装打印机!"));
        return;
    }
    // Fallback order: the printer saved in settings, then the system default, then the first
    // installed printer when no default is set.
    const QString name = m_system.settings.printerName.isEmpty() ? QPrinterInfo::defaultPrinterName()
                                                                 : m_system.settings.printerName;
    PrinterLabel->setText(name.isEmpty() ? QPrinterInfo::availablePrinterNames().constFirst() : name);
}

void TmyRpSetupFrm::prepare()
{
    const ReportSettings &set = m_system.settings;
    // Clearing first lets prepare() run again without listing the formats twice.
    cboxFormat->clear();
    cboxFormat->addItems(formatNames());
    ShowPrinterName();
    if (cboxFormat->currentIndex() < 0)
        cboxFormat->setCurrentIndex(0);

    const bool printer = hasPrinter();
    QRadioButton *ticked = nullptr;
    // Without a printer only preview can be picked; if settings forbid preview too, no radio is
    // ticked and no enable logic runs.
    if (!printer) {
        PrinterRB->setEnabled(false);
        FileRB->setEnabled(false);
        PreviewRB->setEnabled(set.allowDestPreview);
        if (set.allowDestPreview)
            ticked = PreviewRB;
    } else {
        PrinterRB->setEnabled(set.allowDestPrinter);
        PreviewRB->setEnabled(set.allowDestPreview);
        FileRB->setEnabled(set.allowDestFile);
        // Any default destination other than Printer or Preview selects FileRB.
        ticked = set.defaultDestination == ReportDestination::Printer   ? PrinterRB
                 : set.defaultDestination == ReportDestination::Preview ? PreviewRB
                                                                        : FileRB;
    }
    // setChecked does not emit clicked, so the matching handler is called by hand to bring the
    // other controls into line.
    if (ticked) {
        ticked->setChecked(true);
        if (ticked == FileRB)
            chooseFile();
        else
            choosePrinter(ticked == PrinterRB);
    }

    // These run after the destination handler and override what choosePrinter or chooseFile
    // enabled, so printer presence and the allow flags decide the state when the dialog opens.
    CollateCK->setEnabled(printer && set.allowCollate);
    CopiesLabel->setEnabled(printer && set.allowCopies);
    CopiesED->setEnabled(printer && set.allowCopies);
    DuplexCK->setEnabled(printer && set.allowDuplex);
    SetupBB->setEnabled(printer && set.allowPrinterSetup);
    CopiesED->setText(QString::number(set.copies));
    // Collate and duplex always start unchecked, whatever the settings hold.
    CollateCK->setChecked(false);
    DuplexCK->setChecked(false);
}

// Shared by Printer (true) and Preview (false): the file controls go off and OK is always usable,
// while copies, collate and duplex follow the flag.
void TmyRpSetupFrm::choosePrinter(bool printer)
{
    editFileName->setEnabled(false);
    FileNameSB->setEnabled(false);
    cboxFormat->setEnabled(false);
    bbtnOK->setEnabled(true);
    SetupBB->setEnabled(true);
    CopiesLabel->setEnabled(printer);
    CopiesED->setEnabled(printer);
    CollateCK->setEnabled(printer);
    DuplexCK->setEnabled(printer);
}

// The name, browse button and format list come on and page setup goes off; OK's state is then set
// from the name already typed.
void TmyRpSetupFrm::chooseFile()
{
    editFileName->setEnabled(true);
    FileNameSB->setEnabled(true);
    cboxFormat->setEnabled(true);
    SetupBB->setEnabled(false);
    editFileNameChange();
}

void TmyRpSetupFrm::editFileNameChange()
{
    // Only the file destination needs a name; a name of only spaces counts as empty, so OK stays
    // off.
    if (FileRB->isChecked())
        bbtnOK->setEnabled(!editFileName->text().trimmed().isEmpty());
}

void TmyRpSetupFrm::chooseFileName()
{
    // The chosen format's filter comes first; the format then follows the name's extension.
    QStringList filters = formatFilters();
    // Moving the current format's filter to the front makes the save dialog offer it first; qMax
    // turns an index of -1 into 0.
    filters.move(qMax(0, cboxFormat->currentIndex()), 0);
    const QString name = Dialogs::instance().saveFileName(this, s("保存"), filters.join(s(";;")));
    // A cancelled or empty result leaves the name and format untouched.
    if (name.isEmpty())
        return;
    editFileName->setText(name);
    static const QStringList suffixes{s(".ndr"), s(".prn"), s(".pdf")};
    // A known extension in any letter case selects its format, so "Pay.PDF" picks index 2; other
    // extensions leave the format as it was.
    for (int i = 0; i < suffixes.size(); ++i)
        if (name.endsWith(suffixes[i], Qt::CaseInsensitive))
            cboxFormat->setCurrentIndex(i);
}

void TmyRpSetupFrm::openPrinterSetup()
{
    if (!hasPrinter())
        return;
    // The dialog starts on the saved printer; when none is saved, QPrinter starts on the system
    // default.
    QPrinter printer;
    if (!m_system.settings.printerName.isEmpty())
        printer.setPrinterName(m_system.settings.printerName);
    QPrintDialog dialog(&printer, this);
    dialog.setOptions(QAbstractPrintDialog::PrintShowPageSize);
    // Only an accepted dialog changes the saved printer; the label is refreshed either way.
    if (dialog.exec() == QDialog::Accepted)
        m_system.settings.printerName = printer.printerName();
    ShowPrinterName();
}

void TmyRpSetupFrm::apply()
{
    ReportSystem &run = m_system;
    ReportSettings &set = run.settings;
    // Resetting first means only the PRN file format turns native output on.
    run.nativeOutput = false;
    if (PrinterRB->isChecked()) {
        run.destination = ReportDestination::Printer;
        run.fileName.clear();
    } else if (PreviewRB->isChecked()) {
        run.destination = ReportDestination::Preview;
        run.fileName.clear();
    } else if (FileRB->isChecked()) {
        run.destination = ReportDestination::File;
        run.fileName = editFileName->text().trimmed();
        static const QString extensions[] = {s(".ndr"), s(".prn"), s(".pdf")};
        const int format = qMax(0, cboxFormat->currentIndex());
        // The cast relies on the combo's order matching ReportFileFormat, as formatNames() is kept
        // in that order.
        run.fileFormat = ReportFileFormat(format);
        run.nativeOutput = run.fileFormat == ReportFileFormat::PrinterOutput;
        // A name with no dot gets the format's extension, so "march" with PDF chosen becomes
        // "march.pdf"; a dot anywhere in the text skips this.
        if (!run.fileName.contains(QLatin1Char('.')))
            run.fileName += extensions[format];
    }
    // Each option is written only when settings allow it, so a disabled control never overwrites
    // the stored value.
    if (set.allowCopies) {
        bool ok = false;
        // An empty field fails the conversion and keeps the previous count.
        const int copies = CopiesED->text().toInt(&ok);
        if (ok)
            set.copies = copies;
    }
    if (set.allowCollate)
        set.collate = CollateCK->isChecked();
    // Checking duplex keeps a non-simplex mode already stored and otherwise picks Vertical;
    // unchecking sets Simplex.
    if (set.allowDuplex) {
        if (!DuplexCK->isChecked())
            set.duplex = ReportDuplex::Simplex;
        else if (set.duplex == ReportDuplex::Simplex)
            set.duplex = ReportDuplex::Vertical;
    }
}
