// Copying the records of a node tree into the same-named data nodes of another bus. The
// outermost copy is one unit of work on its targets: every target joins it on first use (a
// database transaction, or a save point in the change log of a client table or of cached
// updates, or else a list of the rows it took), and a row that cannot be copied undoes all of
// them before the error, naming the row, passes on.

#include "lumivane/model/nodes/data_node.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/undo_on_throw.h"
#include "platform/db/client_dataset.h"
#include "platform/db/cursor_dataset.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/dbtables.h"
#include "platform/rtl/scope_guard.h"

#include <deque>
#include <optional>
#include <vector>

namespace {

/// How one target is brought back to its state before the copy.
struct TCopyTarget {
    TDataNode *Node = nullptr;
    TDataSet *DataSet = nullptr;
    TDatabase *Transaction = nullptr; // started by the copy; rolled back on failure
    int SavePoint = -1;               // change log position before the copy
    QList<QByteArray> Taken;          // rows added, when neither of the above applies
};

/// The unit of work of the outermost copy in progress (main thread only).
class TRecordsCopyUnit {
public:
    static TRecordsCopyUnit *Current() { return s_current; }

    TRecordsCopyUnit() { s_current = this; }
    ~TRecordsCopyUnit() { s_current = nullptr; }
    TRecordsCopyUnit(const TRecordsCopyUnit &) = delete;
    TRecordsCopyUnit &operator=(const TRecordsCopyUnit &) = delete;

    /// The target joins the unit on first use.
    TCopyTarget &Join(TDataNode *node)
    {
        for (TCopyTarget &target : m_targets)
            if (target.Node == node) return target;
        TCopyTarget target;
        target.Node = node;
        target.DataSet = node->DataSet();
        TDataSet *ds = target.DataSet;
        auto *client = dynamic_cast<TClientDataSet *>(ds);
        auto *cursor = dynamic_cast<TCursorDataSet *>(ds);
        if ((client && client->LogChanges()) || (cursor && cursor->CachedUpdates())) {
            target.SavePoint = ds->SavePoint();
        } else if (auto *db = dynamic_cast<TDBDataSet *>(ds);
                   db && db->Database() && db->Database()->Connected() &&
                   !db->Database()->InTransaction() && !HasTransaction(db->Database())) {
            db->Database()->StartTransaction();
            target.Transaction = db->Database();
        }
        m_targets.push_back(target);
        return m_targets.back();
    }

    /// A row was added to the target (kept only where nothing else can undo it).
    void Took(TCopyTarget &target)
    {
        if (target.SavePoint >= 0 || target.Transaction || HasTransaction(Database(target))) return;
        target.Taken.append(target.DataSet->GetBookmark());
    }

    void Commit()
    {
        QList<TDatabase *> committed;
        for (TCopyTarget &target : m_targets)
            if (target.Transaction) {
                target.Transaction->Commit();
                committed.append(target.Transaction);
                target.Transaction = nullptr;
            }
        // The commit ends the result sets the targets read in the transaction: rows not yet
        // fetched are read again.
        for (const TCopyTarget &target : m_targets)
            if (committed.contains(Database(target)) && target.DataSet->Active() &&
                target.DataSet->State() == dsBrowse)
                target.DataSet->Refresh();
    }

    /// Brings every target back, last joined first; never raises.
    void Undo() noexcept
    {
        QList<TDatabase *> rolledBack;
        for (auto it = m_targets.rbegin(); it != m_targets.rend(); ++it)
            Quietly([&] {
                TDataSet *ds = it->DataSet;
                if (ds->State() == dsInsert || ds->State() == dsEdit) ds->Cancel();
                if (it->Transaction) {
                    rolledBack.append(it->Transaction);
                    it->Transaction->Rollback();
                } else if (it->SavePoint >= 0) {
                    ds->SetSavePoint(it->SavePoint);
                } else {
                    for (auto row = it->Taken.crbegin(); row != it->Taken.crend(); ++row)
                        if (ds->BookmarkValid(*row)) {
                            ds->GotoBookmark(*row);
                            ds->Delete();
                        }
                }
            });
        // The data sets of a rolled-back database still hold the rows they wrote.
        for (const TCopyTarget &target : m_targets)
            if (rolledBack.contains(Database(target)) && target.SavePoint < 0)
                Quietly([&] {
                    if (target.DataSet->Active()) target.DataSet->Refresh();
                });
    }

private:
    /// The row's own error is the one to report: undo what can be undone.
    template <typename F>
    static void Quietly(F step) noexcept
    {
        try {
            step();
        } catch (...) {
            // The undo is best effort; the row's own error is reported.
        }
    }
    static TDatabase *Database(const TCopyTarget &target)
    {
        auto *db = dynamic_cast<TDBDataSet *>(target.DataSet);
        return db ? db->Database() : nullptr;
    }
    bool HasTransaction(const TDatabase *database) const
    {
        if (!database) return false;
        for (const TCopyTarget &target : m_targets)
            if (target.Transaction == database) return true;
        return false;
    }

    static inline TRecordsCopyUnit *s_current = nullptr;
    std::deque<TCopyTarget> m_targets; // references stay valid as targets join
};

/// Pairs the fields of a source with the writable data fields of a target of the same name.
std::vector<std::pair<TField *, TField *>> MapFields(TDataSet *source, TDataSet *target)
{
    std::vector<std::pair<TField *, TField *>> map;
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *from = source->Fields()[i];
        TField *to = target->FindField(from->FieldName());
        if (to && to->FieldKind() == fkData && !to->ReadOnly()) map.emplace_back(from, to);
    }
    return map;
}

/// The row named in messages: its key values, else its number.
QString RowName(TDataNode *node)
{
    const QString keys = node->HasKeyFields() ? node->GetKeyValuesText() : QString();
    const int number = node->DataSet()->RecNo();
    return keys.isEmpty() ? QString::number(number)
                          : QStringLiteral("%1 (%2)").arg(number).arg(keys);
}

bool CopyStopped()
{
    return IsShuttingDown() || BreakRequested;
}

} // namespace

void TProtoNode::CopyRecordsTo(TDatabus *bus, const std::function<void()> &progress)
{
    if (HasNodeState(nsCopyingRecords)) return;
    SetNodeState(nsCopyingRecords, true);
    {
        TOnFailure clear([&] { SetNodeState(nsCopyingRecords, false); });
        if (progress) progress();
        const QList<TProtoNode *> children = m_children;
        for (TProtoNode *child : children) {
            if (IsShuttingDown() || WaitDialogCancelled) break;
            TDataNode *data = child->AsDataNode();
            TDataNode *source = data ? data->MasterSource() : nullptr;
            if (!data || !data->HasMasterLink() || (source && child->HasMaster(source)))
                child->CopyRecordsTo(bus, progress);
        }
    }
    SetNodeState(nsCopyingRecords, false);
}

void TDataNode::CopyRecordsTo(TDatabus *bus, const std::function<void()> &progress)
{
    if (HasNodeState(nsCopyingRecords)) return;
    std::optional<TRecordsCopyUnit> ownUnit;
    if (!TRecordsCopyUnit::Current()) ownUnit.emplace();
    TRecordsCopyUnit &unit = *TRecordsCopyUnit::Current();
    SetNodeState(nsCopyingRecords, true);
    {
        TOnFailure fail([&] {
            SetNodeState(nsCopyingRecords, false);
            if (ownUnit) unit.Undo();
        });
        Open();
        if (!IsOpen()) Abort();
        if (IsBrowsing()) ReadDetailNodes();
        TDataNode *target = bus ? bus->FindDataNodeByName(Name()) : nullptr;
        if (target == this) target = nullptr;
        TCopyTarget *joined = nullptr;
        std::vector<std::pair<TField *, TField *>> map;
        if (target) {
            target->Open();
            if (!target->IsOpen()) Abort();
            joined = &unit.Join(target);
            map = MapFields(m_dataSet, target->DataSet());
        }
        // The target takes the rows without placing each in its order, and reads its window
        // again once at the end, also after a failure.
        auto *bulk = target ? dynamic_cast<TCursorDataSet *>(target->DataSet()) : nullptr;
        if (bulk && bulk->BulkInsert()) bulk = nullptr; // an outer copy switches it off
        if (bulk) bulk->SetBulkInsert(true);
        const auto endBulk = [bulk] {
            if (bulk) bulk->SetBulkInsert(false);
        };
        TOnFailure endBulkOnFailure(endBulk);
        // Details below this node in the tree follow its rows; the other children are copied
        // once, after the rows.
        const QList<TDataNode *> details = m_detailNodes;
        m_dataSet->First();
        while (!m_dataSet->Eof() && !CopyStopped()) {
            if (target) {
                try {
                    target->StartInsert();
                    UndoOnThrow(
                        [&] {
                            for (const auto &[from, to] : map) to->SetValue(from->HeldValue());
                            target->EndEdit(true);
                        },
                        [&] { target->CancelEdits(); });
                    unit.Took(*joined);
                } catch (const ERecordsCopyError &) {
                    throw;
                } catch (const std::exception &error) {
                    const auto *platform = dynamic_cast<const Exception *>(&error);
                    const QString message =
                        platform ? platform->Message() : QString::fromUtf8(error.what());
                    throw ERecordsCopyError(
                        QStringLiteral("Row %1 of \"%2\" could not be copied: %3")
                            .arg(RowName(this), DisplayLabel(), message));
                }
            }
            if (progress) progress();
            for (TDataNode *detail : details)
                if (detail->IsReady()) detail->CopyRecordsTo(bus, progress);
            m_dataSet->Next();
        }
        const QList<TProtoNode *> children = Children();
        for (TProtoNode *child : children) {
            if (CopyStopped() || WaitDialogCancelled) break;
            TDataNode *data = child->AsDataNode();
            if (data && details.contains(data)) continue;
            TDataNode *source = data ? data->MasterSource() : nullptr;
            if (!data || !data->HasMasterLink() || (source && child->HasMaster(source)))
                child->CopyRecordsTo(bus, progress);
        }
        // The commit reads a committed target's rows again; the end of the bulk then has
        // nothing left to read.
        if (ownUnit) unit.Commit();
        endBulk();
    }
    SetNodeState(nsCopyingRecords, false);
}
