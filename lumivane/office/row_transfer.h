#pragma once
// Batch workers that change data: the row pump that copies (or moves) rows into a target table
// by one of the pump modes, the bulk correction of a data corrector over every row in scope, and
// the generator of test records.

#include "lumivane/foundation/integration_services.h"
#include "lumivane/office/batch_thread.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TDataCorrector;

/// Message: a look-up transfer has no key fields (argument: the target).
inline constexpr int kMsgTransferNoKeys = 50126;

/// Pumps the rows of the working copy into a target (a data set, a client data file or a table
/// file) by the pump mode; with delete-source each source row written (or deleted from the
/// target) leaves the source. A target opened here is written in one go at the end of a run
/// without errors: a failing run leaves it as it was.
class TRowByRow : public TBatchThread {
    Q_OBJECT

public:
    TRowByRow(TDataSet *dataSet, const QString &caption, const QString &info1, const QString &info2,
              const QString &filter, TMySelector *selection, const QStringList &fieldMap);
    ~TRowByRow() override;

    TPumpMode Mode = dpmAppend;
    bool DeleteSource = false;
    /// Key field names at the start ("a;b"), later the mapped key target names.
    QString KeyText;
    std::function<void(TDataSet *targetCopy)> OnTarget;
    /// After each source row (on the main thread).
    std::function<void()> OnRecord;

    /// Opens the working copy and the target, checks the keys and the mapping, then starts the
    /// thread. An update or delete into an empty target ends the start silently (EAbort).
    void StartTransfer(TDataSet *target);
    TDataSet *TargetCopy() const { return m_targetCopy; }

protected:
    void RunIterator() override;
    void ItemDone() override;
    void AfterIterate() override;

private:
    void OpenTarget(TDataSet *target);
    void CheckKeys();
    void PrepareMapping();
    bool LocateTarget();
    void WriteRecord();

    QStringList m_fieldMap;
    std::vector<TFieldPair> m_pairs;
    QStringList m_keyNames;
    std::vector<TField *> m_keySources;
    TDataSet *m_target = nullptr;
    TDataSet *m_targetCopy = nullptr;
    std::unique_ptr<TDataSet> m_ownedTarget;
    QString m_clientFile; // a client data file written at the end
    bool m_failed = false;
};

/// Applies a data corrector to every row in scope (the marked rows, or all rows collected
/// first so that rows the correction moves are still visited once).
class TBatchCorrector : public TBatchThread {
    Q_OBJECT

public:
    TBatchCorrector(std::shared_ptr<TDataCorrector> corrector, const QString &info1,
                    const QString &info2);
    ~TBatchCorrector() override;

    int PauseMs = 0;
    std::function<void()> OnRecord;

    /// The walk over the selection (null: every row, collected first) from the cursor when the
    /// corrector says so.
    void Prepare(TMySelector *selection);

protected:
    void BeforeIterate() override;
    void RunIterator() override;
    void ItemDone() override;
    void AfterIterate() override;

private:
    std::shared_ptr<TDataCorrector> m_corrector;
    bool m_fromCursor = false;
};

/// Appends a number of generated records: each listed field gets a test value by its type, the
/// fields with defaults take them.
class TDbTestGenerator : public TBatchThread {
    Q_OBJECT

public:
    TDbTestGenerator(TDataSet *dataSet, const QString &info1, const QString &info2, int count,
                     std::vector<TTestFieldRule> fields);

    int PauseMs = 0;
    std::function<void()> OnRecord;

protected:
    void BeforeIterate() override;
    void RunIterator() override;
    void ItemDone() override;
    void AfterIterate() override;
    int GetItemCount() override { return m_count; }

private:
    int m_count = 0;
    std::vector<TTestFieldRule> m_rules;
    QList<TField *> m_fill;
};

/// Starts the row pump (see TRowByRow); an error of the start frees the thread and passes on.
TRowByRow *BeginRowByRowTransfer(const TRowTransferRequest &request);
/// Starts a correction; nothing (null) when the corrector's data set is empty.
TBatchCorrector *BeginBatchCorrection(const TBatchCorrectionRequest &request);
/// Starts the generator; nothing (null) for a count of 0 or less.
TDbTestGenerator *StartTestDataGeneration(const TTestDataRequest &request);
