#pragma once
// Column statistics and regressions: statistics objects fed row by row by a batch worker over a
// working copy of the caller's rows. Sums are kept in long double. At the end the results show
// in the property dialog, or (the table of regressions) go to a results file that a new
// instance of the program opens.

#include "lumivane/office/batch_thread.h"
#include "platform/classes/component.h"

#include <QString>

#include <memory>
#include <vector>

class TField;
class TMySelector;

/// The base: the field of `FieldName` in `DataSet`, the counts of taken values and of rows
/// without a usable value.
class TStatistics : public TComponent {
    LV_CLASS(TStatistics)

public:
    explicit TStatistics(TComponent *owner = nullptr) : TComponent(owner) {}

    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *value) { m_dataSet = value; }
    QString Caption() const { return m_caption; }
    void SetCaption(const QString &value) { m_caption = value; }
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &value) { m_fieldName = value; }
    TField *Field() const { return m_field; }
    int CellCount() const { return m_cellCount; }
    int EmptyCount() const { return m_emptyCount; }

    virtual void AccumulateRow() = 0;
    virtual void Reset();
    virtual void Finish() {}
    /// Shows the results read-only in the property dialog.
    virtual void ShowResult();

    /// The field's value as a number: a calculated field's display text parsed, nothing for a
    /// null field.
    static bool GetValue(TField *field, long double &value);

protected:
    TField *m_field = nullptr;
    int m_cellCount = 0;
    int m_emptyCount = 0;

private:
    TDataSet *m_dataSet = nullptr;
    QString m_caption;
    QString m_fieldName;
};

class TNumericStats : public TStatistics {
    LV_CLASS(TNumericStats)

public:
    using TStatistics::TStatistics;
    double AvgValue() const { return double(m_avg); }
    double MinValue() const { return double(m_min); }
    double MaxValue() const { return double(m_max); }
    double SumValue() const { return double(m_sum); }
    double SampleSpan() const { return double(m_span); }

    void AccumulateRow() override;
    void Reset() override;
    void Finish() override;

private:
    long double m_avg = 0, m_min = 0, m_max = 0, m_sum = 0, m_span = 0;
};

class TDateTimeStats : public TStatistics {
    LV_CLASS(TDateTimeStats)

public:
    using TStatistics::TStatistics;
    double MinValue() const { return double(m_min); }
    double MaxValue() const { return double(m_max); }
    double ZYearDiff() const { return double(m_days / 365.25L); }
    double ZMonthDiff() const { return double(m_days / 30.4375L); }
    double ZDWeekDiff() const { return double(m_days / 7); }
    double ZDayDiff() const { return double(m_days); }
    double ZCHourDiff() const { return double(m_days * 24); }

    void AccumulateRow() override;
    void Reset() override;
    void Finish() override;

private:
    long double m_min = 0, m_max = 0, m_days = 0;
};

class TStringStats : public TStatistics {
    LV_CLASS(TStringStats)

public:
    using TStatistics::TStatistics;
    int MinLen() const { return m_minLen; }
    int MaxLen() const { return m_maxLen; }
    int TotalLen() const { return m_totalLen; }

    void AccumulateRow() override;
    void Reset() override;
    void Finish() override;

private:
    int m_minLen = 0, m_maxLen = 0, m_totalLen = 0;
};

/// A least-squares fit of the y field (`FieldName`) on the x field, optionally on logarithms.
class TRegressor : public TStatistics {
    LV_CLASS(TRegressor)

public:
    using TStatistics::TStatistics;
    QString Formula() const { return GetFormula(); }
    double AFactor() const { return double(m_a); }
    double B1Factor() const { return double(m_b1); }
    int ErrorCount() const { return m_errorCount; }

    QString XFieldName() const { return m_xFieldName; }
    void SetXFieldName(const QString &value) { m_xFieldName = value; }
    QString XLabel() const { return m_xLabel; }
    void SetXLabel(const QString &value) { m_xLabel = value; }
    QString YLabel() const { return m_yLabel; }
    void SetYLabel(const QString &value) { m_yLabel = value; }
    bool YLn() const { return m_yLn; }
    void SetYLn(bool value) { m_yLn = value; }
    bool XLn() const { return m_xLn; }
    void SetXLn(bool value) { m_xLn = value; }

    virtual QString GetFormula() const;
    void Reset() override;

protected:
    /// The row's (x, y) after the logarithms; false when the row only counts.
    bool RowPoint(long double &x, long double &y);

    TField *m_xField = nullptr;
    long double m_a = 0, m_b1 = 0;
    int m_errorCount = 0;

private:
    QString m_xFieldName, m_xLabel, m_yLabel;
    bool m_yLn = false, m_xLn = false;
};

/// The line y = A + B1 * x; `BPFactor` is the correlation coefficient.
class TRegression : public TRegressor {
    LV_CLASS(TRegression)

public:
    using TRegressor::TRegressor;
    double BPFactor() const { return double(m_bp); }

    QString GetFormula() const override;
    void AccumulateRow() override;
    void Reset() override;
    void Finish() override;

private:
    long double m_bp = 0;
    long double m_sx = 0, m_sy = 0, m_sxy = 0, m_sx2 = 0, m_sy2 = 0;
};

/// The parabola y = A + B1 * x + B2 * x^2.
class TRegression2 : public TRegressor {
    LV_CLASS(TRegression2)

public:
    using TRegressor::TRegressor;
    double B2Factor() const { return double(m_b2); }
    bool Solvable() const { return m_solvable; }

    QString GetFormula() const override;
    void AccumulateRow() override;
    void Reset() override;
    void Finish() override;

private:
    long double m_b2 = 0;
    long double m_sx = 0, m_sx2 = 0, m_sx3 = 0, m_sx4 = 0, m_sy = 0, m_sxy = 0, m_sx2y = 0;
    bool m_solvable = false;
};

/// Four regressions (plain, ln x, ln y, both) for every pair of visible numeric fields; the
/// results go to a results file that a new instance of the program opens.
class TTableRegres : public TStatistics {
    LV_CLASS(TTableRegres)

public:
    using TStatistics::TStatistics;
    QString ResultFile() const { return m_resultFile; }
    void SetResultFile(const QString &value) { m_resultFile = value; }
    const std::vector<std::unique_ptr<TRegression>> &Regressions() const { return m_regressions; }

    void AccumulateRow() override;
    void Reset() override;
    void Finish() override;
    /// Writes the results file and starts the program with it.
    void ShowResult() override;
    /// Writes the results file afresh.
    void WriteResultFile();

private:
    std::vector<std::unique_ptr<TRegression>> m_regressions;
    QString m_resultFile;
};

/// The worker that feeds a statistics object (owned) with the rows.
class TBatchStats : public TBatchThread {
    Q_OBJECT

public:
    TBatchStats(TDataSet *dataSet, std::unique_ptr<TStatistics> stats);
    ~TBatchStats() override;
    TStatistics *Stats() const { return m_stats.get(); }

protected:
    void BeforeIterate() override;
    void RunIterator() override;
    void ItemDone() override;
    void AfterIterate() override;

private:
    std::unique_ptr<TStatistics> m_stats;
    bool m_failed = false;
};

/// Starts the statistics over the data set's rows (the selection's, null: all).
TBatchStats *StartBatchStats(TDataSet *dataSet, TMySelector *selection,
                             std::unique_ptr<TStatistics> stats);
