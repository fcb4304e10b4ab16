/*
 * Carries out tasks that answer a user's own action: dragging between nodes, starting an outside
 * program, and picking one task from a list. Fields are kept by name in the members and turned
 * into display labels only when the property is read, so hidden stream entries carry the names.
 * The program task works out its file and arguments afresh at each run and passes them to one
 * reused shell object, whose start callback chains the follow-up task. The menu task collects
 * candidates from rows or from its linked items, filters them, asks when more than one is left and
 * chains the chosen one.
 */
#include "lumivane/tasks/run_tasks.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/integration/my_shell.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/drag_service.h"
#include "lumivane/model/settings/link_collections.h"
#include "platform/classes/filer.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"

#include <QDir>
#include <QFileInfo>

namespace {

constexpr int kMsgNoProgram = 50055;

void Beep()
{
    if (auto &beep = DialogServices().Beep) beep();
}

/// Defines a hidden streamed string.
void DefineString(TFiler *filer, const char *name, QString &value)
{
    // The last argument keeps an empty string out of the stream. Both lambdas hold value by
    // reference, so callers pass members that outlive the filer's work.
    filer->DefineProperty(
        QLatin1String(name), [&value](TReader *reader) { value = reader->ReadString(); },
        [&value](TWriter *writer) { writer->WriteString(value); }, !value.isEmpty());
}

/// The display label of a field of data set, or name when it has none of that name.
QString LabelOf(TDataSet *dataSet, const QString &name)
{
    // Without a data set, a name or a matching field the stored name itself is shown, so an
    // unresolved setting stays visible.
    TField *field = dataSet && !name.isEmpty() ? dataSet->FindField(name) : nullptr;
    return field ? field->DisplayLabel() : name;
}

/// The field name a display label (or a field name) stands for in data set.
QString NameOf(TDataSet *dataSet, const QString &text)
{
    if (!dataSet || text.isEmpty()) return text;
    // The first field with that label wins. With a field PRC labelled Price, both Price and PRC
    // give PRC: the first by its label, the second because unmatched text is returned unchanged.
    for (int i = 0; i < dataSet->FieldCount(); ++i)
        if (dataSet->Fields()[i]->DisplayLabel() == text) return dataSet->Fields()[i]->FieldName();
    return text;
}

/// The task is item of a task menu (or roll) in slot.
bool HoldsTask(TProTask *slot, const TProTask *task)
{
    if (!slot) return false;
    if (slot == task) return true;
    // A task menu passes this cast too, since it derives from the roll.
    auto *roll = dynamic_cast<TTaskRoll *>(slot);
    return roll && roll->Items()->HasComponent(task);
}

} // namespace

LV_DEFINE_ENUM(TParamCatRule, pcrParamAfter, pcrParamBefore);

// ---- Drag task ----------------------------------------------------------------------------------

LV_PUBLISHED(TDragTask, TProTask)
{
    // The default repeats the member's initial value in the header, so the two have to change
    // together.
    c.Prop("Method", &Self::Method, &Self::SetMethod).Default(dtmMove);
}

TDragTask::TDragTask(TComponent *owner) : TProTask(owner)
{
    SetOptions(TProTaskOptions{toHidden});
}

void TDragTask::SetTitle(const QString &value)
{
    if (value.isEmpty()) return;
    // The title is stored without telling the bus: a drag task shows in no menu or bar.
    const bool was = Assigning;
    Assigning = true;
    TProTask::SetTitle(value);
    // The earlier value is put back rather than false, so a call made in the middle of an
    // assignment does not end that state.
    Assigning = was;
}

TDataNode *TDragTask::SourceNode() const
{
    // A missing bus, a missing drag service and a dragged object that is no data node all end in
    // null, so callers need one test only.
    TDragService *drag = Bus() ? Bus()->DragService() : nullptr;
    return drag ? dynamic_cast<TDataNode *>(drag->DraggedObject()) : nullptr;
}

TDataNode *TDragTask::TargetNode() const
{
    TDragService *drag = Bus() ? Bus()->DragService() : nullptr;
    return drag ? dynamic_cast<TDataNode *>(drag->DropNode()) : nullptr;
}

TDataNode *TDragTask::OwnerNodeOf(bool drop) const
{
    if (!Bus()) return nullptr;
    // The first match in the bus's node order is returned, even when several nodes link this task.
    for (TProtoNode *node : Bus()->Nodes())
        if (TDataNode *data = node->AsDataNode())
            if (HoldsTask(data->DataTask(drop ? dteOnDrop : dteOnDrag), this)) return data;
    return nullptr;
}

void TDragTask::Perform()
{
    if (m_method == dtmUDF) TProTask::Perform();
}

// ---- Runnable -----------------------------------------------------------------------------------

LV_PUBLISHED(TRunnable, TURLTask)
{
    c.Prop("Parameters", &Self::Parameters, &Self::SetParameters);
    c.Prop("Directory", &Self::Directory, &Self::SetDirectory).As("TFolderName");
    // The two field properties show labels, which depend on the data set at hand, so they are not
    // streamed; DefineProperties writes the plain field names instead.
    c.Prop("FileField", &Self::FileField, &Self::SetFileField).As("TFieldName").Stored(false);
    c.Prop("ParamField", &Self::ParamField, &Self::SetParamField).As("TFieldName").Stored(false);
    c.Prop("ParamCatRule", &Self::ParamCatRule, &Self::SetParamCatRule).Default(pcrParamAfter);
    c.Prop("WaitForProgram", &Self::WaitForProgram, &Self::SetWaitForProgram).Default(false);
    c.Prop("OnActivate", &Self::OnActivate, &Self::SetOnActivate);
}

TRunnable::TRunnable(TComponent *owner) : TURLTask(owner) {}

TRunnable::~TRunnable() = default;

void TRunnable::SetOnActivate(TProTask *value)
{
    if (m_onActivate == value) return;
    // A link to the task itself takes no free notification. The removal makes the same test as the
    // request below, which keeps the two calls paired.
    if (m_onActivate && m_onActivate != this) m_onActivate->RemoveFreeNotification(this);
    m_onActivate = value;
    if (value && value != this) value->FreeNotification(this);
}

void TRunnable::UnlinkTask(TComponent *task)
{
    TURLTask::UnlinkTask(task);
    // The shell's start callback reads this pointer, so it has to be null once the linked task is
    // gone.
    if (m_onActivate && static_cast<TComponent *>(m_onActivate) == task) m_onActivate = nullptr;
}

void TRunnable::GetTasks(QList<IProTask *> &tasks)
{
    // This ends a circle of follow-up tasks, such as A activating B and B activating A: a task
    // already listed returns before it follows its link.
    if (tasks.contains(this)) return;
    TURLTask::GetTasks(tasks);
    if (m_onActivate) m_onActivate->GetTasks(tasks);
}

void TRunnable::DefineProperties(TFiler *filer)
{
    TURLTask::DefineProperties(filer);
    // Stored files hold these short tags, and renaming one would lose the field name when such a
    // file is loaded.
    DefineString(filer, "FFN", m_fileField);
    DefineString(filer, "PFN", m_paramField);
}

QString TRunnable::FieldLabelOf(const QString &name) const
{
    return LabelOf(GetDataSet(), name);
}

QString TRunnable::FieldNameOf(const QString &text) const
{
    return NameOf(GetDataSet(), text);
}

QString TRunnable::FieldText(const QString &name) const
{
    if (name.isEmpty()) return QString();
    TField *field = FindField(name);
    return field ? field->Text() : QString();
}

QString TRunnable::ProgramFile() const
{
    // A field of blanks only counts as empty after trimming, so the URL takes over for that row.
    QString file = FieldText(m_fileField).trimmed();
    if (file.isEmpty()) file = URL().trimmed();
    if (file.isEmpty()) return QString();
    QString absolute = AbsoluteURL(file);
    // A relative name is taken from beside the bus file.
    if (QFileInfo(absolute).isRelative() && Bus()) {
        const QString folder = Bus()->URL()->GetBusFolder();
        if (!folder.isEmpty()) {
            const QString beside = QDir(folder).absoluteFilePath(absolute);
            // With the folder /srv/bus, the name bin/tool becomes /srv/bus/bin/tool whether or not
            // that file exists, while a bare tool becomes /srv/bus/tool only if it does.
            if (QFileInfo::exists(beside) || absolute.contains(QLatin1Char('/'))) return beside;
        }
    }
    // A bare program name that is no file beside the bus is looked up along the PATH.
    return absolute;
}

// One pass joins adjoining pieces, quoted or not, into a word until a blank outside quotes closes
// it. The text -o "my file" a'b'c gives three words: -o, my file and abc.
QStringList TRunnable::SplitShellWords(const QString &text)
{
    QStringList words;
    QString word;
    // Kept apart from word because a pair of quotes with nothing between them is still an
    // argument: word is empty then, yet it must be added.
    bool inWord = false;
    const int n = int(text.size());
    for (int i = 0; i < n; ++i) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\'')) {
            const int end = int(text.indexOf(QLatin1Char('\''), i + 1));
            if (end < 0) throw Exception(QStringLiteral("Unclosed quote in \"%1\"").arg(text));
            word += text.mid(i + 1, end - i - 1);
            inWord = true;
            // The loop's own increment then steps past the closing quote.
            i = end;
        } else if (ch == QLatin1Char('"')) {
            int j = i + 1;
            for (; j < n && text.at(j) != QLatin1Char('"'); ++j) {
                const QChar c = text.at(j);
                // Only these four characters lose their backslash here; before any other character
                // it stays, so "a\b" keeps all three characters.
                if (c == QLatin1Char('\\') && j + 1 < n &&
                    QStringLiteral("\\\"$`").contains(text.at(j + 1))) {
                    word += text.at(++j);
                } else {
                    word += c;
                }
            }
            if (j >= n) throw Exception(QStringLiteral("Unclosed quote in \"%1\"").arg(text));
            inWord = true;
            i = j;
        } else if (ch == QLatin1Char('\\')) {
            if (i + 1 < n) {
                // A backslash before a line end joins the lines.
                if (text.at(i + 1) != QLatin1Char('\n')) word += text.at(i + 1);
                ++i;
            }
            inWord = true;
        } else if (ch == QLatin1Char(' ') || ch == QLatin1Char('\t') || ch == QLatin1Char('\n') ||
                   ch == QLatin1Char('\r')) {
            // Only the first blank of a run adds a word, since the flag is false for the rest.
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else {
            word += ch;
            inWord = true;
        }
    }
    // The last word has no blank after it to close it.
    if (inWord) words << word;
    return words;
}

QStringList TRunnable::ProgramArguments() const
{
    QStringList arguments = SplitShellWords(m_parameters);
    if (m_paramField.isEmpty() || !FindField(m_paramField)) return arguments;
    // The text goes in whole, without splitting. With the parameters -v -o and the field text my
    // file, the program gets -v, -o, my file, or my file first under pcrParamBefore. A field that
    // is found but has no text still adds an empty argument.
    const QString text = FieldText(m_paramField);
    if (m_paramCatRule == pcrParamBefore)
        arguments.prepend(text);
    else
        arguments.append(text);
    return arguments;
}

TMyShell *TRunnable::Shell()
{
    if (!m_shell) {
        m_shell = std::make_unique<TMyShell>();
        // The callback looks up the follow-up task when the program starts, so a later change of
        // OnActivate needs no new shell. Capturing this is sound because the task owns the shell.
        m_shell->OnStarted = [this](TMyShell *) {
            if (!m_onActivate) return;
            Variant ignored;
            RunChained(m_onActivate, nullptr, ignored);
        };
    }
    return m_shell.get();
}

QString TRunnable::GetIconFile() const
{
    // The icon follows the current row when the file field names the program.
    const QString file = ProgramFile();
    return file.isEmpty() ? TURLTask::GetIconFile() : file;
}

void TRunnable::Perform()
{
    // The inherited step comes first, so changes it makes to the row or the properties already
    // count for this start.
    TURLTask::Perform();
    const QString program = ProgramFile();
    // Without a program nothing starts: the shell object would take the first argument for
    // the document to open.
    if (program.isEmpty())
        GetPrompter()->Fail({kMsgNoProgram}, QStringLiteral("%1 [%2]").arg(GetTitle(), Name()));
    // Splitting throws on an open quote; doing it here leaves the shell object untouched in that
    // case.
    const QStringList arguments = ProgramArguments();
    TMyShell *shell = Shell();
    // The shell object is kept between runs, so the settings of the last start have to go first.
    shell->Clear();
    shell->SetFileName(program);
    shell->SetArguments(arguments);
    shell->SetDirectory(m_directory.isEmpty() ? QString() : AbsoluteURL(m_directory));
    shell->SetWait(m_waitForProgram);
    shell->Execute(QStringLiteral("open"));
}

// ---- Task menu ----------------------------------------------------------------------------------

LV_PUBLISHED(TTaskMenu, TTaskRoll)
{
    c.Prop("ItemNode", &Self::ItemNode, &Self::SetItemNode);
    c.Prop("ItemField", &Self::ItemField, &Self::SetItemField).As("TFieldName").Stored(false);
}

TTaskMenu::TTaskMenu(TComponent *owner)
    : TTaskRoll(owner), m_recordItems(std::make_unique<TTaskCollection>(this))
{}

TTaskMenu::~TTaskMenu() = default;

void TTaskMenu::SetItemNode(TDataNode *value)
{
    if (m_itemNode == value) return;
    if (m_itemNode) m_itemNode->RemoveFreeNotification(this);
    m_itemNode = value;
    if (value) value->FreeNotification(this);
    // The field name belonged to the former node. During loading it is kept, because clearing
    // could wipe a name just read from the stream.
    if (!InState(csLoading)) m_itemField.clear();
}

QString TTaskMenu::ItemField() const
{
    return LabelOf(m_itemNode ? m_itemNode->DataSet() : nullptr, m_itemField);
}

void TTaskMenu::SetItemField(const QString &value)
{
    m_itemField = NameOf(m_itemNode ? m_itemNode->DataSet() : nullptr, value);
}

void TTaskMenu::Notification(TComponent *component, TOperation operation)
{
    TTaskRoll::Notification(component, operation);
    // The field name stays behind; the methods that use it test the node first.
    if (operation == opRemove && component == static_cast<TComponent *>(m_itemNode))
        m_itemNode = nullptr;
}

void TTaskMenu::DefineProperties(TFiler *filer)
{
    TTaskRoll::DefineProperties(filer);
    DefineString(filer, "IFN", m_itemField);
}

void TTaskMenu::MakeRecordItems()
{
    // Emptied before the checks, so each early return leaves no record items and OfferedTasks
    // falls back to the linked ones.
    m_recordItems->Clear();
    if (!m_itemNode || m_itemField.isEmpty() || !Bus()) return;
    m_itemNode->Open();
    TDataSet *dataSet = m_itemNode->DataSet();
    if (!dataSet || !dataSet->Active()) return;
    TField *field = dataSet->FindField(m_itemField);
    if (!field) return;
    // The walk moves the current row of a data set that others may show. The bookmark brings the
    // row back, and disabled controls keep displays from following each step.
    const QByteArray here = dataSet->GetBookmark();
    dataSet->DisableControls();
    for (dataSet->First(); !dataSet->Eof(); dataSet->Next()) {
        const QString name = field->AsString().trimmed();
        // A row that names no task of the bus adds nothing.
        if (TProTask *task = name.isEmpty() ? nullptr : Bus()->FindTaskByName(name);
            task && task != this)
            m_recordItems->AddComponent(task);
    }
    // The row is restored before the controls are enabled, so that displays wake up on the row
    // they showed before.
    if (!here.isEmpty()) dataSet->GotoBookmark(here);
    dataSet->EnableControls();
}

QList<TProTask *> TTaskMenu::OfferedTasks()
{
    TTaskCollection *source = Items();
    // The fallback to the linked items is decided before the filter below: if the rows name tasks
    // but none can execute, the result is empty.
    if (m_itemNode && !m_itemField.isEmpty()) {
        MakeRecordItems();
        if (m_recordItems->Count() > 0) {
            // The rows may have changed: the choice remembered means nothing in the new list.
            m_lastChoice = -1;
            source = m_recordItems.get();
        }
    }
    QList<TProTask *> tasks;
    for (int i = 0; i < source->Count(); ++i) {
        auto *task = dynamic_cast<TProTask *>(source->GetComponent(i));
        // The menu leaves itself out so that it cannot chain into itself directly. Rows naming A,
        // B and A offer just A and B.
        if (task && task != this && !tasks.contains(task) && task->CanExecute()) tasks << task;
    }
    return tasks;
}

void TTaskMenu::Perform()
{
    TTaskRoll::Perform();
    if (!Bus()) return;
    const QList<TProTask *> tasks = OfferedTasks();
    if (tasks.isEmpty()) {
        Beep();
        return;
    }
    int index = 0;
    // A single task runs without a question.
    if (tasks.size() > 1) {
        TStringList list;
        for (TProTask *task : tasks) list.AddObject(task->GetMenuCaption(), task);
        // The remembered position is used only while it fits: after choice 3, a list of two tasks
        // starts at 0 again.
        index = m_lastChoice >= 0 && m_lastChoice < tasks.size() ? m_lastChoice : 0;
        // Cancelling returns before the choice is stored, so the earlier one stays remembered.
        if (!Bus()->ListDialog(GetTitle(), list, index) || index >= tasks.size()) {
            Beep();
            return;
        }
    }
    m_lastChoice = index;
    Variant ignored;
    RunChained(tasks.at(index), nullptr, ignored);
}

TProTask *GatherTasks(TProTask *current, TProTask *task, const QString &title)
{
    // An empty event or the same task gives task, and a null task leaves current as it is.
    if (!current || current == task || !task) return task ? task : current;
    // An existing menu is extended in place. A plain task roll is no menu and gets wrapped in a
    // new one like any other task.
    if (auto *menu = dynamic_cast<TTaskMenu *>(current)) {
        menu->AddTask(task);
        return menu;
    }
    auto *menu = static_cast<TTaskMenu *>(
        TProTask::CreateNew(TTaskMenu::StaticClassInfo(), current->Owner()));
    if (!title.isEmpty()) menu->SetUniqueTitle(title);
    // The order matters to the user: the task that was there first is listed first.
    menu->AddTask(current);
    menu->AddTask(task);
    return menu;
}

void RegisterRunTaskClasses()
{
    RegisterClasses(
        {TDragTask::StaticClassInfo(), TRunnable::StaticClassInfo(), TTaskMenu::StaticClassInfo()});
}
