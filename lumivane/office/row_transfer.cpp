/*
 * Runs row transfers, bulk corrections and test record generation as batch threads on a working
 * copy of the source data set. The Begin and Start functions build a worker, copy the callbacks
 * into it and resume it. The worker prepares itself in BeforeIterate, handles one row per ItemDone
 * call and applies the pending changes in AfterIterate. Callbacks made during the row work go
 * through Synchronize. A transfer opens its target and resolves its field mapping before the
 * thread starts, while the generator opens its working set only in BeforeIterate.
 */
#include "lumivane/office/row_transfer.h"

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_corrector.h"
#include "lumivane/model/data/data_set_clone.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/data/engine_access.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QFileInfo>

namespace {

constexpr int kLexCorrecting = 197;
constexpr int kLexRecordGenerator = 214;

// These modes must find a target row by key; append and copy write without looking.
bool LooksUp(TPumpMode mode)
{
    return mode == dpmUpdate || mode == dpmAppendAbsent || mode == dpmAppendUpdate ||
           mode == dpmDelete;
}

bool IsClientDataFile(const QString &path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    return ext == QLatin1String("xml") || ext == QLatin1String("cds") ||
           ext == QLatin1String("zqc");
}

} // namespace

// ---- TRowByRow -------------------------------------------------------------------------------

TRowByRow::TRowByRow(TDataSet *dataSet, const QString &caption, const QString &info1,
                     const QString &info2, const QString &filter, TMySelector *selection,
                     const QStringList &fieldMap)
    : TBatchThread(dataSet, caption, info1, info2, filter), m_fieldMap(fieldMap)
{
    AttachIterator(selection, false);
}

TRowByRow::~TRowByRow()
{
    SetIterator(nullptr);
    m_ownedTarget.reset();
}

// The order matters: the mapping needs both data sets open, and CheckKeys has to see KeyText
// before PrepareMapping rewrites it. Self-freeing is switched on only just before Resume, so an
// error in the earlier steps leaves the thread to its owner.
void TRowByRow::StartTransfer(TDataSet *target)
{
    OpenWorkingSet();
    OpenTarget(target);
    if ((Mode == dpmUpdate || Mode == dpmDelete) && m_targetCopy->IsEmpty()) Abort();
    CheckKeys();
    PrepareMapping();
    // A deleted source row moves the cursor on by itself; other rows are stepped over in ItemDone.
    if (DeleteSource)
        if (auto *walker = dynamic_cast<TDBIterator *>(Iterator())) walker->SetNoAdvance(true);
    SetFreeOnTerminate(true);
    Resume();
}

void TRowByRow::OpenTarget(TDataSet *target)
{
    if (m_targetCopy) return;
    m_target = target;
    bool clearTable = false;
    if (target) {
        m_ownedTarget.reset(CloneDataSet(target, nullptr, true, false));
    } else if (IsClientDataFile(Info2())) {
        auto table = std::make_unique<TClientTable>(nullptr);
        // In copy mode an existing file is not loaded: the table starts empty with the source's
        // fields, and saving it at the end replaces the file.
        if (QFileInfo::exists(Info2()) && Mode != dpmCopy) {
            table->SetFileName(Info2());
            table->Open();
        } else {
            CopyFieldDefs(WorkingCopy(), table.get(), QStringList(), true);
            table->CreateDataSet();
        }
        table->SetLogChanges(false);
        m_clientFile = Info2();
        m_ownedTarget = std::move(table);
    } else {
        const QFileInfo info(Info2());
        const QString folder = info.absolutePath();
        const QString name = info.fileName();
        auto table = std::make_unique<TMyTable>(nullptr);
        table->SetDatabaseName(folder);
        table->SetTableName(name);
        // A missing table is created from the source's structure. An existing one is only marked
        // here, because its rows can be deleted only once it is open.
        if (!BdeTableExists(folder, name))
            CreateTableLike(WorkingCopy(), table.get(), m_fieldMap, false);
        else
            clearTable = Mode == dpmCopy;
        m_ownedTarget = std::move(table);
    }
    m_targetCopy = m_ownedTarget.get();
    // Rows go to the database in one transaction at the end of a run without errors.
    if (dynamic_cast<TDBDataSet *>(m_targetCopy)) SetDataSetCachedUpdates(m_targetCopy, true);
    if (!m_targetCopy->Active()) m_targetCopy->Open();
    // Emptying comes after cached updates are switched on, so these deletes wait with the new rows
    // for the same apply. The loop needs no step, as each Delete brings another row under the
    // cursor.
    if (clearTable)
        for (m_targetCopy->First(); !m_targetCopy->IsEmpty();) m_targetCopy->Delete();
}

void TRowByRow::CheckKeys()
{
    if (LooksUp(Mode) && KeyText.trimmed().isEmpty())
        GetPrompter()->Fail({kMsgTransferNoKeys, Info2()});
}

// Turns the target=source lines into field pointers for the run: m_pairs for copying, m_keySources
// for the look-up. An empty map is first filled from the two data sets. Lines whose source or
// target field is missing are passed over.
void TRowByRow::PrepareMapping()
{
    if (m_fieldMap.isEmpty()) {
        TStringList lines;
        FieldMappingList(WorkingCopy(), m_targetCopy, &lines);
        for (int i = 0; i < lines.Count(); ++i) m_fieldMap << lines[i];
    }
    if (LooksUp(Mode)) {
        TStringList names;
        SplitListText(names, KeyText);
        for (int i = 0; i < names.Count(); ++i)
            if (!names[i].trimmed().isEmpty()) m_keyNames << names[i].trimmed();
        // A slot that stays null marks a key with no mapped source, and LocateTarget then finds
        // nothing.
        m_keySources.assign(m_keyNames.size(), nullptr);
        KeyText.clear();
    }
    // Fields filled by the link defaults of a given target are taken out of the mapping, so that a
    // source value does not overwrite them.
    QStringList linkFields;
    if (m_target) {
        CollectLinkDefaults(m_target, m_targetCopy, FirstDefaults());
        for (const TDefVal &def : FirstDefaults())
            if (def.Target) linkFields << def.Target->FieldName();
    }
    for (const QString &line : m_fieldMap) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString targetName = line.left(eq).trimmed();
        TField *source = WorkingCopy()->FindField(line.mid(eq + 1).trimmed());
        TField *target = m_targetCopy->FindField(targetName);
        if (!source || !target) continue;
        if (linkFields.contains(target->FieldName(), Qt::CaseInsensitive)) continue;
        // An auto-increment field is not copied, since the database numbers it, but it may still
        // serve as a key below.
        if (target->DataType() != ftAutoInc) m_pairs.push_back({source, target});
        for (qsizetype k = 0; k < m_keyNames.size(); ++k) {
            if (m_keyNames[k].compare(targetName, Qt::CaseInsensitive) != 0) continue;
            m_keySources[k] = source;
            if (!KeyText.isEmpty()) KeyText += u';';
            KeyText += target->FieldName();
        }
    }
}

// Moves the target cursor to the row whose keys match the current source row. A single key is
// passed as a plain value, several as a list. False makes the append modes add a row and the
// update and delete modes leave the target alone.
bool TRowByRow::LocateTarget()
{
    QVariantList values;
    const bool client = dynamic_cast<TClientDataSet *>(m_targetCopy) != nullptr;
    for (TField *source : m_keySources) {
        if (!source) return false; // a key without a mapped source has no value to find
        values << (client && m_keySources.size() > 1 ? FieldLocateValue(source) : source->Value());
    }
    if (values.isEmpty()) return false;
    const QVariant key = values.size() == 1 ? values.first() : QVariant(values);
    return m_targetCopy->Locate(KeyText, key, TLocateOptions{loCaseInsensitive});
}

// Expects the target to be in insert or edit state already. OnTarget runs after the defaults and
// the mapped fields, so it sees the filled record and can still change it before the post.
void TRowByRow::WriteRecord()
{
    for (const TDefVal &def : FirstDefaults()) ApplyDefault(def);
    for (const TFieldPair &pair : m_pairs) CopyMappedField(pair);
    if (OnTarget && !Terminated()) Synchronize([this] { OnTarget(m_targetCopy); });
    try {
        m_targetCopy->Post();
    } catch (...) {
        m_targetCopy->Cancel();
        throw;
    }
}

// The failure is noted before the error goes on, because AfterIterate decides by m_failed whether
// to apply or drop the written rows.
void TRowByRow::RunIterator()
{
    try {
        TBatchThread::RunIterator();
    } catch (...) {
        m_failed = true;
        throw;
    }
}

// Applies the mode to one source row. If the key is found, dpmAppendUpdate edits and
// dpmAppendAbsent does nothing; without a match both append. With DeleteSource, a row the mode did
// not act on stays in the source and is stepped over.
void TRowByRow::ItemDone()
{
    TDataSet *source = WorkingCopy();
    bool handled = false; // the source row was written to or deleted from the target
    bool deleteTarget = false;
    switch (Mode) {
        case dpmAppend:
        case dpmCopy:
            m_targetCopy->Append();
            WriteRecord();
            handled = true;
            break;
        case dpmUpdate:
        case dpmAppendAbsent:
        case dpmAppendUpdate:
        case dpmDelete: {
            const bool found = LocateTarget();
            if (Mode == dpmDelete) {
                deleteTarget = found;
            } else if (found && Mode != dpmAppendAbsent) {
                m_targetCopy->Edit();
                WriteRecord();
                handled = true;
            } else if (!found && Mode != dpmUpdate) {
                m_targetCopy->Append();
                WriteRecord();
                handled = true;
            }
            break;
        }
    }
    if (deleteTarget) {
        m_targetCopy->Delete();
        handled = true;
    }
    if (DeleteSource) {
        if (handled) {
            // With rows 1 to 3, deleting row 2 brings the old row 3 to number 2, and the walk goes
            // on there. Deleting row 3 instead leaves the cursor on row 2, below the old number,
            // and without Next that row would be handled twice.
            const int before = source->RecNo();
            source->Delete();
            // Deleting the last row leaves the cursor on the row before: the walk is over.
            if (!source->IsEmpty() && source->RecNo() < before) source->Next();
        } else {
            source->Next();
        }
    }
    if (OnRecord) Synchronize([this] { OnRecord(); });
    TBatchThread::ItemDone();
}

// The target is applied before the source: if that raises, the source deletes are not applied.
// After a failure the pending target rows are cancelled and a client data file is not saved, which
// leaves the file on disk unchanged.
void TRowByRow::AfterIterate()
{
    if (m_targetCopy && m_targetCopy->Active()) {
        if (m_failed) {
            CancelPendingUpdates(m_targetCopy);
        } else {
            ApplyPendingUpdates(m_targetCopy, true);
            if (auto *client = dynamic_cast<TClientDataSet *>(m_targetCopy);
                client && !m_clientFile.isEmpty())
                client->SaveToFile(m_clientFile);
        }
        m_targetCopy->Close();
    }
    if (!m_failed && WorkingCopy() && DeleteSource) ApplyPendingUpdates(WorkingCopy(), true);
    TBatchThread::AfterIterate();
}

// The unique_ptr owns the thread until the start has succeeded, so an error in StartTransfer
// destroys it here. Self-freeing is off meanwhile, which rules out a second delete.
TRowByRow *BeginRowByRowTransfer(const TRowTransferRequest &request)
{
    auto thread = std::make_unique<TRowByRow>(request.Source, request.Caption, request.Caption,
                                              request.FileName, request.Filter, request.Selection,
                                              request.FieldMap);
    thread->SetFreeOnTerminate(false);
    thread->KeyText = request.KeyFields;
    thread->Mode = request.Mode;
    thread->DeleteSource = request.DeleteSource;
    thread->OnTarget = request.OnTarget;
    thread->OnRecord = request.OnRow;
    if (request.OnDone) {
        // The callback is copied, since the request may be gone by the time the thread ends.
        TExportDone done = request.OnDone;
        thread->OnDone = [done](TIterThread *) { done(); };
    }
    if (request.OnFailed) {
        TExportDone failed = request.OnFailed;
        thread->OnFailed = [failed](TIterThread *) { failed(); };
    }
    thread->StartTransfer(request.Target);
    return thread.release();
}

// ---- TBatchCorrector -------------------------------------------------------------------------

TBatchCorrector::TBatchCorrector(std::shared_ptr<TDataCorrector> corrector, const QString &info1,
                                 const QString &info2)
    : TBatchThread(corrector->DataSet(), LexiconText(kLexCorrecting), info1, info2, QString()),
      m_corrector(std::move(corrector))
{}

TBatchCorrector::~TBatchCorrector()
{
    SetIterator(nullptr);
}

// The iterator has to be attached before its start position can be set. Only a walk without a
// selection remembers the position.
void TBatchCorrector::Prepare(TMySelector *selection)
{
    OpenWorkingSet();
    const bool marked = selection != nullptr;
    AttachIterator(selection, true);
    m_fromCursor = m_corrector->Traversal() == trFromCursor;
    if (m_fromCursor && Iterator()) Iterator()->SetFromCurrent(true);
    if (!marked) RememberPosition();
}

// A walk from the cursor with no items in the iterator starts at the working copy's own position,
// so the copy is first checked against the source. The corrector then works on the copy until
// AfterIterate gives it back its own data set.
void TBatchCorrector::BeforeIterate()
{
    TBatchThread::BeforeIterate();
    auto *walker = Iterator();
    if (m_fromCursor && walker && !walker->HasItems()) CheckInSync(WorkingCopy());
    if (walker) walker->SetReverse(m_corrector->Direction() == dirBackward);
    m_corrector->SetDataSet(WorkingCopy());
}

void TBatchCorrector::RunIterator()
{
    m_corrector->Prepare();
    TBatchThread::RunIterator();
}

void TBatchCorrector::ItemDone()
{
    // The collecting pass comes through here too; correcting then would change rows before the
    // list of rows to visit is complete.
    if (Iterator() && !Iterator()->Collecting()) {
        m_corrector->CorrectRecord();
        if (OnRecord) Synchronize([this] { OnRecord(); });
        if (PauseMs > 0) Pause(PauseMs);
    }
    TBatchThread::ItemDone();
}

void TBatchCorrector::AfterIterate()
{
    // The caller may keep the corrector: it gets its own data set back.
    m_corrector->SetDataSet(Source());
    if (WorkingCopy() && WorkingCopy()->Active()) {
        ApplyPendingUpdates(WorkingCopy(), true);
        WorkingCopy()->Close();
    }
    TBatchThread::AfterIterate();
}

// Only an open data set can be judged empty here; a closed one passes, since its rows are not
// known yet.
TBatchCorrector *BeginBatchCorrection(const TBatchCorrectionRequest &request)
{
    if (!request.Corrector || !request.Corrector->DataSet() ||
        (request.Corrector->DataSet()->Active() && request.Corrector->DataSet()->IsEmpty()))
        return nullptr;
    const QString info2 = request.Info2.isEmpty() ? request.Info : request.Info2;
    auto thread = std::make_unique<TBatchCorrector>(request.Corrector, request.Info, info2);
    thread->PauseMs = request.PauseMs;
    thread->OnRecord = request.OnRecord;
    if (request.OnDone) {
        TExportDone done = request.OnDone;
        thread->OnDone = [done](TIterThread *) { done(); };
    }
    thread->Prepare(request.Selection);
    // Ownership is given up before Resume, because the running thread must not be destroyed at the
    // end of this scope.
    TBatchCorrector *running = thread.release();
    running->Resume();
    return running;
}

// ---- TDbTestGenerator ------------------------------------------------------------------------

TDbTestGenerator::TDbTestGenerator(TDataSet *dataSet, const QString &info1, const QString &info2,
                                   int count, std::vector<TTestFieldRule> fields)
    : TBatchThread(dataSet, LexiconText(kLexRecordGenerator), info1, info2, QString()),
      m_count(count), m_rules(std::move(fields))
{}

namespace {

/// The default kind named by the text ("prmDate"), or prmNone.
TDefaultParam DefaultKindNamed(const QString &text)
{
    // The position in the list becomes the enum value, so the list has to follow the enum's order
    // from 0: a match on the third name gives TDefaultParam(2). Entry 0 is not searched.
    const QStringList names =
        QString::fromLatin1(TSharedEnumTraits<TDefaultParam>::ValueList).split(u',');
    for (int i = 1; i < names.size(); ++i)
        if (names[i].trimmed().compare(text.trimmed(), Qt::CaseInsensitive) == 0)
            return TDefaultParam(i);
    return prmNone;
}

} // namespace

// Link defaults stand first in the list and the rules' defaults after them, and ItemDone applies
// them in that order. A rule text that names a default kind is kept as that kind; other text
// becomes the value itself.
void TDbTestGenerator::BeforeIterate()
{
    TBatchThread::BeforeIterate();
    OpenWorkingSet();
    CollectLinkDefaults(Source(), WorkingCopy(), FirstDefaults());
    for (const TTestFieldRule &rule : m_rules) {
        TField *field = WorkingCopy()->FieldByName(rule.FieldName);
        if (rule.HasDefault) {
            TDefVal def;
            def.Target = field;
            def.Kind = DefaultKindNamed(rule.DefaultValue);
            if (def.Kind == prmNone) def.Value = rule.DefaultValue;
            FirstDefaults().push_back(def);
        } else {
            m_fill << field;
        }
    }
}

// There are no source rows to walk, so a counter takes the iterator's place. Termination is looked
// at between records, so a record once begun is finished.
void TDbTestGenerator::RunIterator()
{
    for (int i = 0; i < m_count && !Terminated(); ++i) {
        ItemDone();
        if (PauseMs > 0) Pause(PauseMs);
    }
}

// A failing default, test value or post cancels the new record, so the copy is not left in insert
// state.
void TDbTestGenerator::ItemDone()
{
    TDataSet *copy = WorkingCopy();
    copy->Append();
    try {
        for (const TDefVal &def : FirstDefaults()) ApplyDefault(def);
        for (TField *field : m_fill) FillTestValue(field);
        copy->Post();
    } catch (...) {
        copy->Cancel();
        throw;
    }
    if (OnRecord) Synchronize([this] { OnRecord(); });
    TBatchThread::ItemDone();
}

void TDbTestGenerator::AfterIterate()
{
    if (WorkingCopy() && WorkingCopy()->Active()) {
        ApplyPendingUpdates(WorkingCopy(), true);
        WorkingCopy()->Close();
    }
    TBatchThread::AfterIterate();
}

TDbTestGenerator *StartTestDataGeneration(const TTestDataRequest &request)
{
    if (request.Count <= 0) return nullptr;
    const QString info1 =
        LexiconText(kLexRecordGenerator) + QStringLiteral(" (%1)").arg(request.Count);
    auto thread = std::make_unique<TDbTestGenerator>(request.DataSet, info1, request.Caption,
                                                     request.Count, request.Fields);
    thread->PauseMs = request.DelayMs;
    // OnRefresh becomes the end callback, so it is not called for the single records.
    if (request.OnRefresh) {
        auto refresh = request.OnRefresh;
        thread->OnDone = [refresh](TIterThread *) { refresh(); };
    }
    TDbTestGenerator *running = thread.release();
    running->Resume();
    return running;
}
