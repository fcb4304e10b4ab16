// Buses of the program's own tools: the mail book, the text heap, the check log, the class
// browser, the format editor and the test file; also the config table factory and the layout
// presets they use.

#include "lumivane/model/bus/tool_buses.h"

#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/temp_files.h"
#include "lumivane/model/data/builtin_data_files.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/settings/refresh_rules.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

#include <QFileInfo>
#include <memory>

namespace {

// These numbers select texts of the lexicon through LexiconText, so they have to agree with its
// numbering.
constexpr int kCaptionAddressBook = 30;
constexpr int kCaptionAddresses = 31;
constexpr int kCaptionFormatSpecifiers = 41;
constexpr int kCaptionFolders = 186;
constexpr int kCaptionObjects = 347;
constexpr int kCaptionTextTemplates = 363;

/// The field labels of the thread's language, from the configuration when it is loaded.
void ApplyThreadFieldLabels(TDataNode *node)
{
    // Without a loaded configuration, or without a node, the labels stay as they are.
    if (ConfigMan && node) ConfigMan->ApplyFieldLabels(ThreadLanguageName(), node);
}

/// The window, insert window and edit window of the extension fill the record page.
void FitPage(TFieldExt *ext)
{
    if (!ext) return;
    TFieldStyle *style = ext->GetStyle();
    for (TFieldWinStyle *window : {style->Window(), style->IWindow(), style->EWindow()})
        window->SetFitPage(true);
}

TField *FieldAt(TDataNode *node, int index)
{
    TDataSet *ds = node ? node->DataSet() : nullptr;
    // A null node, a node without a data set and an index past the last field all give null, so
    // callers can name a column that may be absent. Negative indexes are not expected.
    return ds && index < ds->FieldCount() ? ds->Fields()[index] : nullptr;
}

void HideField(TDataNode *node, int index)
{
    if (TField *field = FieldAt(node, index)) field->SetVisible(false);
}

/// The data node at index of the bus's node list (the root folder is node 0).
TDataNode *DataNodeAt(TDatabus *bus, int index)
{
    const QList<TProtoNode *> &nodes = bus->Nodes();
    // Null also stands for a node at that place that holds no data.
    return index < nodes.size() ? nodes[index]->AsDataNode() : nullptr;
}

/// A bus built from the client data file at path (not shown anywhere). Raises when nothing
/// could be read from it.
std::unique_ptr<TDatabus> LoadDataFileBus(const QString &path)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateFromFile(nullptr, true, path));
    // The bus object exists even when reading failed, so the data node is what shows success.
    // Callers rely on this check and use GetFirstDataNode without testing it again.
    if (!bus->GetFirstDataNode())
        throw Exception(QStringLiteral("No bus could be built from \"%1\": %2")
                            .arg(path, bus->LastErrorLine()));
    bus->SetName(RootBusName);
    return bus;
}

void SaveBusAt(TDatabus *bus, const QString &path)
{
    // Save writes to the URL's path, so the bus keeps the new path afterwards, even when saving
    // fails and the exception is raised.
    bus->URL()->SetFullPath(path);
    if (!bus->URL()->Save())
        throw Exception(QStringLiteral("The bus could not be saved to \"%1\": %2")
                            .arg(path, bus->LastErrorText()));
}

/// The stored version of the bus file at path is older than version (three parts); a file that
/// cannot be read counts as older.
bool IsOlderBusFile(const QString &path, const QString &version)
{
    std::unique_ptr<TDatabus> stored(TDatabus::CreateFromFile(nullptr, true, path));
    if (stored->IsEmpty()) return true;
    const QString storedVersion = stored->URL()->Version();
    // Equal versions compare as 0 and do not count as older, while a missing version does.
    // Differences beyond the third part are ignored.
    return storedVersion.isEmpty() || CompareVersionText(storedVersion, version, 3) < 0;
}

} // namespace

// ---- factories -------------------------------------------------------------------------------

TDataNode *TDatabus::AddConfigTable(const QString &label, const QString &fileName,
                                    const TStrings *labels, TProtoNode *master,
                                    const QString &masterFieldName)
{
    // Nodes without a master are placed under the root folder, so it has to be there before the
    // table node is made.
    CreateRootFolder();
    // The node is prepared at once: only the opened table shows which of its fields hold nested
    // data sets.
    TDataNode *node = AddClientTableNode(label, fileName, masterFieldName, true, master);
    node->RefreshRule()->SetThis({});
    if (labels) {
        QStringList lines;
        for (int i = 0; i < labels->Count(); ++i) lines << labels->Strings(i);
        node->ApplyFieldLabels(lines);
    }
    TDataSet *ds = node->DataSet();
    if (!ds) return node;
    // The nested fields are collected first, because the recursive calls below add nodes and
    // fields, and the field list should not be walked meanwhile.
    QList<TField *> nested;
    for (TField *field : ds->Fields())
        if (field->DataType() == ftDataSet) nested << field;
    for (TField *field : nested) {
        // The nested rows get a node of their own, so the column is hidden in the parent.
        field->SetVisible(false);
        // The field name serves as both label and master field, and the empty file name goes
        // unused because the rows come from the parent. A contacts table with a nested Addresses
        // field gets a child node Addresses; the recursion ends at tables without nested fields.
        TDataNode *child =
            AddConfigTable(field->FieldName(), QString(), labels, node, field->FieldName());
        child->SetName(ChooseComponentName(this, field->FieldName(), field->FieldName()));
    }
    return node;
}

TUnique *TDatabus::CreateUnique(const QString &className)
{
    const TClass cls = FindClass(className);
    // The class is checked before anything is created, so the exception leaves nothing to free and
    // the cast below holds.
    if (!cls->InheritsFrom(TUnique::StaticClassInfo()))
        throw Exception(QStringLiteral("%1 is not a unique component class").arg(className));
    TComponent *made = CreateComponentByClassName(
        className, MakeUniqueComponentName(this, cls->ClassName.mid(1)), this, true);
    auto *unique = static_cast<TUnique *>(made);
    unique->NewGUID();
    return unique;
}

QString TDatabus::MakeBusForDataFile(const QString &sourcePath, const QString &dataFile)
{
    // The source is loaded into this very bus, which afterwards carries the target's path instead
    // of the source's.
    if (!LoadFromFile(sourcePath))
        throw Exception(QStringLiteral("The bus \"%1\" could not be read: %2")
                            .arg(sourcePath, LastErrorLine()));
    SetName(RootBusName);
    TDataNode *node = GetFirstDataNode();
    if (node) {
        // The fields become persistent before the labels are applied, so that the labels are saved
        // along with them. A bus without a data node skips this and is still saved.
        node->Open();
        node->MakeFieldsPersistent();
        ApplyThreadFieldLabels(node);
    }
    // The bus file goes beside the data file under the same base name; only the extension changes.
    const QString target = ChangeExtToZqm(dataFile);
    SaveBusAt(this, target);
    return target;
}

// ---- layout presets -------------------------------------------------------------------------------

void TDatabus::SetFormOnlyLayout(TProtoNode *node)
{
    // The panel settings belong to the bus and are made without a node too; only the picture
    // settings need one.
    if (node) {
        node->Style()->DetailGrid()->SetShowPicture(false);
        node->Style()->Roster()->SetShowPicture(false);
    }
    TMainPanelSetup *panel = Style()->MainPanel();
    panel->SetPanels(spSecond);
    panel->SetActiveFrame(ksfDetail);
    Style()->DetailBar()->SetVisible(false);
}

void TDatabus::SetSimpleGridLayout()
{
    TWorkStyle *style = Style();
    style->MainMenu()->SetVisible(false);
    TMainPanelSetup *panel = style->MainPanel();
    // Besides choosing the second panel, this narrows each side to a single page: the data tree
    // for the master side and the detail grid for the other.
    panel->SetPanels(spSecond);
    panel->SetMasterPages({mpgDataTree});
    panel->SetDetailPages({dpgDetailGrid});
    style->FolderGuide()->SetVisible(false);
    style->Status()->SetVisible(false);
    style->BottomBar()->SetVisible(true);
    Permission()->Reshape()->Deny();
}

// ---- tool buses -----------------------------------------------------------------------------------

void TDatabus::OpenMailBook()
{
    // Two files are involved: the XML data and the bus file that describes how it is shown. Each
    // is made only when missing, so an existing mail book is opened with the settings it was saved
    // with.
    const QString xml = GetMailBookXmlFile();
    if (!QFileInfo::exists(xml)) CreateMailBookFile(xml);
    const QString book = GetMailBookFile();
    if (!QFileInfo::exists(book)) {
        // This bus does the building itself: it loads the XML, takes on the titles and field
        // settings, and is saved as the book. The reload at the end then starts from the saved
        // file.
        m_url->SetFullPath(xml);
        if (!ReloadNow(false))
            throw Exception(QStringLiteral("The mail book \"%1\" could not be read: %2")
                                .arg(xml, LastErrorLine()));
        SetTitle(LexiconText(kCaptionAddressBook));
        // Node 0 is the root folder, so the contacts are node 1 and their nested addresses node 2.
        // The field numbers below follow the column order of the created XML file and must change
        // with it.
        if (TDataNode *contacts = DataNodeAt(this, 1)) {
            contacts->SetDisplayLabel(LexiconText(kCaptionFolders));
            HideField(contacts, 1);
            ApplyThreadFieldLabels(contacts);
        }
        if (TDataNode *addresses = DataNodeAt(this, 2)) {
            addresses->SetDisplayLabel(LexiconText(kCaptionAddresses));
            for (int i : {1, 3, 4}) HideField(addresses, i);
            TField *mail = FieldAt(addresses, 2);
            // The mail column takes the width of the name column, provided both fields exist.
            if (TField *name = FieldAt(addresses, 0); name && mail)
                mail->SetDisplayWidth(name->DisplayWidth());
            const QList<TFieldExt *> &exts = addresses->FieldExts();
            // The size is tested before the third extension is touched. An extension of another
            // class gives null and keeps its settings.
            if (auto *ext = exts.size() > 2 ? dynamic_cast<TStrExt *>(exts[2]) : nullptr) {
                ext->SetDataKind(sdkEMail);
                ext->Editor()->SetKind(fekSimple);
            }
            ApplyThreadFieldLabels(addresses);
        }
        Style()->DataTree()->SetRestorePos(true);
        SaveBusAt(this, book);
    }
    // Needed when the book already existed; after a fresh build the path is the same one SaveBusAt
    // has set.
    m_url->SetFullPath(book);
    ReloadNow(false);
}

void TDatabus::PrepareExamineBus()
{
    const QString xml = GetExamineXmlFile();
    // The XML file is written on every call, unlike the bus file, which is rebuilt only when it is
    // missing or older than the version below.
    CreateExamineFile(xml);
    const QString file = GetExamineFile();
    // The version this bus carries comes first; the program's version text stands in when it has
    // none.
    const QString version = m_url->Version().isEmpty() ? VersionText() : m_url->Version();
    if (!QFileInfo::exists(file) || IsOlderBusFile(file, version)) {
        // The log is built in a bus of its own. This bus only receives the path at the end, and
        // loading the file is left to the caller.
        std::unique_ptr<TDatabus> log = LoadDataFileBus(xml);
        const QString title = QStringLiteral("Examine");
        log->SetTitle(title);
        TDataNode *node = log->GetFirstDataNode();
        node->SetDisplayLabel(title);
        node->RefreshRule()->SetThis({});
        ApplyThreadFieldLabels(node);
        // The emptiness test has to come first, since last() must not be called on an empty list.
        if (!node->FieldExts().isEmpty()) FitPage(node->FieldExts().last());
        SaveBusAt(log.get(), file);
    }
    m_url->SetFullPath(file);
}

void TDatabus::UseTestFile()
{
    const QString path = GetInterim().NewTestTempFile(this);
    m_url->SetFullPath(path);
    // The test file gets the mail book's content under the temporary path that this bus now points
    // to.
    CreateMailBookFile(path);
}

void MakeTextHeap()
{
    const QString xml = GetTextHeapXmlFile();
    if (!QFileInfo::exists(xml)) CreateTextHeapFile(xml);
    const QString file = GetTextHeapFile();
    // An existing bus file is left alone without a version check, so changes to the settings below
    // show up only once the file has been removed.
    if (QFileInfo::exists(file)) return;
    std::unique_ptr<TDatabus> bus = LoadDataFileBus(xml);
    bus->Permission()->SetStandalone(false);
    const QString title = LexiconText(kCaptionTextTemplates);
    bus->SetTitle(title);
    TDataNode *node = bus->GetFirstDataNode();
    node->SetDisplayLabel(title);
    // The third extension gets the page-filling windows; with fewer than three this step is left
    // out.
    if (node->FieldExts().size() > 2) FitPage(node->FieldExts()[2]);
    ApplyThreadFieldLabels(node);
    SaveBusAt(bus.get(), file);
}

void MakeClassBrowserBus(const QString &path, const QString &title, const QString &className)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->SetTitle(title);
    // AddNode creates exactly the class it is given, which is why the casts here and below hold.
    // The class name becomes the node's label.
    auto *classes =
        static_cast<TClassNode *>(bus->AddNode(TClassNode::StaticClassInfo(), className, nullptr));
    // The class rows are opened before the object node that is to follow them is added.
    classes->Open();
    auto *objects = static_cast<TObjectNode *>(
        bus->AddNode(TObjectNode::StaticClassInfo(), LexiconText(kCaptionObjects), classes));
    // The object table exists once the node opened; then it follows the class rows.
    objects->Open();
    objects->SetMasterSource(classes);
    bus->Permission()->SetStandalone(false);
    bus->Style()->DataTree()->SetRestorePos(true);
    SaveBusAt(bus.get(), path);
}

void MakeFormatBus(const QString &path, const QString &title)
{
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->SetTitle(title);
    auto *node = static_cast<TFormatNode *>(bus->AddNode(
        TFormatNode::StaticClassInfo(), LexiconText(kCaptionFormatSpecifiers), nullptr));
    // The format node is opened before the bus is saved, so what opening sets up in it is there
    // when the file is written.
    node->Open();
    bus->Permission()->SetStandalone(false);
    bus->SetSimpleGridLayout();
    SaveBusAt(bus.get(), path);
}

bool ExamineBusFolder(const QString &folder)
{
    // An empty or blank folder counts as done and returns true without searching.
    if (folder.trimmed().isEmpty()) return true;
    return IterateFilesModal(folder, false, [](const QString &fileName, bool &cancelled) {
        // The cancel flag is passed through by reference, so examining one file can stop the whole
        // run.
        TDatabus::ExamineBusFile(fileName, cancelled);
    });
}
