#include "lumivane/designer/object_factories.h"

#include "lumivane/controls/collector.h"
#include "lumivane/controls/dual_list.h"
#include "lumivane/designer/distributor.h"
#include "lumivane/designer/field_list_dialog.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/report_wizard.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/data/proc_field.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/unclaimed_fields.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/script_gui/script_dialog.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/tasks/bus_file_tasks.h"
#include "lumivane/tasks/card_spy.h"
#include "lumivane/tasks/data_card.h"
#include "lumivane/tasks/guide_tasks.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/tasks/mail_tasks.h"
#include "lumivane/tasks/report_tasks.h"
#include "lumivane/tasks/run_tasks.h"
#include "lumivane/tasks/service_tasks.h"

#include <vector>
#include "lumivane/tasks/tasks.h"
#include "platform/db/fields.h"
#include "platform/gui/forms.h"
#include "platform/rtl/strings.h"

#include <QPointer>
#include <QToolButton>

namespace {

constexpr int kModalOk = 1;
constexpr int kMsgScriptPage = 50129;
constexpr int kMsgUpdaterPage = 50123;
constexpr int kMsgImporterPage = 50124;
constexpr int kMsgTaskPage = 50118;
constexpr int kMsgFormFieldsPage = 50109;
constexpr int kMsgTaskListPage = 50114;
constexpr int kMsgGuideItemsPage = 50221;
constexpr int kMsgFieldPage = 51004;
constexpr int kMsgDiagramItems = 51005;
constexpr int kLexCreateField = 374;
constexpr int kLexRecreateAs = 385;
constexpr int kLexAddUnclaimed = 373;
constexpr int kLexColumn = 189;

/// The type names of the field choices, "String" to "FMTBcdField", in field-type order.
// The fields drawn as pictures, offered after the library's types.
struct TDrawnChoice {
    const char *Name;
    TClass (*Class)();
};

const std::vector<TDrawnChoice> &DrawnFieldChoices()
{
    static const std::vector<TDrawnChoice> choices{
        {"Diagram", &TDiagramField::StaticClassInfo}, {"BarCode", &TBarCodeField::StaticClassInfo},
        {"Glyph", &TGlyphField::StaticClassInfo},     {"Percent", &TPercentField::StaticClassInfo},
        {"Gauge", &TGaugeField::StaticClassInfo},     {"Gantt", &TGanttField::StaticClassInfo},
    };
    return choices;
}

const char *const kChoiceTypeNames[] = {
    "String",    "SmallInt",   "Integer",    "Word",     "Boolean",    "Float",     "Currency",
    "BCD",       "Date",       "Time",       "DateTime", "Bytes",      "VarBytes",  "AutoInc",
    "Blob",      "Memo",       "Graphic",    "FmtMemo",  "ParadoxOle", "DBaseOle",  "TypedBinary",
    "Cursor",    "FixedChar",  "WideString", "Largeint", "ADT",        "Array",     "Reference",
    "DataSet",   "OraBlob",    "OraClob",    "Variant",  "Interface",  "IDispatch", "Guid",
    "TimeStamp", "FMTBcdField"};
static_assert(std::size(kChoiceTypeNames) == 37);

QString ClassDisplayName(TClass cls)
{
    const QString name = cls ? cls->ClassName.mid(1) : QString();
    return GetDictionary()->Translate(name.isEmpty() ? QStringLiteral("Unknown") : name);
}

TForm *ActiveOwner()
{
    return Screen().ActiveForm();
}

/// Frees a task made for a wizard unless the wizard was confirmed.
struct TNewTaskGuard {
    TProTask *&Task;
    bool IsNew;
    bool Kept = false;
    ~TNewTaskGuard()
    {
        if (IsNew && !Kept) {
            delete Task;
            Task = nullptr;
        }
    }
};

} // namespace

bool ScriptTaskWizard(void *, TFactoryData &data)
{
    const bool isNew = !data.Task;
    if (isNew) data.Task = NewFactoryTask(data.TaskClass, data.Bus);
    if (!data.Task) return false;
    TNewTaskGuard guard{data.Task, isNew};
    TForm *owner = ActiveOwner();
    auto *wizard = new TWizardDlg(owner);
    TWizardDlg *w = wizard;
    struct TFree {
        TWizardDlg *&w;
        ~TFree() { FreeFormSafely(w); }
    } free{w};
    wizard->SetCaption(TaskWizardCaption(data.Task->ClassType(), isNew));
    AddTaskPropsPage(wizard, data.Task, nullptr);
    auto *script = new TScriptDlg(wizard);
    script->SetTask(data.Task);
    wizard->AddPage(script, WizardMessageText(kMsgScriptPage), {},
                    [script] { script->StoreLines(); });
    if (wizard->ShowModalWizard() != kModalOk) return false;
    guard.Kept = true;
    if (data.Target) LinkToToolMenu(data.Target, data.Task);
    return true;
}

bool BusFileTaskWizard(void *, TFactoryData &data)
{
    const bool isNew = !data.Task;
    if (isNew) data.Task = NewFactoryTask(data.TaskClass, data.Bus);
    if (!data.Task) return false;
    TNewTaskGuard guard{data.Task, isNew};
    auto *wizard = new TWizardDlg(ActiveOwner());
    TWizardDlg *w = wizard;
    struct TFree {
        TWizardDlg *&w;
        ~TFree() { FreeFormSafely(w); }
    } free{w};
    wizard->SetCaption(TaskWizardCaption(data.Task->ClassType(), isNew));
    const bool importer = IsTaskOfClass(data.Task, "TZQMImporter");
    TPropDialog *own = CreatePropertyDialog(QString(), data.Task, wizard);
    own->PropForm()->Instant = true;
    own->HideCommit();
    AddPage(own->PropForm(), QStringLiteral("UpdaterImporter"));
    own->PropForm()->LoadAll();
    wizard->AddPropertyPage(own, WizardMessageText(importer ? kMsgImporterPage : kMsgUpdaterPage));
    TTaskAdapter *adapter = AddTaskActionPage(wizard, data.OfferRun && !data.RunOnly);
    if (!data.RunOnly) AddTaskPropsPage(wizard, data.Task, adapter);
    if (wizard->ShowModalWizard() != kModalOk) return false;
    guard.Kept = true;
    const TTAAction choice = adapter ? adapter->Action() : tskSave;
    const bool transient = data.RunOnly || choice == tskExec;
    const bool run = transient || choice == tskSaveExec;
    data.Task->SetTransient(transient);
    if (isNew && !transient && data.Target) LinkToToolMenu(data.Target, data.Task);
    if (run) {
        TProTask *task = data.Task;
        // A transient task may free itself when its run is over.
        if (transient) data.Task = nullptr;
        task->Execute(data.Target);
    }
    return true;
}

namespace {

/// Frees the wizard it holds when it goes.
struct TListWizard {
    TWizardDlg *Wizard = nullptr;
    ~TListWizard() { FreeFormSafely(Wizard); }
};

/// The links in a two-list page (chosen ones on the left, in order), its own buttons hidden;
/// the wizard's Do It makes the chosen list the links.
void AddLinksPage(TWizardDlg *wizard, TLinkCollection *links, int title)
{
    auto *page = new TDualListDlg(wizard);
    page->DoItButton()->hide();
    page->CancelButton()->hide();
    page->SetLinks(links);
    page->LoadLists();
    QPointer<TDualListDlg> guarded(page);
    wizard->AddDlgFormPage(page, WizardMessageText(title), [guarded] {
        if (guarded) guarded->Commit();
    });
}

/// The common page and one page of its own over the task, made by addPage; on OK a new task is
/// kept and linked into the target node's tool menu.
bool ListTaskWizard(TFactoryData &data, const std::function<void(TWizardDlg *)> &addPage)
{
    const bool isNew = !data.Task;
    if (isNew) data.Task = NewFactoryTask(data.TaskClass, data.Bus);
    if (!data.Task) return false;
    TNewTaskGuard guard{data.Task, isNew};
    TListWizard held{new TWizardDlg(ActiveOwner())};
    TWizardDlg *wizard = held.Wizard;
    wizard->SetCaption(TaskWizardCaption(data.Task->ClassType(), isNew));
    AddTaskPropsPage(wizard, data.Task, nullptr);
    addPage(wizard);
    if (wizard->ShowModalWizard() != kModalOk) return false;
    guard.Kept = true;
    if (data.Target) LinkToToolMenu(data.Target, data.Task);
    return true;
}

/// The task list wizard (wizards, task menus): the roll's items, chosen and ordered.
bool TaskListWizard(void *, TFactoryData &data)
{
    return ListTaskWizard(data, [&data](TWizardDlg *wizard) {
        if (auto *roll = dynamic_cast<TTaskRoll *>(data.Task))
            AddLinksPage(wizard, roll->Items(), kMsgTaskListPage);
    });
}

/// The edit guide wizard: the nodes the guide walks, chosen and ordered.
bool EditGuideWizard(void *, TFactoryData &data)
{
    return ListTaskWizard(data, [&data](TWizardDlg *wizard) {
        if (auto *guide = dynamic_cast<TEditGuide *>(data.Task))
            AddLinksPage(wizard, guide->Items(), kMsgGuideItemsPage);
    });
}

/// The field list wizard (fill-out forms): the fields of the target node the form shows.
bool FieldListWizard(void *, TFactoryData &data)
{
    return ListTaskWizard(data, [&data](TWizardDlg *wizard) {
        auto *form = dynamic_cast<THandbook *>(data.Task);
        TDataNode *node = data.Target ? data.Target->AsDataNode() : nullptr;
        if (!node && form) node = form->GetDataNode();
        // Without a data node there are no fields to choose.
        if (!form || !node) return;
        auto *page = new TFieldListDlg(wizard);
        page->HideDialogButtons();
        page->AllowEmpty = true;
        page->SetNode(node);
        page->SetBoundList(form->FieldList());
        page->LoadBoundList();
        QPointer<TFieldListDlg> guarded(page);
        wizard->AddDlgFormPage(page, WizardMessageText(kMsgFormFieldsPage), [guarded] {
            if (guarded) guarded->StoreList();
        });
    });
}

/// Starts a service again after its wizard; a failing start does not undo the edit.
void RestartService(TProTask *task)
{
    try {
        task->StartService();
    } catch (...) {
        // The service tells of its failure itself (OnAbend, its state).
    }
}

/// The service wizard (spies): an existing task's service is stopped and a copy of it is
/// edited (the common page and the spy page); on OK the task takes the copy's settings. A new
/// task (aimed at the bus's selected data node) is kept and started on OK only; an existing one
/// is started again after OK and cancel alike (start errors are ignored).
bool ServiceTaskWizard(void *, TFactoryData &data)
{
    TProTask *existing = data.Task;
    if (existing) existing->StopService();
    TProTask *copy = NewFactoryTask(existing ? existing->ClassType() : data.TaskClass, data.Bus);
    if (!copy) {
        if (existing) RestartService(existing);
        return false;
    }
    std::unique_ptr<TProTask> held(copy);
    bool ok = false;
    try {
        if (existing)
            copy->Assign(existing);
        else if (auto *spy = dynamic_cast<TSpyTask *>(copy); spy && data.Bus)
            spy->SetTargetNode(dynamic_cast<TDataNode *>(data.Bus->SelectedNode()));
        auto *wizard = new TWizardDlg(ActiveOwner());
        TWizardDlg *w = wizard;
        struct TFree {
            TWizardDlg *&w;
            ~TFree() { FreeFormSafely(w); }
        } free{w};
        wizard->SetCaption(TaskWizardCaption(copy->ClassType(), !existing));
        AddTaskPropsPage(wizard, copy, nullptr);
        TPropDialog *own = CreatePropertyDialog(QString(), copy, wizard);
        own->setObjectName(QStringLiteral("ServicePropsDlg"));
        own->PropForm()->Instant = true;
        own->HideCommit();
        AddPage(own->PropForm(), QStringLiteral("SpyTask"));
        own->PropForm()->LoadAll();
        wizard->AddPropertyPage(own, WizardMessageText(kMsgTaskPage));
        ok = wizard->ShowModalWizard() == kModalOk;
        if (ok && existing) existing->Assign(copy);
    } catch (...) {
        if (existing) RestartService(existing);
        throw;
    }
    if (existing) {
        RestartService(existing);
        return ok;
    }
    if (!ok) return false;
    data.Task = held.release();
    RestartService(data.Task);
    return true;
}

} // namespace

bool DataCardWizard(void *, TFactoryData &data)
{
    TDataCard::CheckEngine();
    const bool isNew = !data.Task;
    if (isNew) data.Task = NewFactoryTask(data.TaskClass, data.Bus);
    if (!data.Task) return false;
    TNewTaskGuard guard{data.Task, isNew};
    auto *wizard = new TWizardDlg(ActiveOwner());
    TWizardDlg *w = wizard;
    struct TFree {
        TWizardDlg *&w;
        ~TFree() { FreeFormSafely(w); }
    } free{w};
    wizard->SetCaption(TaskWizardCaption(data.Task->ClassType(), isNew));
    TPropDialog *own = CreatePropertyDialog(QString(), data.Task, wizard);
    // The wizard stores nothing itself: the page's rows reach the card as they change.
    own->PropForm()->Instant = true;
    own->HideCommit();
    DataCardPage(own->PropForm(), isNew);
    own->PropForm()->LoadAll();
    wizard->AddPropertyPage(own, WizardMessageText(kMsgTaskPage));
    TTaskAdapter *adapter = AddTaskActionPage(wizard, data.OfferRun && !data.RunOnly);
    if (!data.RunOnly) AddTaskPropsPage(wizard, data.Task, adapter);
    if (wizard->ShowModalWizard() != kModalOk) return false;
    guard.Kept = true;
    // An agile node stands for the node its current row lists.
    TProtoNode *node = data.Target;
    if (auto *agile = dynamic_cast<TAgileNode *>(node))
        if (TProtoNode *listed = agile->GetListedNode()) node = listed;
    const TTAAction choice = adapter ? adapter->Action() : tskSave;
    const bool transient = data.RunOnly || choice == tskExec;
    const bool run = transient || choice == tskSaveExec;
    data.Task->SetTransient(transient);
    if (isNew && !transient && node && !node->TaskEvent(nteOnDataCard))
        node->SetTaskEvent(nteOnDataCard, data.Task);
    if (run) {
        TProTask *task = data.Task;
        if (transient) data.Task = nullptr;
        task->Execute(node);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

QString TaskWizardCaption(TClass taskClass, bool isNew)
{
    return MakeEditCaption(ClassDisplayName(taskClass), isNew);
}

TProTask *NewFactoryTask(TClass taskClass, TDatabus *bus)
{
    return TProTask::CreateNew(taskClass, bus);
}

void LinkToToolMenu(TProtoNode *node, TProTask *task)
{
    if (!node || !task || task->IsHidden()) return;
    TNodeStyle *style = node->Style();
    if (!style || !node->CanSetup()) return;
    TTaskCollection *menu = style->ToolMenu();
    if (menu->IndexOfComponent(task) < 0) menu->AddComponent(task);
    if (TDatabus *bus = node->GetNodeBus()) bus->SetModified();
}

TTaskFactory::TTaskFactory() : m_distributor(std::make_unique<TDistributor>())
{
    for (TClass cls : {TTask::StaticClassInfo(), TMailSlot::StaticClassInfo(),
                       TTaskTimer::StaticClassInfo(), TErrorTrap::StaticClassInfo()})
        Register(cls, ScriptTaskWizard);
    for (TClass cls : {TSpyTask::StaticClassInfo(), TSerialSpy::StaticClassInfo(),
                       TBarcodeScanner::StaticClassInfo(), TCardSpy::StaticClassInfo()})
        Register(cls, ServiceTaskWizard);
    Register(TZQMImporter::StaticClassInfo(), BusFileTaskWizard);
    Register(TZQMUpdater::StaticClassInfo(), BusFileTaskWizard);
    Register(TDataCard::StaticClassInfo(), DataCardWizard);
    Register(TReporter::StaticClassInfo(), ReportWizard);
    Register(TWizard::StaticClassInfo(), TaskListWizard);
    Register(TTaskMenu::StaticClassInfo(), TaskListWizard);
    Register(TFillOutForm::StaticClassInfo(), FieldListWizard);
    Register(TEditGuide::StaticClassInfo(), EditGuideWizard);
    Register(TTableMail::StaticClassInfo(), TDistributor::TableMailHandler, m_distributor.get());
    Register(TWorkFlow::StaticClassInfo(), TDistributor::WorkFlowHandler, m_distributor.get());
    for (TClass cls : {TDragTask::StaticClassInfo(), TRunnable::StaticClassInfo(),
                       TNodeBrowser::StaticClassInfo()})
        Register(cls, DefaultWizard);
}

TTaskFactory::~TTaskFactory() = default;

void TTaskFactory::Register(TClass taskClass, TFactoryHandler handler, void *userData)
{
    if (!taskClass || IsRegistered(taskClass)) return;
    m_items.push_back({taskClass, std::move(handler), userData});
}

bool TTaskFactory::IsRegistered(TClass taskClass) const
{
    return Find(taskClass) != nullptr;
}

const TTaskFactory::TItem *TTaskFactory::Find(TClass taskClass) const
{
    for (const TItem &item : m_items)
        if (item.TaskClass == taskClass) return &item;
    return nullptr;
}

bool TTaskFactory::RunWizard(TFactoryData &data)
{
    if (const TItem *item = Find(data.TaskClass)) return item->Handler(item->UserData, data);
    return DefaultWizard(nullptr, data);
}

bool TTaskFactory::EditTask(TDatabus *bus, TProtoNode *target, TProTask *&task, TClass taskClass,
                            TProTask *existing)
{
    TFactoryData data;
    data.Bus = bus;
    data.Target = target;
    data.Task = existing;
    if (existing)
        data.TaskClass = IsTaskOfClass(existing, "TReporter") ? TProTask::StaticClassInfo()
                                                              : existing->ClassType();
    else
        data.TaskClass = taskClass;
    if (!RunWizard(data)) return false;
    task = data.Task;
    return true;
}

bool TTaskFactory::DefaultWizard(void *, TFactoryData &data)
{
    const bool isNew = !data.Task;
    if (isNew) data.Task = NewFactoryTask(data.TaskClass, data.Bus);
    if (!data.Task) return false;
    TNewTaskGuard guard{data.Task, isNew};
    if (!ShowPropertyDialog(ClassDisplayName(data.Task->ClassType()), data.Task, false, false,
                            ActiveOwner(), false, nullptr))
        return false;
    guard.Kept = true;
    if (data.Target) LinkToToolMenu(data.Target, data.Task);
    return true;
}

namespace {
std::unique_ptr<TTaskFactory> &TaskFactorySingleton()
{
    static std::unique_ptr<TTaskFactory> factory;
    return factory;
}
std::unique_ptr<TFieldFactory> &FieldFactorySingleton()
{
    static std::unique_ptr<TFieldFactory> factory;
    return factory;
}
} // namespace

TTaskFactory *GetTaskFactory()
{
    auto &factory = TaskFactorySingleton();
    if (!factory) factory = std::make_unique<TTaskFactory>();
    return factory.get();
}

void FreeTaskFactory()
{
    TaskFactorySingleton().reset();
}

// ---------------------------------------------------------------------------------------------

LV_PUBLISHED(TFieldAdapter, TComponent)
{
    c.Prop("Size", &Self::Size, &Self::SetSize).Default(0);
    c.Prop("Calculated", &Self::Calculated, &Self::SetCalculated).Default(true);
    c.Prop("FieldName", &Self::FieldName, &Self::SetFieldName);
    c.Prop("FieldType", &Self::FieldType, &Self::SetFieldType).As("THelperString");
    c.Method("GetFieldTypeItems", &Self::GetFieldTypeItems);
}

QStringList TFieldAdapter::FieldTypeItems()
{
    QStringList items{QStringLiteral("-")};
    for (const char *name : kChoiceTypeNames) items << QString::fromLatin1(name);
    items << QStringLiteral("Digest") << QStringLiteral("DbProc");
    for (const auto &drawn : DrawnFieldChoices()) items << QString::fromLatin1(drawn.Name);
    return items;
}

void TFieldAdapter::GetFieldTypeItems(TStrings *list)
{
    const QStringList items = FieldTypeItems();
    // The "-" entry is kept internally only.
    for (int i = 1; i < items.size(); ++i) list->Add(items.at(i));
}

TClass TFieldAdapter::FieldClassOf(const QString &type)
{
    if (type.isEmpty()) return nullptr;
    if (type.compare(QLatin1String("Digest"), Qt::CaseInsensitive) == 0)
        return TDigestField::StaticClassInfo();
    if (type.compare(QLatin1String("DbProc"), Qt::CaseInsensitive) == 0)
        return TDBProcField::StaticClassInfo();
    for (const auto &drawn : DrawnFieldChoices())
        if (type.compare(QLatin1String(drawn.Name), Qt::CaseInsensitive) == 0) return drawn.Class();
    for (int i = 0; i < int(std::size(kChoiceTypeNames)); ++i) {
        if (type.compare(QLatin1String(kChoiceTypeNames[i]), Qt::CaseInsensitive) != 0) continue;
        std::unique_ptr<TField> field(TField::CreateForType(TFieldType(ftString + i)));
        return field ? field->ClassType() : nullptr;
    }
    return nullptr;
}

TFieldFactory::TFieldFactory()
{
    Register(TDiagramField::StaticClassInfo(), [](void *, TFieldData &data) {
        auto *field = dynamic_cast<TDiagramField *>(data.Field);
        if (!field) return false;
        auto *wizard = new TWizardDlg(ActiveOwner());
        TWizardDlg *w = wizard;
        struct TFree {
            TWizardDlg *&w;
            ~TFree() { FreeFormSafely(w); }
        } free{w};
        QString caption = data.Caption;
        if (caption.isEmpty()) caption = MakeEditCaption(LexiconText(kLexColumn), data.IsNew);
        wizard->SetCaption(caption);
        TPropDialog *page = CreateFieldExtDialog(QString(), field, wizard);
        page->PropForm()->Instant = true;
        page->HideCommit();
        wizard->AddPropertyPage(page, WizardMessageText(kMsgFieldPage));
        auto *collector = new TCollector(wizard);
        collector->SetCollection(field->DataFields());
        wizard->AddPage(collector, WizardMessageText(kMsgDiagramItems));
        return wizard->ShowModalWizard() == kModalOk;
    });
    EditAdapter = [](const QString &caption, TFieldAdapter &adapter, bool recreate) {
        TPropDialog *dialog = CreatePropertyDialog(caption, &adapter, ActiveOwner());
        TPropDialog *d = dialog;
        struct TFree {
            TPropDialog *&d;
            ~TFree() { FreeFormSafely(d); }
        } free{d};
        TPropForm *form = dialog->PropForm();
        form->AddProperty(QStringLiteral("Size"), false, QString(), QStringLiteral("0..2147483647"),
                          0, recreate);
        form->AddProperty(QStringLiteral("Calculated"), false, QString(), QString(), 0, recreate);
        form->AddProperty(QStringLiteral("FieldName"), !recreate, QString(), QString(), 0,
                          recreate);
        form->AddProperty(QStringLiteral("FieldType"), true);
        form->LoadAll();
        return dialog->ShowModal() == kModalOk;
    };
}

TFieldFactory::~TFieldFactory() = default;

void TFieldFactory::Register(TClass fieldClass, TFieldHandler handler, void *userData)
{
    for (const TItem &item : m_items)
        if (item.FieldClass == fieldClass) return;
    m_items.push_back({fieldClass, std::move(handler), userData});
}

bool TFieldFactory::EditField(TFieldData &data)
{
    if (!data.Field && data.Ext) data.Field = data.Ext->Field();
    if (!data.Field) return false;
    for (const TItem &item : m_items)
        if (item.FieldClass == data.Field->ClassType()) return item.Handler(item.UserData, data);
    return EditFieldExt(data.Field->DisplayLabel(), data.Field, false);
}

TFieldExt *TFieldFactory::AddFieldOf(TDataNode *node, const TFieldAdapter &adapter)
{
    TClass cls = TFieldAdapter::FieldClassOf(adapter.FieldType());
    if (!node || !cls) return nullptr;
    TFieldExt *ext =
        node->AddNewField(cls, adapter.FieldName(), adapter.Size(), adapter.Calculated());
    if (TDatabus *bus = node->GetNodeBus(); bus && ext) bus->SetModified();
    return ext;
}

bool TFieldFactory::CreateField(TFieldData &data)
{
    if (!data.Node) return false;
    TFieldAdapter adapter;
    if (!EditAdapter(LexiconText(kLexCreateField), adapter, false)) return false;
    data.Ext = AddFieldOf(data.Node, adapter);
    data.Field = data.Ext ? data.Ext->Field() : nullptr;
    return data.Ext != nullptr;
}

bool TFieldFactory::RecreateAs(TFieldData &data)
{
    if (!data.Node || !data.Ext || !data.Ext->Field()) return false;
    TField *field = data.Ext->Field();
    TFieldAdapter adapter;
    adapter.SetSize(field->Size());
    adapter.SetFieldName(field->FieldName());
    adapter.SetCalculated(field->FieldKind() != fkData);
    if (!EditAdapter(LexiconText(kLexRecreateAs), adapter, true)) return false;
    TClass cls = TFieldAdapter::FieldClassOf(adapter.FieldType());
    if (!cls) return false;
    TFieldExt *ext = data.Node->ReplaceFieldClass(data.Ext, cls, false);
    if (!ext) return false;
    data.Ext = ext;
    data.Field = ext->Field();
    if (TDatabus *bus = data.Node->GetNodeBus()) bus->SetModified();
    return true;
}

bool TFieldFactory::AddUnclaimedFields(TDataNode *node)
{
    if (!node) return false;
    TUnclaimedFields fields(node);
    const QString caption =
        node->DisplayLabel() + QStringLiteral(" - ") + LexiconText(kLexAddUnclaimed);
    if (!ExecuteDualListDlg(caption, &fields) || fields.AddToNode() == 0) return false;
    if (TDatabus *bus = node->GetNodeBus()) bus->SetModified();
    return true;
}

TFieldFactory *GetFieldFactory()
{
    auto &factory = FieldFactorySingleton();
    if (!factory) factory = std::make_unique<TFieldFactory>();
    return factory.get();
}

void FreeFieldFactory()
{
    FieldFactorySingleton().reset();
}

bool IsCustomField(const TField *field)
{
    return dynamic_cast<const TNumCalcField *>(field) ||
           dynamic_cast<const TDataNodeField *>(field) ||
           dynamic_cast<const TFieldListField *>(field) ||
           dynamic_cast<const TMultiField *>(field) || dynamic_cast<const TComputedField *>(field);
}
