/*
 * A Dialogs interface whose static instance() returns either the object a test installed or a
 * function-local WidgetDialogs. WidgetDialogs shows real Qt boxes titled with the application
 * title, widened so the title stays readable. ScriptedDialogs records each text it would show and
 * replays answers queued in advance, installing itself in its constructor and removing itself in
 * its destructor. Both file boxes go through runFileDialog, which remembers the last folder in
 * QSettings, uses Qt's own dialog with a proxy that rewrites two columns in Chinese, and gives
 * typed save names the chosen filter's ending.
 */
#include "widgets/Dialogs.h"

#include "data/engine/ErrorText.h"
#include "data/engine/Texts.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QRegularExpression>
#include <QSettings>
#include <QInputDialog>
#include <QVBoxLayout>
#include <QLineEdit>
#include <QLabel>
#include <QHBoxLayout>
#include <QDialogButtonBox>
#include <QCheckBox>
#include <QGridLayout>
#include <QMessageBox>
#include <QSpacerItem>

namespace {
// Set by setInstance(). While it is null, instance() returns the real boxes.
Dialogs *g_current = nullptr;
QString title() { return QString::fromUtf8(texts::appTitle); }

// A message box is as narrow as its text, and the window manager then cuts the program's long title
// ("Qorvel服… 管理模块"): a spacer in the box's own grid keeps it as wide as its title bar needs (the title
// bar's font is often larger and bold; its buttons take room too).
void fitTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    // Integer arithmetic: a title 200 px wide gives 200 * 5 / 4 + 160 = 410 px.
    const int width = box.fontMetrics().horizontalAdvance(box.windowTitle()) * 5 / 4 + 160;
    // A zero-height spacer on a new last row, spanning every column, so it widens the box without
    // adding height.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
}
} // namespace

Dialogs &Dialogs::instance()
{
    // Constructed on the first call to instance(), even while a test instance is installed.
    static WidgetDialogs real;
    return g_current ? *g_current : real;
}

void Dialogs::setInstance(Dialogs *dialogs) { g_current = dialogs; }

void WidgetDialogs::message(QWidget *parent, const QString &text)
{
    // The engine's own English lines go to 详细信息: the box says in Chinese what happened and what to do.
    const errortext::SplitMessage split = errortext::splitEngineText(text);
    // 显示详情 opens on the same Chinese text, the engine's lines under it.
    QMessageBox box(QMessageBox::Information, title(), split.text, QMessageBox::Ok, parent);
    // The details appear only when the split produced some.
    if (!split.details.isEmpty())
        box.setDetailedText(split.text + QStringLiteral("\n\n") + split.details);
    fitTitle(box);
    box.exec();
}

bool WidgetDialogs::confirm(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title(), text, QMessageBox::Yes | QMessageBox::No, parent);
    // No is the default, so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::No);
    fitTitle(box);
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> WidgetDialogs::input(QWidget *parent, const QString &caption, const QString &prompt,
                                            const QString &initial)
{
    QInputDialog box(parent);
    box.setWindowTitle(caption);
    box.setLabelText(prompt);
    box.setTextValue(initial);
    // Wide enough that the window manager shows the whole caption.
    box.setMinimumWidth(box.fontMetrics().horizontalAdvance(caption) + 160);
    // Cancel gives nullopt, which callers can tell apart from an accepted empty text.
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return box.textValue();
}

std::optional<QString> WidgetDialogs::secret(QWidget *parent, const QString &caption, const QString &prompt)
{
    QDialog box(parent);
    box.setObjectName(QStringLiteral("secretBox"));
    box.setWindowTitle(caption);
    // The editor is owned by the box, and its text is read before the box goes out of scope.
    auto *edit = new QLineEdit(&box);
    edit->setEchoMode(QLineEdit::Password);
    auto *show = new QCheckBox(QStringLiteral("显示"), &box);
    QObject::connect(show, &QCheckBox::toggled, edit,
                     [edit](bool on) { edit->setEchoMode(on ? QLineEdit::Normal : QLineEdit::Password); });
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &box);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(new QLabel(prompt, &box));
    auto *line = new QHBoxLayout;
    line->addWidget(edit, 1);
    line->addWidget(show);
    layout->addLayout(line);
    layout->addWidget(buttons);
    box.setMinimumWidth(box.fontMetrics().horizontalAdvance(caption) + 160);
    // Focus starts in the password field so typing begins at once.
    edit->setFocus();
    if (box.exec() != QDialog::Accepted)
        return std::nullopt;
    return edit->text();
}

namespace {

// The file list's type and date columns in Chinese: Qt's own file model writes "Folder" and the
// environment's date ("13 Dec") whatever the program's locale is.
class ChineseFileColumns final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        // Only the display text of columns 2 and 3 (type and date) of a QFileSystemModel source is
        // rewritten. All other roles and columns pass through.
        if (role != Qt::DisplayRole || !files || (index.column() != 2 && index.column() != 3))
            return QIdentityProxyModel::data(index, role);
        const QModelIndex source = mapToSource(index);
        if (index.column() == 3) {
            const QDateTime when = files->lastModified(source);
            return when.isValid() ? when.toString(QStringLiteral("yyyy-M-d HH:mm")) : QString();
        }
        const QFileInfo info = files->fileInfo(source);
        if (info.isDir())
            return info.isRoot() ? QStringLiteral("驱动器") : QStringLiteral("文件夹");
        // For example, "report.csv" shows its suffix upper-cased, CSV, followed by the word for
        // file.
        return info.suffix().isEmpty() ? QStringLiteral("文件") : info.suffix().toUpper() + QStringLiteral(" 文件");
    }
};

// One QSettings key shared by open and save dialogs.
const char *const lastFolderKey = "dialogs/lastFolder";

QString runFileDialog(QWidget *parent, const QString &caption, const QString &filter, QString *selectedFilter,
                      bool save)
{
    // The folder used last (by any file dialog of the program), else the working folder.
    const QString folder = QSettings().value(QLatin1String(lastFolderKey)).toString();
    QFileDialog dialog(parent, caption.isEmpty() ? (save ? QStringLiteral("保存文件") : QStringLiteral("打开文件")) : caption,
                       folder.isEmpty() || !QFileInfo(folder).isDir() ? QDir::currentPath() : folder, filter);
    dialog.setObjectName(QStringLiteral("fileDialog"));
    // setProxyModel only takes effect on Qt's own, non-native dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ChineseFileColumns(&dialog));
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving allows names that do not exist yet; opening requires an existing file.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (save) {
        // A name typed without its ending takes the chosen type's before the dialog looks for the file, so
        // that it asks before replacing one already there.
        const auto takeSuffix = [&dialog](const QString &nameFilter) {
            // Takes the first "*.ext" of a filter. For example, "(*.xlsx *.xls)" gives "xlsx". A
            // filter without one gives an empty suffix, which clears the default.
            static const QRegularExpression pattern(QStringLiteral("\\*\\.(\\w+)"));
            dialog.setDefaultSuffix(pattern.match(nameFilter).captured(1));
        };
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, takeSuffix);
        // Sets the suffix for the first filter, the one shown when none is preselected.
        takeSuffix(filter.section(QStringLiteral(";;"), 0, 0));
    }
    if (selectedFilter && !selectedFilter->isEmpty()) {
        dialog.selectNameFilter(*selectedFilter);
        if (save)
            emit dialog.filterSelected(dialog.selectedNameFilter());
    }
    // Cancel, or no file chosen, returns an empty name.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString file = dialog.selectedFiles().constFirst();
    if (selectedFilter)
        *selectedFilter = dialog.selectedNameFilter();
    // Remembers the folder of the chosen file for the next dialog.
    QSettings().setValue(QLatin1String(lastFolderKey), QFileInfo(file).absolutePath());
    return file;
}

} // namespace

QString WidgetDialogs::openFileName(QWidget *parent, const QString &caption, const QString &filter)
{
    return runFileDialog(parent, caption, filter, nullptr, false);
}

QString WidgetDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &filter,
                                    QString *selectedFilter)
{
    return runFileDialog(parent, caption, filter, selectedFilter, true);
}

ScriptedDialogs::ScriptedDialogs() { Dialogs::setInstance(this); }

ScriptedDialogs::~ScriptedDialogs() { Dialogs::setInstance(nullptr); }

void ScriptedDialogs::message(QWidget *, const QString &text) { messages << text; }

bool ScriptedDialogs::confirm(QWidget *, const QString &text)
{
    messages << text;
    // With no queued answer, the question is answered No.
    return m_confirms.isEmpty() ? false : m_confirms.takeFirst();
}

std::optional<QString> ScriptedDialogs::input(QWidget *, const QString &, const QString &prompt, const QString &)
{
    messages << prompt;
    // With no queued answer, input behaves as if cancelled.
    return m_inputs.isEmpty() ? std::nullopt : m_inputs.takeFirst();
}

std::optional<QString> ScriptedDialogs::secret(QWidget *parent, const QString &caption, const QString &prompt)
{
    // Uses the same queue as input() and records the prompt.
    return input(parent, caption, prompt, QString());
}

QString ScriptedDialogs::openFileName(QWidget *, const QString &caption, const QString &)
{
    messages << caption;
    // Drops the filter queued with this name, so the file and filter queues stay paired, since
    // setNextFileName() fills both.
    if (!m_filters.isEmpty())
        m_filters.removeFirst();
    return m_files.isEmpty() ? QString() : m_files.takeFirst();
}

QString ScriptedDialogs::saveFileName(QWidget *, const QString &caption, const QString &filter, QString *selectedFilter)
{
    messages << caption;
    const QString chosen = m_filters.isEmpty() ? QString() : m_filters.takeFirst();
    if (selectedFilter)
        *selectedFilter = chosen.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0) : chosen;
    return m_files.isEmpty() ? QString() : m_files.takeFirst();
}
