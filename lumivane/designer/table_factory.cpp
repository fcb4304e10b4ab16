/*
 * Makes a new table from settings the user edits and, when asked, hangs a data node for it in the
 * bus's tree. SetPatternTable fills the factory's field and index definitions, the collector pages
 * edit those same collections in place, and Execute assigns them to the table it creates.
 * EffectiveTableName settles the name that decides between a client data file and an engine table;
 * NewTablePath uses it too, so the path given to the caller matches what Execute made. The wizard
 * owns the factory and its pages, so results must be read before it is freed.
 */
#include "lumivane/designer/table_factory.h"

#include "lumivane/controls/collector.h"
#include "lumivane/designer/detail_binder.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/settings/rights.h"
#include "platform/gui/forms.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kModalOk = 1;
constexpr int kLexNewTable = 137;
constexpr int kMsgTablePage = 51001;
constexpr int kMsgFieldsPage = 51002;
constexpr int kMsgIndexesPage = 51003;

/// A database name that is a folder rather than an alias.
bool IsFolderPath(const QString &database)
{
    // A database file (SQLite) holds engine tables, whatever its path looks like.
    if (database.isEmpty() || IsSqliteDatabaseFile(database)) return false;
    // One mark is enough: "C:\data" matches by ":\" at positions 1 and 2, "../db" by "./", while a
    // plain alias such as "Orders" has none and gives false. The empty check above keeps at(0) in
    // range.
    const QChar first = database.at(0);
    return first == QLatin1Char('/') || first == QLatin1Char('\\') || first == QLatin1Char('$') ||
           first == QLatin1Char('%') || first == QLatin1Char('~') ||
           database.mid(1, 2) == QLatin1String(":\\") || database.contains(QLatin1String("./")) ||
           database.contains(QLatin1String(".\\"));
}

/// The definitions of a data set, opened for the copy when closed and closed again.
void CopyDefinitions(TDataSet *data, TFieldDefs &fields, TIndexDefs &indexes, bool reopen)
{
    // A set that was open stays open, and with reopen false a closed one is read as it stands.
    const bool wasActive = data->Active();
    if (!wasActive && reopen) data->Open();
    fields.Assign(&data->FieldDefs());
    indexes.Assign(&data->IndexDefs());
    if (!wasActive && reopen) data->Close();
}

} // namespace

LV_DEFINE_ENUM(TFolderLevel, levCurrent, levNext);

LV_PUBLISHED(TFactoryDefs, TFieldDefs) {}

// A nameless definition added in third place has index 2 and becomes "Field_3"; one that already
// has a name keeps it.
void TFactoryDefs::Notify(TCollectionItem *item, TCollectionNotification action)
{
    TFieldDefs::Notify(item, action);
    if (action != cnAdded) return;
    auto *def = static_cast<TFieldDef *>(item);
    if (def->Name.isEmpty()) def->Name = QStringLiteral("Field_%1").arg(item->Index() + 1);
}

LV_PUBLISHED(TTableFactory, TComponent)
{
    c.Prop("DatabaseName", &Self::DatabaseName, &Self::SetDatabaseName);
    c.Prop("NewTableName", &Self::NewTableName, &Self::SetNewTableName);
    c.Prop("PatternTable", &Self::PatternTable, &Self::SetPatternTable).As("TTablePath");
    c.Prop("CreateFolder", &Self::CreateFolder, &Self::SetCreateFolder).Default(false);
    c.Prop("FolderLevel", &Self::FolderLevel, &Self::SetFolderLevel).Default(levNext);
}

TTableFactory::TTableFactory(TComponent *owner) : TComponent(owner) {}

TTableFactory::~TTableFactory() = default;

// An unchanged value returns at once, so definitions edited by hand survive it; a new value drops
// them. The path is tried as a node of the bus, then as a client data file, then as database plus
// table. If none fits, or the value is empty, both lists stay empty and the callbacks still run.
void TTableFactory::SetPatternTable(const QString &value)
{
    if (value == m_patternTable) return;
    m_fieldDefs.Clear();
    m_indexDefs.Clear();
    m_patternTable = value;
    if (!value.isEmpty()) {
        TDataNode *node = Bus ? Bus->FindNodeByPath(value) : nullptr;
        if (node && node->DataSet()) {
            // The node's own data set: read, never closed or freed here.
            CopyDefinitions(node->DataSet(), m_fieldDefs, m_indexDefs, false);
        } else if (IsXmlDataFile(value, true)) {
            TClientTable table;
            table.SetFileName(value);
            CopyDefinitions(&table, m_fieldDefs, m_indexDefs, true);
        } else {
            QString database, table;
            if (SplitTablePath(value, database, table)) {
                TMyTable data;
                data.SetDatabaseName(database);
                data.SetTableName(table);
                CopyDefinitions(&data, m_fieldDefs, m_indexDefs, true);
            }
        }
    }
    if (OnIndexDefsChanged) OnIndexDefsChanged();
    if (OnFieldDefsChanged) OnFieldDefsChanged();
}

// In the folder "/srv/data" the name "orders" becomes "orders.xml", while "orders.cds" keeps its
// extension. With an alias as database the name is left alone.
QString TTableFactory::EffectiveTableName() const
{
    if (IsFolderPath(m_databaseName) && QFileInfo(m_newTableName).suffix().isEmpty())
        return m_newTableName + QStringLiteral(".xml");
    return m_newTableName;
}

// For "/srv/data" and "orders" this gives "/srv/data/orders.xml". QDir returns an absolute table
// name unchanged.
QString TTableFactory::NewTablePath() const
{
    if (m_databaseName.isEmpty()) return EffectiveTableName();
    return QDir(m_databaseName).filePath(EffectiveTableName());
}

// A null result does not mean that no table was made: it is also returned when no node was asked
// for, when there is no bus, or when the bus did not add the node.
TProtoNode *TTableFactory::Execute()
{
    const QString name = EffectiveTableName();
    const QString path = NewTablePath();
    if (IsXmlDataFile(name, false)) {
        TClientTable table;
        table.SetFileName(path);
        table.FieldDefs().Assign(&m_fieldDefs);
        table.IndexDefs().Assign(&m_indexDefs);
        table.CreateDataSet();
        table.SetLogChanges(false);
        const QString suffix = QFileInfo(name).suffix().toLower();
        // The case of the extension does not matter: "Orders.XML" is saved as UTF-8 XML too. Other
        // client file names get the binary format.
        table.SaveToFile(path, suffix == QLatin1String("xml") ? dfXMLUTF8 : dfBinary);
        table.Close();
    } else {
        TMyTable table;
        table.SetDatabaseName(m_databaseName);
        table.SetTableName(name);
        table.FieldDefs().Assign(&m_fieldDefs);
        table.IndexDefs().Assign(&m_indexDefs);
        table.CreateTable();
    }
    if (!m_createFolder || !Bus) return nullptr;
    // levNext puts the new node under the starting node; levCurrent goes up one step to that
    // node's master, which makes the new node its sibling.
    TProtoNode *parent = Target ? Target : Bus->GetCurrentFolder();
    if (parent && m_folderLevel == levCurrent) parent = parent->MasterNode();
    TDataNode *node = nullptr;
    if (!Bus->AddFileNode(path, parent, true, nullptr, node) || !node) return nullptr;
    // The node made here belongs to its maker: it may remove it again.
    node->Permission()->Remove()->Grant();
    node->Open();
    node->AddMissingFields();
    // A table made under a data node becomes its detail: the user binds the two.
    if (TProtoNode *master = node->MasterNode(); master && master->AsDataNode())
        BindDetailFieldsOf(node);
    return node;
}

bool NewTableWizard(TDatabus *bus, TProtoNode *node, QString &path)
{
    auto *wizard = new TWizardDlg(Screen().ActiveForm());
    TWizardDlg *w = wizard;
    // Runs on every way out from here, an exception included. The wizard owns the factory and the
    // pages, so the callbacks below can hold them as plain pointers.
    struct TFree {
        TWizardDlg *&w;
        ~TFree() { FreeFormSafely(w); }
    } free{w};
    wizard->setObjectName(QStringLiteral("NewTableWizard"));
    wizard->SetCaption(LexiconText(kLexNewTable));
    auto *factory = new TTableFactory(wizard);
    factory->Bus = bus;
    factory->Target = node;
    if (node) {
        if (auto *data = dynamic_cast<TDataNode *>(node))
            factory->SetDatabaseName(data->GetDatabaseName());
    }

    TPropDialog *table = CreatePropertyDialog(QString(), factory, wizard);
    table->setObjectName(QStringLiteral("NewTablePage"));
    TPropForm *form = table->PropForm();
    form->Instant = true;
    table->HideCommit();
    form->BeginLayout();
    AddPage(form, QStringLiteral("NewTable"));
    if (bus && bus->SelectedNode()) AddPage(form, QStringLiteral("NewTableFolder"));
    form->EndLayout();
    form->LoadAll();
    wizard->AddPropertyPage(table, WizardMessageText(kMsgTablePage));

    auto *fields = new TCollector(wizard);
    fields->setObjectName(QStringLiteral("FieldDefsPage"));
    fields->SetCollection(&factory->FieldDefs());
    wizard->AddPage(fields, WizardMessageText(kMsgFieldsPage));
    auto *indexes = new TCollector(wizard);
    indexes->setObjectName(QStringLiteral("IndexDefsPage"));
    indexes->SetCollection(&factory->IndexDefs());
    wizard->AddPage(indexes, WizardMessageText(kMsgIndexesPage));
    factory->OnFieldDefsChanged = [fields, factory] {
        fields->SetCollection(&factory->FieldDefs());
    };
    factory->OnIndexDefsChanged = [indexes, factory] {
        indexes->SetCollection(&factory->IndexDefs());
    };
    // DoItClick runs this after the pages' own handlers, so the table page is committed before
    // Execute reads the factory.
    wizard->OnDoIt = [factory] { factory->Execute(); };
    if (wizard->ShowModalWizard() != kModalOk) return false;
    // Read while the factory still exists, as the wizard is freed on return. After a cancel the
    // caller's path is left as it was.
    path = factory->NewTablePath();
    return true;
}
