// Record labels, head bar texts and captions of a data node, the names of its table, and the
// view settings that apply to its current state.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/idle_meter.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/data/proc_field.h"
#include "lumivane/model/data/sql_codec.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/dbtables.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"

#include <QStringList>
#include <cstdlib>

namespace {

// Builds the texts that stand for a record, works out the names of the table and its database, and
// picks the view settings for the node's state. A display format is split at "+" into fields and
// literal texts; the parsed list is kept with the format it came from, holds plain field pointers
// and is dropped by ForgetLabels. Where a format or a field gives nothing, captions fall back step
// by step to the node's own label. Path, qualified name and profile key all derive from
// GetTableName and GetDatabaseName, so a change in those two reaches them all.
constexpr int kCaptionInformation = 119;
constexpr int kMsgEditing = 50158;
constexpr int kMsgInserting = 50159;

bool IsPathSeparator(QChar c)
{
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
}

// The result is -1 without a separator. FolderOf reads that as no folder, and FileOf adds 1 to
// reach position 0 and so returns the whole name.
qsizetype LastSeparator(const QString &path)
{
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

// The separator itself is left out: data/orders.db gives data, and orders.db gives an empty text.
QString FolderOf(const QString &path)
{
    const qsizetype at = LastSeparator(path);
    return at < 0 ? QString() : path.left(at);
}

QString FileOf(const QString &path)
{
    return path.mid(LastSeparator(path) + 1);
}

/// The extension with its dot, empty when the file name has none.
QString ExtensionOf(const QString &path)
{
    // The dot is sought in the file name alone, so the folder in v1.2/orders does not lend it an
    // extension.
    const QString file = FileOf(path);
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : file.mid(dot);
}

/// The catalogue text of a message without arguments (the missing-number text when absent).
QString MessageWord(int number)
{
    const QString text = GetPrompter()->CatalogueText(QString::number(number));
    return text.isEmpty() ? GetPrompter()->FormatMessage({number}) : text;
}

/// The data node that owns a data set (a look-up field's source), or null.
TDataNode *NodeOfDataSet(TDataSet *dataSet)
{
    // Works through ownership: a data set whose owner is not a data node gives null.
    return dataSet ? dynamic_cast<TDataNode *>(dataSet->Owner()) : nullptr;
}

void AddOnce(TStrings &list, const QString &name)
{
    if (!name.isEmpty() && list.IndexOf(name) < 0) list.Add(name);
}

} // namespace

// ---- display formats ---------------------------------------------------------------------------

bool TDataNode::IsFieldItem(const QString &item) const
{
    // A format item counts as a field when the data set knows its name; without a data set every
    // item counts as literal text.
    return !item.isEmpty() && m_dataSet && m_dataSet->FindField(item);
}

bool TDataNode::HasField(const QString &name) const
{
    return IsFieldItem(name);
}

// Returns false and leaves the format untouched when the name is not in it. Names are compared
// without regard to case, and only the first match is removed.
bool TDataNode::RemoveFromDisplayFormat(const QString &name, QString &format) const
{
    QStringList items = format.split(QLatin1Char('+'));
    qsizetype at = -1;
    for (qsizetype i = 0; i < items.size() && at < 0; ++i)
        if (items[i].compare(name, Qt::CaseInsensitive) == 0) at = i;
    if (name.isEmpty() || at < 0) return false;
    items.removeAt(at);
    // The literal before the field goes with it: "Name+, +City" without City leaves "Name". For
    // the first item it is the literal after it, which has moved to position 0: without Name the
    // same format leaves "City".
    const qsizetype before = at > 0 ? at - 1 : 0;
    if (before < items.size() && !IsFieldItem(items[before])) items.removeAt(before);
    format = items.join(QLatin1Char('+'));
    return true;
}

// Returns the first field of the format, or null if it names none. An empty format leaves items
// null, which ComposeLabel answers with the record caption. A "+" cannot be part of a literal,
// since it always separates.
TField *TDataNode::ParseDisplayFormat(const QString &format,
                                      std::unique_ptr<TLabelItems> &items) const
{
    items.reset();
    if (format.isEmpty()) return nullptr;
    items = std::make_unique<TLabelItems>();
    TField *first = nullptr;
    for (const QString &text : format.split(QLatin1Char('+'))) {
        TField *field = m_dataSet && !text.isEmpty() ? m_dataSet->FindField(text) : nullptr;
        // What is not a field is kept as literal text, so a misspelt field name shows up in the
        // label as it was typed.
        if (field && !first) first = field;
        items->append({text, field});
    }
    return first;
}

QString TDataNode::ComposeLabel(const TLabelItems *items, bool lineBreaks)
{
    if (!items) return GetRecordCaption();
    QString text;
    for (const TLabelItem &item : *items) {
        if (item.Field) {
            // A BLOB takes its text from its field extension, if it has one; other fields give
            // their own display text.
            TFieldExt *ext = item.Field->IsBlob() ? FindFieldExt(item.Field) : nullptr;
            text += ext ? ext->GetDisplayText() : item.Field->DisplayText();
        } else if (lineBreaks) {
            // In a head bar the mark <\n> in a literal becomes a line break; a record label shows
            // it as written.
            text += QString(item.Text).replace(QLatin1String("<\\n>"), QLatin1String("\r\n"));
        } else {
            text += item.Text;
        }
    }
    return text;
}

// The parsed lists and the label field point at fields without owning them, so they must be
// dropped before those fields go away. The formats are cleared too, so that the next label is
// parsed afresh.
void TDataNode::ForgetLabels()
{
    m_labelItems.reset();
    m_headBarItems.reset();
    m_labelFormat.clear();
    m_headBarFormat.clear();
    m_labelField = nullptr;
}

QString TDataNode::GetRecordLabel()
{
    // Without an active data set there is no record, so the node's own label stands in.
    if (!m_dataSet || !m_dataSet->Active()) return DisplayLabel();
    const QString format = m_data->DisplayFormat();
    if (format.isEmpty()) return GetRecordCaption();
    // The list holds on to the format it was made from: a format changed while open is parsed
    // again rather than shown stale.
    if (!m_labelItems || m_labelFormat != format) {
        ParseDisplayFormat(format, m_labelItems);
        m_labelFormat = format;
    }
    return ComposeLabel(m_labelItems.get(), false);
}

QString TDataNode::GetHeadBarText()
{
    QString text;
    if (IsOpen() && m_dataSet && m_dataSet->Active()) {
        const QString format = Style()->HeadBar()->DisplayFormat();
        if (!format.isEmpty()) {
            // Parsed again only when the format differs from the one the list was made from, as in
            // GetRecordLabel.
            if (!m_headBarItems || m_headBarFormat != format) {
                ParseDisplayFormat(format, m_headBarItems);
                m_headBarFormat = format;
            }
            text = ComposeLabel(m_headBarItems.get(), true);
        } else {
            text = GetRecordLabel();
        }
    } else {
        text = DisplayLabel();
    }
    if (TProTask *task = TaskEvent(nteOnHeadBarText)) {
        // The task gets the finished text and its answer replaces it; a null or empty answer
        // leaves the head bar blank instead of keeping the text.
        task->SetParamValue(0, Variant(text));
        const Variant answer = TaskResult(task);
        text = answer.IsNull() || answer.IsEmpty() ? QString() : answer.AsString();
    }
    return text;
}

TFieldExt *TDataNode::GetLabelField()
{
    // The list is searched for the pointer before it is followed, so an extension that has left
    // the list is not touched.
    if (m_labelField && m_fieldExts.contains(m_labelField) && m_labelField->Field())
        return m_labelField;
    m_labelField = nullptr;
    if (!m_dataSet || m_dataSet->FieldCount() == 0) return nullptr;
    std::unique_ptr<TLabelItems> items;
    // The choice runs from the first field of the display format, through the first display field,
    // to field 0. Only the returned field matters here; the parsed items are thrown away.
    TField *field = ParseDisplayFormat(m_data->DisplayFormat(), items);
    if (!field) field = FindFirstDisplayField(m_dataSet, true);
    if (!field) field = m_dataSet->Fields()[0];
    m_labelField = FindFieldExt(field);
    return m_labelField;
}

QString TDataNode::GetLabelFieldName()
{
    TFieldExt *ext = GetLabelField();
    return ext && ext->Field() ? ext->Field()->FieldName() : QString();
}

QString TDataNode::GetRecordCaption()
{
    if (!IsOpen() || !m_dataSet || !m_dataSet->Active()) return QString();
    QString caption;
    if (TFieldExt *ext = GetLabelField()) caption = ext->GetDisplayText();
    if (caption.isEmpty()) {
        if (TField *field = FindFirstDisplayField(m_dataSet, true)) {
            caption = field->DisplayText();
            if (caption.isEmpty()) caption = EncloseInBrackets(field->DisplayLabel());
        }
    }
    if (caption.isEmpty()) caption = EncloseInBrackets(DisplayLabel());
    return caption;
}

// Prefers the text of the current field over the record label. AddMark uses this as the label of a
// new mark.
QString TDataNode::GetCurrentCaption()
{
    if (TFieldExt *current = NodeCurrentFieldHook ? NodeCurrentFieldHook(this) : nullptr) {
        const QString text = current->GetDisplayText();
        if (!text.isEmpty()) return text;
    }
    return GetRecordLabel();
}

QString TDataNode::FormatStateCaption(const QString &format)
{
    QString word;
    switch (GetDataState()) {
        case dsBrowse:
            word = LexiconText(kCaptionInformation);
            break;
        case dsEdit:
            word = MessageWord(kMsgEditing);
            break;
        case dsInsert:
            word = MessageWord(kMsgInserting);
            break;
        // Other states have no word, so a second "%s" is simply removed.
        default:
            break;
    }
    QString text = format.isEmpty() ? QStringLiteral("%s - %s") : format;
    // The two "%s" are filled in order; the label cannot be taken for a specifier of the word.
    const qsizetype first = text.indexOf(QLatin1String("%s"));
    if (first >= 0) {
        text.replace(first, 2, DisplayLabel());
        // The search goes on behind the inserted label. With label 5%s and format "%s - %s", the
        // "%s" inside the label stays and the last one takes the word.
        const qsizetype second = text.indexOf(QLatin1String("%s"), first + DisplayLabel().size());
        if (second >= 0) text.replace(second, 2, word);
    }
    return text;
}

// Not a plain getter: a set name that the data set does not know is cleared in the style, and the
// label field is used instead.
QString TDataNode::GetRosterField()
{
    TRosterSetup *roster = Style()->Roster();
    if (!roster->Field().isEmpty()) {
        if (HasField(roster->Field())) return roster->Field();
        roster->SetField(QString());
    }
    return GetLabelFieldName();
}

QString TDataNode::GetRosterImageField()
{
    TRosterSetup *roster = Style()->Roster();
    if (!roster->ImageField().isEmpty()) {
        if (HasField(roster->ImageField())) return roster->ImageField();
        roster->SetImageField(QString());
    }
    // With no usable image field set, the first graphic field serves; the result is empty if there
    // is none.
    TField *graphic = FirstGraphicField();
    return graphic ? graphic->FieldName() : QString();
}

// ---- names of the table -------------------------------------------------------------------------

QString TDataNode::GetTableName() const
{
    TDataSet *dataSet = m_dataSet;
    // A node that clones another takes the name from its source's data set, if the source has one.
    if (m_cloneSource && m_cloneSource->DataSet()) dataSet = m_cloneSource->DataSet();
    if (!dataSet) return QString();
    // A table names its table also while it is closed.
    if (auto *table = dynamic_cast<TTable *>(dataSet)) return table->TableName().trimmed();
    return dataSet->PSGetTableName().trimmed();
}

QString TDataNode::GetDatabaseName() const
{
    QString name;
    if (auto *engineSet = dynamic_cast<TDBDataSet *>(m_dataSet)) {
        name = engineSet->DatabaseName();
    } else if (m_dataSet) {
        // Other data set classes have no common method for this, so the name is read as a
        // property, first DatabaseName and then AliasName.
        name = GetPropText(m_dataSet, QStringLiteral("DatabaseName"));
        if (name.isEmpty()) name = GetPropText(m_dataSet, QStringLiteral("AliasName"));
    }
    // With no database named, the folder in the table name stands for it: data/orders.db gives
    // data.
    if (name.isEmpty()) name = FolderOf(GetTableName());
    name = name.trimmed();
    // Colons are cut only from a name that begins with one: :MAIN: gives MAIN, while the colon of
    // a drive letter stays.
    if (name.startsWith(QLatin1Char(':'))) {
        while (name.startsWith(QLatin1Char(':'))) name.remove(0, 1);
        while (name.endsWith(QLatin1Char(':'))) name.chop(1);
    }
    while (name.size() > 1 && IsPathSeparator(name.back())) name.chop(1);
    return name;
}

// An empty table name gives an empty path, not the bare database folder.
QString TDataNode::GetTablePath() const
{
    const QString table = GetTableName();
    if (table.isEmpty()) return QString();
    if (IsFileDataSet()) return table;
    // A table named with its folder already is its path; its folder is the database name.
    if (LastSeparator(table) >= 0) return table;
    return FullFileName(GetDatabaseName(), table);
}

QString TDataNode::GetQualifiedTableName() const
{
    // A query gives its table name as it is, without the database.
    if (dynamic_cast<TQuery *>(m_dataSet)) return GetTableName();
    const QString database = GetDatabaseName();
    if (database.isEmpty()) return QString();
    const QString table = GetTableName();
    // For a folder the result is a file path, and a folder already in the table name is dropped so
    // that it does not occur twice. For an alias the form is :alias:table, as in :MAIN:orders.
    if (IsFolderName(database)) return FullFileName(database, FileOf(table));
    return QStringLiteral(":%1:%2").arg(database, table);
}

QString TDataNode::GetProfileKey() const
{
    // The folder is cut off the table name, so the checksum of the database name is what tells
    // equally named tables in different databases apart. Changing the parts or their order cuts
    // the link to everything stored under the old keys.
    QString key = FileOf(GetTableName());
    PrependWithSep(key, GetGUID(), QStringLiteral("_"));
    PrependWithSep(key, StrCRC32Hex(GetDatabaseName()), QStringLiteral("_"));
    return key.toLower();
}

QString TDataNode::GetMiniHelpFile() const
{
    const QString path = GetTablePath();
    // Lies beside the table and shares its extension: data/orders.db leads to minihelp.db in the
    // folder data.
    return FullFileName(FolderOf(path), QStringLiteral("minihelp") + ExtensionOf(path));
}

QString TDataNode::GetSQLText() const
{
    if (auto *query = dynamic_cast<TQuery *>(m_dataSet)) return query->SQL().Text();
    return QString();
}

void TDataNode::CollectDatabaseNames(TStrings &list)
{
    list.BeginUpdate();
    TOnFailure end([&] { list.EndUpdate(); });
    QList<TDataNode *> visited;
    std::function<void(TDataNode *)> collect = [&](TDataNode *node) {
        // Look-up fields can lead back to a node already seen; the list of visited nodes ends such
        // circles.
        if (visited.contains(node)) return;
        visited.append(node);
        if (node->m_dataSet) {
            // A query can name databases inside its SQL text that the node's own database name
            // does not show, so the aliases are gathered from there too.
            QStringList aliases;
            const QString sql = GetPropText(node->m_dataSet, QStringLiteral("SQL"));
            if (!sql.isEmpty() && ExtractAliases(sql, aliases))
                for (const QString &alias : aliases) AddOnce(list, alias);
        }
        AddOnce(list, node->GetDatabaseName());
        if (!node->m_dataSet) return;
        // The sources of look-up fields are followed as well, at any depth.
        for (TField *field : node->m_dataSet->Fields())
            if (field->Lookup())
                if (TDataNode *source = NodeOfDataSet(field->LookupDataSet())) collect(source);
    };
    collect(this);
}

bool TDataNode::ReplaceDatabaseName(const QString &oldName, const QString &newName)
{
    if (!m_dataSet) return false;
    // "*" stands for any present name; otherwise the old name must match, without regard to case.
    if (oldName != QLatin1String("*") &&
        oldName.compare(GetDatabaseName(), Qt::CaseInsensitive) != 0)
        return false;
    // Must be read before the data set is changed, as GetDatabaseName would give the new name
    // afterwards and the fields below could not be matched.
    const QString previous = GetDatabaseName();
    SetDatabaseNameOfDataSet(newName);
    // Stored-procedure fields that named the node's database now follow the data set to its
    // new one; the others hear of the renaming.
    for (TField *field : m_dataSet->Fields()) {
        auto *proc = dynamic_cast<TDBProcField *>(field);
        if (!proc || proc->DataBaseName().isEmpty()) continue;
        if (proc->DataBaseName().compare(previous, Qt::CaseInsensitive) == 0)
            proc->ReplaceDatabaseName(proc->DataBaseName(), QString());
        else
            proc->ReplaceDatabaseName(oldName, newName);
    }
    return true;
}

bool TDataNode::ReplaceTableName(const QString &oldName, const QString &newName)
{
    if (!m_dataSet || IsNestedClientTable(m_dataSet)) return false;
    const QString table = GetTableName();
    // The old name may be given with or without its folder: for the table data/orders.db both
    // data/orders.db and orders.db match.
    if (oldName != QLatin1String("*") && oldName.compare(table, Qt::CaseInsensitive) != 0 &&
        oldName.compare(FileOf(table), Qt::CaseInsensitive) != 0)
        return false;
    SetTableNameOfDataSet(newName);
    return true;
}

void TDataNode::SetDatabaseNameOfDataSet(const QString &name)
{
    SetDatabaseNameKeepingFile(m_dataSet, name);
}

void TDataNode::SetTableNameOfDataSet(const QString &name)
{
    SetTableNameKeepingFolder(m_dataSet, name);
}

// ---- view settings by state -------------------------------------------------------------------

TFormStyle *TDataNode::GetFormStyleFor(int state)
{
    // Only edit and insert have a style of their own. Every other state, and a node that is not
    // ready, gets the browse style.
    TFormSetup *form = Style()->Form();
    if (!IsReady()) return form->Browse();
    if (state == dsEdit) return form->Edit();
    if (state == dsInsert) return form->Insert();
    return form->Browse();
}

TFormStyle *TDataNode::GetFormStyle()
{
    return GetFormStyleFor(GetDataState());
}

TFormNavigator *TDataNode::GetFormNavigator()
{
    TFormSetup *form = Style()->Form();
    // Browsing shares the navigator of editing; only inserting has its own.
    return IsInserting() ? form->InsertNavigator() : form->EditNavigator();
}

TEditDialogInfo *TDataNode::GetEditDialogInfo()
{
    const int state = GetDataState();
    if (state == dsInsert) return Style()->InsDialog();
    // Unlike in GetFormStyleFor, the state dsSetKey counts as editing here.
    if (state == dsEdit || state == dsSetKey) return Style()->EditDialog();
    return Style()->InfoDialog();
}

// Common condition of the four Omit methods below: during shutdown, during destruction or once the
// idle meter has fired, they return false whatever the settings say.
bool TDataNode::EscapeRulesApply() const
{
    return !IsShuttingDown() && !InState(csDestroying) && !GetIdleMeter()->Fired();
}

bool TDataNode::OmitListEsc()
{
    return GetFormNavigator()->OmitListEsc() && EscapeRulesApply();
}

bool TDataNode::OmitDlgEsc()
{
    return GetFormNavigator()->OmitDlgEsc() && EscapeRulesApply();
}

bool TDataNode::GridOmitDlgEsc(TGridSetup *grid)
{
    if (!grid) return false;
    TGridNavigator *nav = grid->Navigator();
    return (IsInserting() ? nav->InsOmitDlgEsc() : nav->EditOmitDlgEsc()) && EscapeRulesApply();
}

bool TDataNode::GridOmitListEsc(TGridSetup *grid)
{
    if (!grid) return false;
    TGridNavigator *nav = grid->Navigator();
    return (IsInserting() ? nav->InsOmitListEsc() : nav->EditOmitListEsc()) && EscapeRulesApply();
}

// Motion in one direction, horizontal or vertical, is enough for true. The values for inserting
// and for editing are set separately.
bool TDataNode::GridMotion(TGridSetup *grid)
{
    if (!grid) return false;
    TGridNavigator *nav = grid->Navigator();
    if (IsInserting()) return nav->InsHrzMotion() != fmNone || nav->InsVrtMotion() != fmNone;
    return nav->EditHrzMotion() != fmNone || nav->EditVrtMotion() != fmNone;
}

TFontInfo *TDataNode::GetGridFont(TGridSetup *grid)
{
    if (!grid) return nullptr;
    // With a joint font all columns share the grid's font, so there is nothing to compare.
    if (grid->JointFont()) return grid->Font();
    TFontInfo *tallest = nullptr;
    for (TFieldExt *ext : m_fieldExts) {
        TFontInfo *font = ext->GetStyle()->Column()->Font();
        // Heights are compared by size because a font height can be negative: -16 is taller than
        // 12. At equal size the first field's font stays.
        if (!tallest || std::abs(font->Height()) > std::abs(tallest->Height())) tallest = font;
    }
    return tallest ? tallest : grid->Font();
}

// A nested client table has no table of its own, so the node of its root table answers. The test
// against this node keeps it from asking itself without end.
bool TDataNode::HasTableName()
{
    if (auto *client = dynamic_cast<TClientTable *>(m_dataSet);
        client && IsNestedClientTable(client))
        if (TDataNode *root = NodeOfDataSet(client->RootTable()); root && root != this)
            return root->HasTableName();
    return !GetTableName().isEmpty();
}

bool TDataNode::CanOfferFieldCommands()
{
    // The hook can be unset, so it is tested before it is called.
    return IsOpen() && NodeCurrentFieldHook && NodeCurrentFieldHook(this) && HasTableName() &&
           !UsesDefaultFields();
}

bool TDataNode::CanUseMarkList()
{
    TDatabus *bus = GetNodeBus();
    return IsOpen() && bus && HasTableName() &&
           bus->Style()->MainPanel()->MasterPages().Contains(mpgMarkList);
}

// Asks the same as CanUseMarkList, with its own page, and also that the briefcase is not
// read-only.
bool TDataNode::CanUseBriefcase()
{
    TDatabus *bus = GetNodeBus();
    return IsOpen() && bus && HasTableName() && !bus->Style()->Briefcase()->ReadOnly() &&
           bus->Style()->MainPanel()->MasterPages().Contains(mpgBriefcase);
}

void TDataNode::ShareFormStyle()
{
    TDatabus *bus = GetNodeBus();
    if (!bus) return;
    // This node's state decides which style is copied and which one the others take it as, so
    // sharing while editing changes their edit style even if they are browsing.
    const int state = GetDataState();
    TFormStyle *style = GetFormStyleFor(state);
    for (TProtoNode *node : bus->Nodes()) {
        TDataNode *other = node->AsDataNode();
        if (!other || other == this) continue;
        other->GetFormStyleFor(state)->Assign(style);
        // Bold select belongs to the form setup, not to the single style, so Assign does not carry
        // it over.
        other->Style()->Form()->SetBoldSelect(Style()->Form()->BoldSelect());
    }
}

void TDataNode::ShareFormNavigator()
{
    TDatabus *bus = GetNodeBus();
    if (!bus) return;
    TFormNavigator *navigator = GetFormNavigator();
    for (TProtoNode *node : bus->Nodes())
        if (TDataNode *other = node->AsDataNode(); other && other != this)
            other->GetFormNavigator()->Assign(navigator);
}

void TDataNode::ShareGridSetup(TGridSetup *grid)
{
    TDatabus *bus = GetNodeBus();
    if (!bus || !grid) return;
    // The other nodes take it as their grid setup of the same name.
    QString name;
    TGridInfoList *grids = Style()->Grids();
    // The setup is matched by its address, so the grid passed in has to be one from this node's
    // own list to get its name.
    for (int i = 0; i < grids->Count(); ++i)
        if (grids->Item(i)->Grid() == grid) name = grids->Item(i)->Name();
    for (TProtoNode *node : bus->Nodes())
        if (TDataNode *other = node->AsDataNode(); other && other != this)
            other->Style()->Grids()->GridForName(name)->Assign(grid);
}
