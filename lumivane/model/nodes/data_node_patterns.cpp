// Record defaults of a data node, its pattern book (sample records kept in a client data file
// named after the table's structure) and test records.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_monitors.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/model/settings/settings.h"
#include "platform/rtl/strings.h"
#include "platform/classes/persistent.h"
#include "platform/db/field_defs.h"
#include "platform/db/fields.h"
#include "platform/rtl/scope_guard.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace {

// Takes defaults from the current record and, where the node's form allows it, stores the current
// or selected rows as samples in a client table file. The file name is a hash over field types,
// sizes and table paths. A file is reused only while its fields still agree with the node's
// definitions; otherwise MakeClientTableCopy starts an empty table. Picking runs a handbook over a
// bus built on such a file, with edit and insert denied. Test records take another way: rules
// drawn from the same field defaults go to a generator.
constexpr int kCaptionPatternBook = 171;

/// The task builds its record form here: no task, a handbook without URL, or a wizard with
/// such a handbook page. Wizards are known by their class name: the class lives in the task
/// library, above this one.
bool InheritsClassNamed(const TPersistent *object, const QString &name)
{
    // Climbs from the object's own class through Parent, so a class derived from the named one
    // matches too. A null object gives false.
    for (TClass c = object ? object->ClassType() : nullptr; c; c = c->Parent)
        if (c->ClassName == name) return true;
    return false;
}

// A null task or one of another class fails the cast and gives false, so callers need no check of
// their own.
bool IsLocalHandbook(const TPersistent *task)
{
    auto *handbook = dynamic_cast<const THandbook *>(task);
    return handbook && handbook->IsLocal();
}

bool IsLocalFormTask(TProTask *task)
{
    // No task counts as local, so a node with neither an insert nor an edit task can still keep
    // patterns.
    if (!task) return true;
    if (IsLocalHandbook(task)) return true;
    if (!InheritsClassNamed(task, QStringLiteral("TWizard"))) return false;
    // A wizard's pages are the tasks it links in its published task properties.
    std::vector<TComponent *> pages;
    GetComponentProps(task, nullptr, pages);
    // One local handbook page is enough; a wizard whose pages are all of other kinds, or that has
    // none, is refused.
    for (TComponent *page : pages)
        if (IsLocalHandbook(page)) return true;
    return false;
}

/// The definition a client table copy makes of a node's: an auto-increment field becomes an
/// integer, a variant a string of 128 characters, and nothing is read-only.
void MakeCopyDef(TFieldDef &def)
{
    // An auto-increment field would number the rows itself; as an integer it can hold the number
    // the node's row had.
    if (def.DataType == ftAutoInc) {
        def.DataType = ftInteger;
    } else if (def.DataType == ftVariant) {
        def.DataType = ftString;
        def.Size = 128;
    }
    // WritePatternRow assigns values to these fields, including ones the node itself declares
    // read-only.
    def.SetReadOnly(false);
}

/// A definition of this list with the same name, size and type, either as it stands or as a
/// client table copy writes it (a file the copy made matches the node it was made from).
bool HasSameDef(const TFieldDefs &defs, const TFieldDef &def)
{
    const TFieldDef *own = defs.Find(def.Name);
    if (!own) return false;
    if (own->DataType == def.DataType && own->Size == def.Size) return true;
    // Works on a copy so that the node's definition stays as it is. Example: the node has ID as
    // ftAutoInc and the file has it as ftInteger; the direct comparison fails, MakeCopyDef turns
    // the copy into ftInteger, and the two agree if their sizes do.
    TFieldDef copied(*own);
    MakeCopyDef(copied);
    return copied.DataType == def.DataType && copied.Size == def.Size;
}

} // namespace

// ---- record defaults ----------------------------------------------------------------------------

bool TDataNode::HasRecordDefaults() const
{
    for (TFieldExt *ext : m_fieldExts)
        if (ext->HasDefaultValue() || ext->HasDefaultParam()) return true;
    return false;
}

bool TDataNode::AnyFieldAcceptsDefault()
{
    if (!CanInsertRecords()) return false;
    for (TFieldExt *ext : m_fieldExts)
        if (ext->AcceptsDefault()) return true;
    return false;
}

bool TDataNode::AnyFieldEditable()
{
    if (!CanInsertRecords()) return false;
    for (TFieldExt *ext : m_fieldExts)
        if (ext->IsEditableValue()) return true;
    return false;
}

// Patterns need a field that accepts a default and a field that is editable, but these may be two
// different fields. The bus of the SQL monitor is excluded whatever its fields allow.
bool TDataNode::CanWritePatterns()
{
    TDatabus *bus = GetNodeBus();
    if (bus && bus->IsSQLMonitorBus()) return false;
    if (!AnyFieldAcceptsDefault() || !AnyFieldEditable()) return false;
    // The insert task makes the record form, else the edit task.
    TProTask *task = m_dataTasks[dteOnInsert] ? m_dataTasks[dteOnInsert] : m_dataTasks[dteOnEdit];
    // The insert task decides alone when there is one: if it is not local the answer is false,
    // even when the edit task is a local handbook.
    return IsLocalFormTask(task);
}

void TDataNode::ClearRecordDefaults()
{
    // Fixed defaults survive the clearing.
    for (TFieldExt *ext : m_fieldExts)
        if (!ext->IsDefaultFixed()) ext->ClearDefault();
}

void TDataNode::SetRecordDefaults()
{
    bool accepts = false;
    // One accepting field is enough for TakeDefault to run on the whole list, including fields
    // that do not accept a default themselves.
    for (TFieldExt *ext : m_fieldExts) accepts = accepts || ext->AcceptsDefault();
    if (accepts)
        for (TFieldExt *ext : m_fieldExts) ext->TakeDefault();
    if (!CanWritePatterns()) return;
    const QString fileName = GetPatternFileName(QStringLiteral("p_"), QStringLiteral(".xml"));
    if (fileName.isEmpty()) return;
    bool isNew = false;
    std::unique_ptr<TClientTable> table(MakeClientTableCopy(nullptr, fileName, false, isNew));
    if (!table) return;
    // These fields decide whether a row is already in the book. Blobs are left out of the
    // comparison, though WritePatternRow still copies them when the table has the field.
    QList<TFieldExt *> listed;
    for (TFieldExt *ext : m_fieldExts)
        if (ext->Field() && ext->IsEditableValue() && !ext->IsBlob()) listed << ext;
    // MakeClientTableCopy hands the table over closed, whether it found a matching file or created
    // a new one.
    table->Open();
    const auto writeRow = [&] { WritePatternRow(table.get(), listed); };
    // RowMarks may walk the whole data set for an inverted selection, so it is asked only when
    // something is selected.
    const TNodeRowMarks marks = HasSelectedRows() ? RowMarks() : TNodeRowMarks();
    if (marks.AllSelected || !marks.Bookmarks.isEmpty()) {
        const QString caption = LexiconText(kCaptionPatternBook);
        // The iterator moves the node's own data set, and writeRow reads whatever row that data
        // set stands on. Select-all runs without a bookmark list, marked rows with theirs.
        std::unique_ptr<TModalIterator> iterator =
            marks.AllSelected
                ? std::make_unique<TModalIterator>(m_dataSet, nullptr, writeRow)
                : std::make_unique<TModalIterator>(m_dataSet, marks.Bookmarks, writeRow);
        iterator->SetCaption(caption);
        iterator->SetInfo1(DisplayLabel());
        iterator->Run();
    } else {
        writeRow();
    }
    // Pending updates are committed before saving, so that the file is written from the finished
    // rows.
    CommitPendingUpdates(table.get());
    if (table->Active()) table->SaveOwnFile(fileName);
}

void TDataNode::WritePatternRow(TClientTable *table, const QList<TFieldExt *> &listed)
{
    // An edit left open on the table is dropped first; otherwise moving or appending could post a
    // half-filled row.
    if (table->State() == dsEdit || table->State() == dsInsert) table->Cancel();
    QStringList names;
    QVariantList values;
    for (TFieldExt *ext : listed) {
        if (!table->FindField(ext->Field()->FieldName())) continue;
        names << ext->Field()->FieldName();
        values << ext->Field()->Value();
    }
    if (!names.isEmpty()) {
        // Locate takes a plain value for one field and a list for several. Example: NAME alone
        // looks up "Ann", while NAME;CITY looks up the list "Ann", "Rome".
        const QVariant key = names.size() == 1 ? values.first() : QVariant(values);
        // A row equal in the compared fields is not added again, even if its other fields differ.
        // With no field to compare, this test is skipped and the row is appended.
        if (table->Locate(names.join(QLatin1Char(';')), key)) return;
    }
    table->Append();
    // If a value or the Post throws, the new row is cancelled, so the table does not stay in
    // insert state.
    TOnFailure cancel([&] { table->Cancel(); });
    for (TFieldExt *ext : m_fieldExts) {
        TField *source = ext->Field();
        TField *target = source ? table->FindField(source->FieldName()) : nullptr;
        if (target && !source->IsBlob())
            target->SetValue(source->Value());
        else if (target)
            target->SetAsVariant(source->AsVariant());
    }
    table->Post();
    cancel.Dismiss();
}

// ---- structure signature and pattern files ------------------------------------------------------

QString TDataNode::GetStructureSignature()
{
    // Computed once and then kept. A node that is not ready gets the empty text, which is not
    // stored as a result, so a later call can still compute it.
    if (!m_structureSignature.isEmpty() || !IsReady()) return m_structureSignature;
    UpdateFieldDefs();
    QString text;
    const TFieldDefs &defs = m_dataSet->FieldDefs();
    // Field names are not part of the text, but order is. A field with type number 1 and size 20
    // adds 1[20]; followed by one with type number 3 and size 0, the text is 1[20]3[0].
    for (int i = 0; i < defs.Count(); ++i)
        text += QStringLiteral("%1[%2]").arg(int(defs[i].DataType)).arg(defs[i].Size);
    m_structureSignature = StrCRC32Hex(text);
    return m_structureSignature;
}

QString TDataNode::GetPatternFileName(const QString &prefix, const QString &suffix)
{
    if (!IsReady()) return QString();
    const QString folder = TBusURL::GetDraftsFolder();
    if (folder.isEmpty()) return QString();
    // The table path keeps apart tables that happen to have the same field types and sizes.
    QString text = GetStructureSignature() + GetTablePath();
    // The same detail table under masters with different table paths gets a separate file for each
    // of those paths.
    if (TDataNode *master = MasterSource()) text += master->GetTablePath();
    return FullFileName(folder, prefix + StrCRC32Hex(text) + suffix);
}

bool TDataNode::HasPatternFile()
{
    // Tests only that the file exists; whether its fields still fit the node is checked by
    // MatchesClientFile when the table is made.
    if (!CanWritePatterns()) return false;
    const QString name = GetPatternFileName(QStringLiteral("p_"), QStringLiteral(".xml"));
    return !name.isEmpty() && QFileInfo::exists(name);
}

void TDataNode::DeletePatternFiles()
{
    const QString base = GetPatternBaseName();
    if (base.isEmpty()) return;
    // The bus file and its data file share the base name and go together, as GetPatternBusPath
    // needs both to reuse a book.
    for (const QString &ext : {QStringLiteral(".zqm"), QStringLiteral(".xml")})
        if (QFileInfo::exists(base + ext)) QFile::remove(base + ext);
}

bool TDataNode::MatchesClientFile(TDataNode *node, const QString &fileName)
{
    if (fileName.isEmpty() || !QFileInfo::exists(fileName)) return false;
    UpdateFieldDefs();
    if (!IsReady()) return false;
    TClientTable reader;
    if (node) node->BindClientTable(&reader);
    reader.SetFileName(fileName);
    TFieldDefs fileDefs;
    // The file is read by a table of its own; a damaged file counts as not matching.
    bool read = false;
    try {
        // Both ways of failing count as unreadable: a result other than ofNone and a thrown
        // exception.
        read = GuardedDataSetOp([&] {
                   reader.Open();
                   fileDefs = reader.FieldDefs();
                   reader.Close();
               }) == ofNone;
    } catch (const std::exception &) {
        read = false;
    }
    if (!read) return false;
    if (fileDefs.Count() == 0) return false;
    // The test runs one way: the file may lack fields the node has, since a copy without allFields
    // leaves out the non-editable ones. With ID, NAME and CITY in the node, a file of NAME and
    // CITY matches; a file with an extra ZIP does not.
    for (int i = 0; i < fileDefs.Count(); ++i)
        if (!HasSameDef(m_dataSet->FieldDefs(), fileDefs[i])) return false;
    return true;
}

// Returns a closed table, or null when the name is empty or the node is not ready after opening.
// With a target, the target is the table's owner; without one, the caller must delete it. isNew
// reports that no matching file was found.
TClientTable *TDataNode::MakeClientTableCopy(TDataNode *target, const QString &fileName,
                                             bool allFields, bool &isNew)
{
    isNew = false;
    Open();
    if (fileName.isEmpty() || !IsReady()) return nullptr;
    auto *table = new TClientTable(target);
    // Until Dismiss, an exception in any step below deletes the half-made table.
    TOnFailure drop([&] { delete table; });
    table->SetName(target ? MakeUniqueComponentName(target, QStringLiteral("Table"))
                          : QStringLiteral("Table"));
    if (MatchesClientFile(target ? target : this, fileName)) {
        table->SetFileName(fileName);
    } else {
        isNew = true;
        TFieldDefs &defs = table->FieldDefs();
        defs = m_dataSet->FieldDefs();
        // Runs backwards because Delete shifts the later definitions down; going forwards would
        // skip the one after each deleted entry.
        for (int i = defs.Count() - 1; i >= 0; --i) {
            TFieldDef &def = defs[i];
            if (!allFields) {
                TFieldExt *ext = FindFieldExtByName(def.Name);
                if (!ext || !ext->IsEditableValue()) {
                    defs.Delete(i);
                    continue;
                }
            }
            MakeCopyDef(def);
        }
        table->CreateDataSet();
        TDatabus *bus = target ? target->GetNodeBus() : nullptr;
        // With a bus, the path is stored in the condensed form its URL gives; without one, the
        // full file name is used.
        table->SetURL(bus ? bus->URL()->CondensePath(fileName) : fileName);
        // Without a target the empty table is written at once under the given name, so a file that
        // did not match is replaced. With a target nothing is saved here.
        if (!target) table->SaveOwnFile(fileName);
        table->Close();
    }
    drop.Dismiss();
    return table;
}

// ---- the pattern book as a bus ------------------------------------------------------------------

QString TDataNode::GetPatternBusPath(const QString &title)
{
    const QString base = GetPatternBaseName();
    const QString busPath = base + QStringLiteral(".zqm");
    if (base.isEmpty()) return busPath;
    const QString dataPath = base + QStringLiteral(".xml");
    // Both files must be usable: a fitting data file without its bus file, or the reverse, leads
    // to building the book again.
    if (MatchesClientFile(this, dataPath) && QFileInfo::exists(busPath)) return busPath;
    // The samples are shown by a bus of their own: the node's visible fields over the
    // pattern file, for picking, not for editing.
    TDatabus *own = GetNodeBus();
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    if (own) bus->SetName(own->Name());
    bus->SetTitle(title);
    // The copied fields keep their visibility: hidden ones stay hidden in the book.
    TDataNode *copy = CopyToBus(bus.get(), nullptr, false, DisplayLabel(), dataPath);
    copy->Data()->Permission()->Edit()->Deny();
    copy->Data()->Permission()->Insert()->Deny();
    copy->OwnStyle()->Roster()->SetShowPicture(false);
    bus->Style()->MainPanel()->SetPanels(spSecond);
    bus->URL()->SetFullPath(busPath);
    // The bus object is released on return, so the saved file is what the caller works with; a
    // failed save must therefore stop the pick.
    if (!bus->URL()->Save())
        throw Exception(QStringLiteral("The pattern book \"%1\" could not be saved").arg(busPath));
    return bus->URL()->FullPath();
}

void TDataNode::PickFromPatternBook()
{
    TDatabus *bus = GetNodeBus();
    if (!bus || !IsReady()) return;
    // A one-shot look-up over the book's bus; it lives only for this pick.
    auto task = std::make_unique<THandbook>(bus);
    task->SetTransient(true);
    task->SetPatternPick(true);
    task->Dialog()->SetRepetition(drpOneShot);
    // The book is a copy of the node's fields, so names map to themselves: CITY gives the entry
    // CITY=CITY. Fields that accept no default are left out and keep their value.
    for (TFieldExt *ext : m_fieldExts)
        if (ext->Field() && ext->AcceptsDefault())
            task->FieldMap()->Add(ext->Field()->FieldName() + QLatin1Char('=') +
                                  ext->Field()->FieldName());
    const QString title = LexiconText(kCaptionPatternBook) + QStringLiteral(" - ") + DisplayLabel();
    task->SetTitle(title);
    // May build and save the book first; if that throws, the task is destroyed without having run.
    task->SetURL(GetPatternBusPath(title));
    task->Execute(this);
}

// ---- test records -------------------------------------------------------------------------------

void TDataNode::GenerateTestRecords(int count)
{
    if (count <= 0 || !IsReady()) return;
    TTestDataRequest request;
    request.DataSet = m_dataSet;
    for (TFieldExt *ext : m_fieldExts) {
        TField *field = ext->Field();
        if (!field) continue;
        TTestFieldRule rule;
        rule.FieldName = field->FieldName();
        // A field with a default passes it on with its type; one without a default goes in by name
        // if an insert needs a value for it, and is otherwise left out.
        if (ext->HasDefaultValue() || ext->HasDefaultParam()) {
            rule.HasDefault = true;
            rule.DataType = int(field->DataType());
            // The text comes from the default value if there is one, else from the editor's
            // DefaultParam property. Extensions of other kinds are marked as having a default but
            // carry no text.
            if (auto *plain = dynamic_cast<TPlainExt *>(ext))
                rule.DefaultValue =
                    plain->HasDefaultValue()
                        ? plain->Editor()->DefaultValue().AsString()
                        : GetPropText(plain->Editor(), QStringLiteral("DefaultParam"));
            rule.Fixed = ext->IsDefaultFixed();
        } else if (!ext->NeedsInsertValue()) {
            continue;
        }
        request.Fields.push_back(rule);
    }
    request.Caption = DisplayLabel();
    request.DelayMs = int(m_data->Permission()->Insert()->Delay()->CurrentDelay());
    // A file data set with pending changes would lose them to a requery.
    if (!(IsFileDataSet() && HasPendingUpdates())) request.OnRefresh = [this] { Requery(); };
    request.Count = count;
    // The refresh callback captures this node by pointer, so the node must still exist whenever it
    // is called.
    StartTestDataGenerator(request);
}
