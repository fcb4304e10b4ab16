/*
 * Lets the user pick a table, a database or a node of a bus in one modal dialog, and offers that
 * choice to other code through hooks. The read-only name line is the shared state: the database
 * explorer, the bus tree and the open button write it, and its text decides whether OK is enabled.
 * Callers set the bus and the options first, then run exec, which loads the explorer, builds the
 * tabs and takes over a node selected beforehand. The Select functions read the line back after
 * OK, and SelectNode also takes the node remembered beside it.
 */
#include "lumivane/designer/open_table_dialog.h"

#include "lumivane/controls/db_explorer.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/controls/tab_sets.h"
#include "lumivane/designer/bus_tree.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/file_dialogs.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/tasks/pro_task.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kMsgDatabasesTab = 50037;
constexpr int kBusTabLength = 21;
constexpr int kLexSelectTable = 190;
// The open dialog's filters: files that must exist, with and without the engine; any file,
// with and without the engine.
constexpr int kLexExistingEngineFiles = 325;
constexpr int kLexEngineFiles = 326;
constexpr int kLexClientFiles = 327;
constexpr int kLexPlainFiles = 328;

QToolButton *MakeButton(QWidget *parent, const QString &name, const QString &text,
                        const QString &hint)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(hint);
    // Without focus on click, pressing a button does not move the focus out of the name line, the
    // explorer or the tree.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The parent for the dialogs opened here; when no window of the program is active the result is
// null and the dialog opens without a parent.
QWidget *OwnerWindow()
{
    if (QWidget *active = QApplication::activeWindow()) return active;
    return nullptr;
}

/// The bus a table choice for the context shows.
TDatabus *ContextBus(TObject *context)
{
    // A null context fails all three casts and yields null, so callers may pass none.
    if (auto *bus = dynamic_cast<TDatabus *>(context)) return bus;
    if (auto *task = dynamic_cast<TProTask *>(context)) return task->Bus();
    if (auto *owner = dynamic_cast<ITableChoiceContext *>(context)) return owner->TableChoiceBus();
    return nullptr;
}

/// The name line of a node: its tree path. A node at the top (and the root folder) has an empty
/// tree path, which would leave nothing to confirm: it shows its label, else its name.
QString NodeLine(const TProtoNode *node)
{
    // The result matters beyond display: SelectNode treats an empty line as "no node", so a chosen
    // node has to produce some text.
    QString line = node->GetTreePath();
    if (line.isEmpty()) line = node->DisplayLabel();
    if (line.isEmpty()) line = node->Name();
    return line;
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
    // Typing is blocked because the text must come from a real choice; the event filter adds the
    // one edit allowed, erasing the whole line.
    m_tableName->setReadOnly(true);
    m_tableName->installEventFilter(this);
    bar->addWidget(m_btDoIt);
    bar->addWidget(m_btCancel);
    bar->addWidget(m_tableName, 1);
    bar->addWidget(m_btOpen);
    layout->addWidget(toolBar);

    m_notebook = new QStackedWidget(this);
    m_notebook->setObjectName(QStringLiteral("NB"));
    m_explorer = new TDBExplorer(m_notebook);
    m_explorer->setObjectName(QStringLiteral("Expl"));
    m_explorer->SetReadOnly(true);
    m_explorer->SetAllowDrag(false);
    // With this policy Qt builds the context menu from the widget's own actions, so adding the
    // action below is all the menu needs.
    m_explorer->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_explorer->installEventFilter(this);
    m_miSysData = new QAction(LexiconText(364), m_explorer);
    m_miSysData->setObjectName(QStringLiteral("mi_SysData"));
    m_miSysData->setCheckable(true);
    m_explorer->addAction(m_miSysData);
    m_busTree = new TBusTree(m_notebook);
    m_busTree->setObjectName(QStringLiteral("BusTree"));
    m_busTree->SetReadOnly(true);
    m_busTree->installEventFilter(this);
    // The order of these two calls fixes the page numbers, explorer 0 and bus tree 1, on which
    // OnAttachPage and RebuildTabs depend.
    m_notebook->addWidget(m_explorer);
    m_notebook->addWidget(m_busTree);
    layout->addWidget(m_notebook, 1);
    m_tabSet = new TNoteTabSet(this);
    m_tabSet->setObjectName(QStringLiteral("TabSet"));
    m_tabSet->setShape(QTabBar::RoundedSouth);
    layout->addWidget(m_tabSet);
    resize(420, 320);

    // Decides for each notebook page whether it gets a tab and with what text. The explorer page
    // needs at least one loaded top-level item and the bus page needs a bus, so the answers change
    // with the dialog's state and the tabs must be rebuilt after loading.
    m_tabSet->OnAttachPage = [this](TNoteTabSet *, QStackedWidget *, int page, QString &text,
                                    bool &accept) {
        const bool explorerShown = m_explorer->topLevelItemCount() > 0;
        if (page == 0) {
            accept = explorerShown;
            text = GetPrompter()->CatalogueText(QString::number(kMsgDatabasesTab));
        } else {
            accept = m_bus != nullptr;
            text = m_bus ? EllipsizeText(m_bus->GetTitle(), kBusTabLength) : QString();
        }
    };
    m_tabSet->SetNoteBook(m_notebook);

    connect(m_btDoIt, &QToolButton::clicked, this, &QDialog::accept);
    connect(m_btCancel, &QToolButton::clicked, this, &QDialog::reject);
    connect(m_btOpen, &QToolButton::clicked, this, [this] { OpenClicked(); });
    connect(m_tableName, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_tableName->setToolTip(text);
        UpdateOk();
    });
    connect(m_miSysData, &QAction::triggered, this, [this] {
        // The explorer holds the real state and the check mark is copied from it. setChecked does
        // not emit triggered, so this handler is not entered again.
        m_explorer->SetShowSystemTables(!m_explorer->ShowSystemTables());
        m_miSysData->setChecked(m_explorer->ShowSystemTables());
        m_explorer->Reload();
    });
    m_explorer->OnDataSetChange = [this](TDBExplorer *, QTreeWidgetItem *) { ExplorerChanged(); };
    connect(m_busTree, &QTreeWidget::itemSelectionChanged, this, [this] {
        // A selection change in the hidden tree must not overwrite a name taken from the explorer.
        if (m_notebook->currentWidget() == m_busTree) BusTreeChanged();
    });
}

void TOpenTableDlg::SetBus(TDatabus *bus)
{
    m_bus = bus;
    m_busTree->SetDatabus(bus);
}

void TOpenTableDlg::SetAllowEmpty(bool value)
{
    // Changing the option leaves the text alone, so no textChanged arrives and the button has to
    // be updated here.
    m_allowEmpty = value;
    UpdateOk();
}

QString TOpenTableDlg::FileFilter() const
{
    const bool engine = IsBDEAvailable();
    if (m_fileMustExist) return LexiconText(engine ? kLexExistingEngineFiles : kLexClientFiles);
    return LexiconText(engine ? kLexEngineFiles : kLexPlainFiles);
}

// Brings the dialog up to date with the options set since construction. Loading comes before
// RebuildTabs because the explorer's tab depends on its having items, and the tabs come before the
// node check because that looks at the page now showing.
void TOpenTableDlg::Prepare()
{
    if (windowTitle().isEmpty()) setWindowTitle(LexiconText(kLexSelectTable));
    if (m_loadExplorer) m_explorer->LoadDatabases();
    m_miSysData->setChecked(m_explorer->ShowSystemTables());
    RebuildTabs();
    // A node selected before the dialog shows (the node to start at) is the choice until the
    // user picks another, also when the focus never enters the tree.
    if (m_notebook->currentWidget() == m_busTree && m_busTree->SelectedNode()) BusTreeChanged();
    m_tableName->setFocus();
    // Needed even after the steps above: if the text did not change, no signal has set the button,
    // and an empty line must disable OK unless empty is allowed.
    UpdateOk();
}

// Preparation hangs on this override, so the dialog has to be run through exec; a plain show would
// appear without loaded databases or rebuilt tabs.
int TOpenTableDlg::exec()
{
    Prepare();
    return QDialog::exec();
}

void TOpenTableDlg::RebuildTabs()
{
    m_tabSet->RebuildTabs();
    // The rebuild leaves the notebook alone; the page of the current tab shows, and the bus
    // page when the explorer has nothing.
    if (m_tabSet->count() > 0)
        m_notebook->setCurrentIndex(m_tabSet->PageOfTab(m_tabSet->currentIndex()));
    else
        m_notebook->setCurrentIndex(m_bus ? 1 : 0);
}

void TOpenTableDlg::ExplorerChanged()
{
    // In database mode a selection counts only as its database; otherwise the path of the selected
    // object is taken.
    m_tableName->setText(m_databaseMode ? m_explorer->GetSelectedDatabase()
                                        : m_explorer->GetSelectedObjectPath());
}

// Remembers the selected node and writes its line. The root folder stands in for an empty
// selection only when both m_rootWhenNone and m_allowFolders are set. A folder picked while
// folders are not allowed is still remembered in m_chosenNode, but the line is cleared, so the
// text and not the pointer tells whether the choice is valid.
void TOpenTableDlg::BusTreeChanged()
{
    m_chosenNode = m_busTree->SelectedNode();
    if (!m_chosenNode && m_bus && m_rootWhenNone && m_allowFolders)
        m_chosenNode = m_bus->RootFolder();
    if (m_chosenNode && (m_chosenNode->AsDataNode() || m_allowFolders))
        m_tableName->setText(NodeLine(m_chosenNode));
    else
        m_tableName->clear();
}

// In database mode the button browses for a folder, starting from the current line; otherwise it
// opens a file dialog. Either way the line changes only when the user confirms.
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
    // Keeps the file dialog from renaming, deleting or creating anything on disk.
    dialog.setOption(QFileDialog::ReadOnly);
    dialog.setFileMode(m_fileMustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    const QString filter = FileFilter();
    const QStringList filters = QtFileFilter(filter).split(QStringLiteral(";;"));
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(FilterIndexExtension(filter, 1));
    connect(&dialog, &QFileDialog::filterSelected, &dialog, [&](const QString &chosen) {
        // FilterIndexExtension counts filters from 1 while indexOf counts from 0: choosing the
        // second filter gives 1 + 1 = 2. The suffix follows the filter so that a name typed
        // without an extension gets the matching one. The captured locals outlive the connection
        // because exec blocks in this function.
        dialog.setDefaultSuffix(FilterIndexExtension(filter, int(filters.indexOf(chosen)) + 1));
    });
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_tableName->setText(dialog.selectedFiles().first());
}

void TOpenTableDlg::UpdateOk()
{
    m_btDoIt->setEnabled(m_allowEmpty || !m_tableName->text().isEmpty());
}

// Adds two behaviours to the watched widgets: erasing the name line by key, and making a page's
// selection the choice again when the focus enters it.
bool TOpenTableDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_tableName && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool erase = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete;
        // The keypad flag is ignored so that Delete on the numeric keypad also erases, while
        // combinations such as Ctrl+Delete pass through.
        if (erase && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            m_tableName->clear();
            return true;
        }
    }
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_explorer) ExplorerChanged();
        // The event is not consumed, so the widget still handles its own focus change.
        if (watched == m_busTree) BusTreeChanged();
    }
    return QDialog::eventFilter(watched, event);
}

// With neither engine nor bus there is nothing to browse, and a plain file dialog is used instead.
// With a bus but no engine the explorer is not loaded, so only the bus page has something to
// offer. On cancel the name stays as it was.
bool SelectTableName(QString &name, const QString &caption, TObject *context, bool allowEmpty,
                     bool mustExist)
{
    TDatabus *bus = ContextBus(context);
    const bool engine = IsBDEAvailable();
    if (!engine && !bus) {
        QString fileName = name;
        if (!ExecuteOpenDialog(fileName, LexiconText(kLexClientFiles), caption)) return false;
        name = fileName;
        return true;
    }
    TOpenTableDlg dialog(OwnerWindow(), false);
    dialog.setWindowTitle(caption);
    dialog.SetBus(bus);
    dialog.SetAllowEmpty(allowEmpty);
    dialog.SetFileMustExist(mustExist);
    dialog.SetLoadExplorer(engine);
    if (dialog.exec() != QDialog::Accepted) return false;
    name = dialog.TableName()->text();
    return true;
}

// Without the engine a database can only be a folder, so the folder dialog replaces this one and
// showFileButton has no effect. No bus is set, which leaves the explorer as the only source
// besides the button.
bool SelectDatabaseName(QString &name, const QString &caption, bool showFileButton)
{
    if (!IsBDEAvailable()) return TFolderDialog::BrowseForFolder(nullptr, caption, name);
    TOpenTableDlg dialog(OwnerWindow(), true);
    dialog.setWindowTitle(caption);
    dialog.OpenButton()->setVisible(showFileButton);
    dialog.SetLoadExplorer(true);
    if (dialog.exec() != QDialog::Accepted) return false;
    name = dialog.TableName()->text();
    return true;
}

bool SelectNode(TDatabus *bus, TProtoNode *&node, const QString &caption, bool allowEmpty,
                bool rootWhenNone, bool allowFolders)
{
    TOpenTableDlg dialog(OwnerWindow(), false);
    dialog.setWindowTitle(caption);
    dialog.OpenButton()->setVisible(false);
    dialog.SetBus(bus);
    dialog.SetAllowEmpty(allowEmpty);
    dialog.SetRootWhenNone(rootWhenNone);
    dialog.SetAllowFolders(allowFolders);
    // Must follow SetBus, which gives the tree the bus whose nodes can be selected.
    if (node) dialog.BusTree()->SelectNodeItem(node);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Erasing the line by key does not reset the remembered node, so the empty text is tested
    // first. True with a null node therefore means the user confirmed an empty choice.
    node = dialog.TableName()->text().isEmpty() ? nullptr : dialog.ChosenNode();
    return true;
}

// Empty is allowed, so true may come with a null node. Folders are not, and that also keeps the
// root folder from standing in for an empty selection despite rootWhenNone being true.
bool SelectDataNode(TDatabus *bus, TDataNode *&node, const QString &caption)
{
    TProtoNode *chosen = node;
    if (!SelectNode(bus, chosen, caption, true, true, false)) return false;
    node = chosen ? chosen->AsDataNode() : nullptr;
    return true;
}

void InstallTableChoice()
{
    // The hook has no context to pass, hence no bus: the user gets the explorer with the engine
    // and the plain file dialog without it.
    SelectTableNameHook = [](QString &name, const QString &caption) {
        return SelectTableName(name, caption, nullptr, false, false);
    };
    SelectDatabaseNameHook = [](QString &name, const QString &caption) {
        return SelectDatabaseName(name, caption, true);
    };
    ProxySlots().ChooseNode = [](TDatabus *bus, const QString &caption, TProtoNode *&node,
                                 bool dataNodesOnly) {
        if (!dataNodesOnly) return SelectNode(bus, node, caption, true, false, true);
        // A current node that is not a data node becomes null here, so the dialog then starts with
        // nothing selected; node itself is written only after OK.
        TDataNode *data = node ? node->AsDataNode() : nullptr;
        if (!SelectDataNode(bus, data, caption)) return false;
        node = data;
        return true;
    };
}
