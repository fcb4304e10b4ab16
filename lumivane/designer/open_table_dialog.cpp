#include "lumivane/designer/open_table_dialog.h"

#include "lumivane/controls/db_explorer.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *MakeButton(QWidget *parent, const QString &name, const QString &text,
                        const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QWidget *OwnerWindow()
{
    if (QWidget *active = QApplication::activeWindow()) return active;
    return nullptr;
}

} // namespace

TOpenTableDlg::TOpenTableDlg(QWidget *parent, bool databaseMode)
    : QDialog(parent), m_databaseMode(databaseMode)
{
    setObjectName(QStringLiteral("OpenTableDlg"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *toolBar = new QWidget(this);
    toolBar->setObjectName(QStringLiteral("ToolBar"));
    auto *bar = new QHBoxLayout(toolBar);
    bar->setContentsMargins(0, 0, 0, 0);
    m_btDoIt = MakeButton(toolBar, QStringLiteral("btDoIt"), LexiconText(69), LexiconText(69));
    m_btCancel = MakeButton(toolBar, QStringLiteral("btCancel"), LexiconText(71), LexiconText(72));
    m_btOpen =
        MakeButton(toolBar, QStringLiteral("btOpen"), QStringLiteral("..."), LexiconText(113));
    m_tableName = new QLineEdit(toolBar);
    m_tableName->setObjectName(QStringLiteral("TableName"));
    m_tableName->setReadOnly(true);
    m_tableName->installEventFilter(this);
    bar->addWidget(m_btDoIt);
    bar->addWidget(m_btCancel);
    bar->addWidget(m_tableName, 1);
    bar->addWidget(m_btOpen);
    layout->addWidget(toolBar);

    m_explorer = new TDBExplorer(this);
    m_explorer->setObjectName(QStringLiteral("Expl"));
    m_explorer->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_miSysData = new QAction(LexiconText(364), m_explorer);
    m_miSysData->setObjectName(QStringLiteral("mi_SysData"));
    m_miSysData->setCheckable(true);
    m_explorer->addAction(m_miSysData);
    layout->addWidget(m_explorer, 1);
    resize(420, 320);

    connect(m_btDoIt, &QToolButton::clicked, this, &QDialog::accept);
    connect(m_btCancel, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_btOpen, &QToolButton::clicked, this, [this] { OpenClicked(); });
    connect(m_tableName, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_tableName->setToolTip(text);
        UpdateOk();
    });
    connect(m_miSysData, &QAction::triggered, this, [this](bool checked) {
        m_explorer->SetShowSystemTables(checked);
        m_explorer->Reload();
    });
    m_explorer->OnDataSetChange = [this](TDBExplorer *, QTreeWidgetItem *) { ExplorerChanged(); };
}

void TOpenTableDlg::SetAllowEmpty(bool value)
{
    m_allowEmpty = value;
    UpdateOk();
}

QString TOpenTableDlg::FileFilter() const
{
    return LexiconText(m_fileMustExist ? 325 : 326);
}

int TOpenTableDlg::exec()
{
    if (windowTitle().isEmpty()) setWindowTitle(LexiconText(190));
    m_explorer->LoadDatabases();
    m_tableName->setFocus();
    UpdateOk();
    return QDialog::exec();
}

void TOpenTableDlg::ExplorerChanged()
{
    m_tableName->setText(m_databaseMode ? m_explorer->GetSelectedDatabase()
                                        : m_explorer->GetSelectedObjectPath());
}

void TOpenTableDlg::OpenClicked()
{
    if (m_databaseMode) {
        QString folder = m_tableName->text();
        if (TFolderDialog::BrowseForFolder(nullptr, windowTitle(), folder))
            m_tableName->setText(folder);
        return;
    }
    QFileDialog dialog(this, windowTitle());
    dialog.setObjectName(QStringLiteral("OpenDlg"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setFileMode(m_fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QString filter = FileFilter();
    const QStringList filters = QtFileFilter(filter).split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(FilterIndexExtension(filter, 1));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &chosen) {
        dialog.setDefaultSuffix(FilterIndexExtension(filter, int(filters.indexOf(chosen)) + 1));
    });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_tableName->setText(dialog.selectedFiles().first());
}

void TOpenTableDlg::UpdateOk()
{
    m_btDoIt->setEnabled(m_allowEmpty || !m_tableName->text().isEmpty());
}

bool TOpenTableDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tableName && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool erase = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
        if (erase && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            m_tableName->clear();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

bool SelectTableName(QString &name, const QString &caption, bool allowEmpty, bool mustExist)
{
    TOpenTableDlg dialog(OwnerWindow(), false);
    dialog.setWindowTitle(caption);
    dialog.SetAllowEmpty(allowEmpty);
    dialog.SetFileMustExist(mustExist);
    if (dialog.exec() != QDialog::Accepted) return false;
    name = dialog.TableName()->text();
    return true;
}

bool SelectDatabaseName(QString &name, const QString &caption, bool showFileButton)
{
    TOpenTableDlg dialog(OwnerWindow(), true);
    dialog.setWindowTitle(caption);
    dialog.OpenButton()->setVisible(showFileButton);
    if (dialog.exec() != QDialog::Accepted) return false;
    name = dialog.TableName()->text();
    return true;
}

void InstallTableChoice()
{
    SelectTableNameHook = [](QString &name, const QString &caption) {
        return SelectTableName(name, caption, false, false);
    };
    SelectDatabaseNameHook = [](QString &name, const QString &caption) {
        return SelectDatabaseName(name, caption, true);
    };
}
