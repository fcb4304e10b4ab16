/*
 * Computes figures over the rows of a data set in a worker thread and shows them from the main
 * thread. TBatchStats leads a statistics object through a fixed order: Reset finds the fields and
 * clears the running values, AccumulateRow adds one row, Finish turns the sums into results and
 * ShowResult presents them. The getters therefore give final figures only after Finish. A run that
 * was terminated or threw an exception skips both Finish and the display. The table of regressions
 * passes the same calls on to many single fits and writes their results to a file.
 */
#include "lumivane/office/batch_stats.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/data/builtin_data_files.h"
#include "lumivane/model/data/client_table.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/format.h"

#include <cmath>
#include <limits>

// The null in the setter's place makes each property read-only here and in the blocks below,
// because the figures are computed and not entered.
LV_PUBLISHED(TStatistics, TComponent)
{
    c.Prop("CellCount", &Self::CellCount, nullptr);
    c.Prop("EmptyCount", &Self::EmptyCount, nullptr);
}

LV_PUBLISHED(TNumericStats, TStatistics)
{
    c.Prop("AvgValue", &Self::AvgValue, nullptr);
    c.Prop("MinValue", &Self::MinValue, nullptr);
    c.Prop("MaxValue", &Self::MaxValue, nullptr);
    c.Prop("SumValue", &Self::SumValue, nullptr);
    c.Prop("SampleSpan", &Self::SampleSpan, nullptr);
}

LV_PUBLISHED(TDateTimeStats, TStatistics)
{
    c.Prop("MinValue", &Self::MinValue, nullptr);
    c.Prop("MaxValue", &Self::MaxValue, nullptr);
    // These five express one span in different units: 7 days read as 1 week, 168 hours, about 0.23
    // months and about 0.019 years.
    c.Prop("ZYearDiff", &Self::ZYearDiff, nullptr);
    c.Prop("ZMonthDiff", &Self::ZMonthDiff, nullptr);
    c.Prop("ZDWeekDiff", &Self::ZDWeekDiff, nullptr);
    c.Prop("ZDayDiff", &Self::ZDayDiff, nullptr);
    c.Prop("ZCHourDiff", &Self::ZCHourDiff, nullptr);
}

LV_PUBLISHED(TStringStats, TStatistics)
{
    c.Prop("MinLen", &Self::MinLen, nullptr);
    c.Prop("MaxLen", &Self::MaxLen, nullptr);
    c.Prop("TotalLen", &Self::TotalLen, nullptr);
}

LV_PUBLISHED(TRegressor, TStatistics)
{
    // Formula() itself is not virtual but calls the virtual GetFormula, so this single
    // registration also serves the line and the parabola.
    c.Prop("Formula", &Self::Formula, nullptr);
    c.Prop("AFactor", &Self::AFactor, nullptr);
    c.Prop("B1Factor", &Self::B1Factor, nullptr);
    c.Prop("ErrorCount", &Self::ErrorCount, nullptr);
}

LV_PUBLISHED(TRegression, TRegressor)
{
    c.Prop("BPFactor", &Self::BPFactor, nullptr);
}

LV_PUBLISHED(TRegression2, TRegressor)
{
    c.Prop("B2Factor", &Self::B2Factor, nullptr);
}

// Publishes nothing of its own, since its ShowResult writes a file and does not open the property
// dialog.
LV_PUBLISHED(TTableRegres, TStatistics) {}

namespace {

// Marks a factor or figure that could not be computed. NaN compares unequal even to itself, so
// test for it with std::isnan.
constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();
constexpr long double kInf = std::numeric_limits<long double>::infinity();
constexpr int kLexStatistics = 34;
constexpr int kLexDataProcessing = 198;
constexpr int kLexLinearRegression = 208;
constexpr int kLabelLimit = 20;

/// A factor as the formula shows it: four decimals and a three-digit exponent.
QString FactorText(long double value)
{
    // The precision of 5 includes the digit before the point, so 12.5 reads 1.2500E+001.
    return FloatToStrF(double(value), ffExponent, 5, 3);
}

bool IsNumericFieldClass(const TField *field)
{
    return dynamic_cast<const TNumericField *>(field) != nullptr;
}

} // namespace

// ---- TStatistics -----------------------------------------------------------------------------

void TStatistics::Reset()
{
    m_cellCount = 0;
    m_emptyCount = 0;
    // A field found once is kept, so the data set and the field name have to be set before the
    // first Reset.
    if (!m_field && m_dataSet) m_field = m_dataSet->FindField(m_fieldName);
}

void TStatistics::ShowResult()
{
    // Only fills the hook's last parameter; its value is not used afterwards. With no hook
    // installed nothing is shown.
    bool applyToAll = false;
    if (const auto &show = DialogServices().ShowPropertyDialog) show(m_caption, this, applyToAll);
}

bool TStatistics::GetValue(TField *field, long double &value)
{
    if (!field) return false;
    // Comes before the null test, so for a calculated field the display text alone decides. Text
    // that does not parse returns false and leaves value untouched.
    if (field->Calculated()) {
        double parsed = 0;
        if (!TryStrToFloat(field->DisplayText(), parsed)) return false;
        value = parsed;
        return true;
    }
    if (field->IsNull()) return false;
    value = field->AsFloat();
    return true;
}

// ---- numbers, dates and texts ------------------------------------------------------------------

void TNumericStats::Reset()
{
    TStatistics::Reset();
    m_sum = m_avg = m_span = 0;
    // With these start values the first number v wins both comparisons, since min(inf, v) and
    // max(-inf, v) are both v.
    m_min = kInf;
    m_max = -kInf;
}

void TNumericStats::AccumulateRow()
{
    long double v = 0;
    if (!GetValue(m_field, v)) {
        ++m_emptyCount;
        return;
    }
    m_sum += v;
    m_min = std::min(m_min, v);
    m_max = std::max(m_max, v);
    ++m_cellCount;
}

void TNumericStats::Finish()
{
    // Without any value the infinities from Reset must not remain as results, and the division
    // below would be by zero. For the values 2, 4 and 9 the sum is 15, the average 5 and the span
    // 7.
    if (m_cellCount < 1) {
        m_min = m_max = kNaN;
        return;
    }
    m_avg = m_sum / m_cellCount;
    m_span = m_max - m_min;
}

void TDateTimeStats::Reset()
{
    TStatistics::Reset();
    m_min = kInf;
    m_max = -kInf; // dates before the epoch are negative
    m_days = 0;
}

void TDateTimeStats::AccumulateRow()
{
    // Tests the field directly and not through GetValue, so a null field counts as empty even when
    // it is calculated.
    if (!m_field || m_field->IsNull()) {
        ++m_emptyCount;
        return;
    }
    const long double v = m_field->AsDateTime();
    ++m_cellCount;
    m_min = std::min(m_min, v);
    m_max = std::max(m_max, v);
}

void TDateTimeStats::Finish()
{
    // An empty column ends with zeros here, where TNumericStats uses NaN for its minimum and
    // maximum.
    if (m_cellCount < 1) {
        m_min = m_max = 0;
        m_days = 0;
        return;
    }
    // Date values count days with the time as a fraction, so a difference of 1.5 means 36 hours.
    m_days = m_max - m_min;
}

void TStringStats::Reset()
{
    TStatistics::Reset();
    m_minLen = std::numeric_limits<int>::max();
    m_maxLen = m_totalLen = 0;
}

void TStringStats::AccumulateRow()
{
    // A calculated field passes even when null, and its text is then judged below; an empty text
    // counts as an empty cell as well.
    if (!m_field || (m_field->IsNull() && !m_field->Calculated())) {
        ++m_emptyCount;
        return;
    }
    const QString text = m_field->AsString();
    if (text.isEmpty()) {
        ++m_emptyCount;
        return;
    }
    // QString counts UTF-16 units, so a character outside the basic plane adds 2 to the length.
    const int length = int(text.size());
    m_minLen = std::min(m_minLen, length);
    m_maxLen = std::max(m_maxLen, length);
    m_totalLen += length;
    ++m_cellCount;
}

void TStringStats::Finish()
{
    // Otherwise the start value, the largest int, would appear as the shortest length; the other
    // two figures are already 0.
    if (m_cellCount == 0) m_minLen = 0;
}

// ---- regressions -------------------------------------------------------------------------------

void TRegressor::Reset()
{
    TStatistics::Reset();
    if (!m_xField && DataSet()) m_xField = DataSet()->FindField(m_xFieldName);
    // NaN stays in place when Finish finds no solution, and GetFormula then returns an empty text.
    m_a = m_b1 = kNaN;
    m_errorCount = 0;
}

QString TRegressor::GetFormula() const
{
    if (m_cellCount < 2 || std::isnan(m_a) || std::isnan(m_b1)) return QString();
    const QString y = (m_yLn ? QStringLiteral("LN([%1])") : QStringLiteral("[%1]"))
                          .arg(EllipsizeText(m_yLabel, kLabelLimit));
    const QString x = (m_xLn ? QStringLiteral("LN([%1])") : QStringLiteral("[%1]"))
                          .arg(EllipsizeText(m_xLabel, kLabelLimit));
    // The sign is written apart from the absolute value, so A = 1.5 and B1 = -2 give "1.5000E+000
    // - 2.0000E+000 * [x label]" and not a plus followed by a minus.
    return y + QStringLiteral(" = ") + FactorText(m_a) +
           (m_b1 >= 0 ? QStringLiteral(" + ") : QStringLiteral(" - ")) +
           FactorText(std::fabs(m_b1)) + QStringLiteral(" * ") + x;
}

bool TRegressor::RowPoint(long double &x, long double &y)
{
    // The short-circuit makes a row with both values missing count once. Each row ends up in one
    // count only: empty, error, or the cell count that the caller raises on true.
    if (!GetValue(m_xField, x) || !GetValue(m_field, y)) {
        ++m_emptyCount;
        return false;
    }
    // Logarithms exist only above zero, so this check must precede the std::log calls. Such a row
    // has values and is therefore an error, not an empty cell.
    if ((m_yLn && y <= 0) || (m_xLn && x <= 0)) {
        ++m_errorCount;
        return false;
    }
    if (m_yLn) y = std::log(y);
    if (m_xLn) x = std::log(x);
    return true;
}

void TRegression::Reset()
{
    TRegressor::Reset();
    m_sx = m_sy = m_sxy = m_sx2 = m_sy2 = 0;
    m_bp = kNaN;
}

void TRegression::AccumulateRow()
{
    long double x = 0, y = 0;
    if (!RowPoint(x, y)) return;
    m_sx += x;
    m_sy += y;
    m_sxy += x * y;
    m_sx2 += x * x;
    m_sy2 += y * y;
    ++m_cellCount;
}

void TRegression::Finish()
{
    // The sums are turned into sums about the means. For (1,3), (2,5), (3,7): sxy = 34 - 6*15/3 =
    // 4, sxx = 14 - 36/3 = 2 and syy = 83 - 225/3 = 8, so B1 = 2, A = (15 - 2*6)/3 = 1 and the
    // correlation is 4/sqrt(16) = 1.
    const long double n = m_cellCount;
    if (m_cellCount < 2) return;
    const long double sxy = m_sxy - m_sx * m_sy / n;
    // Rounding can leave this slightly off zero when all x agree, so the check below uses a
    // tolerance scaled by m_sx2. Its negated form also stops on NaN.
    const long double sxx = m_sx2 - m_sx * m_sx / n;
    const long double syy = m_sy2 - m_sy * m_sy / n;
    // All x equal: no line through them (the factors stay NaN).
    if (!(std::fabs(sxx) > 1e-12L * std::max(1.0L, m_sx2))) return;
    m_b1 = sxy / sxx;
    m_a = (m_sy - m_b1 * m_sx) / n;
    const long double denominator = sxx * syy;
    // Equal y values such as 4, 4, 4 make syy 0: the line exists with slope 0, but the correlation
    // is undefined and stays NaN.
    m_bp = denominator > 0 ? sxy / std::sqrt(denominator) : kNaN;
}

QString TRegression::GetFormula() const
{
    return TRegressor::GetFormula();
}

void TRegression2::Reset()
{
    TRegressor::Reset();
    m_b2 = kNaN;
    m_sx = m_sx2 = m_sx3 = m_sx4 = m_sy = m_sxy = m_sx2y = 0;
    m_solvable = false;
}

void TRegression2::AccumulateRow()
{
    long double x = 0, y = 0;
    if (!RowPoint(x, y)) return;
    const long double x2 = x * x;
    m_sx += x;
    m_sx2 += x2;
    m_sx3 += x2 * x;
    m_sx4 += x2 * x2;
    m_sy += y;
    m_sxy += x * y;
    m_sx2y += x2 * y;
    ++m_cellCount;
}

namespace {

long double Det3(long double a, long double b, long double c, long double d, long double e,
                 long double f, long double g, long double h, long double i)
{
    // Expands along the first row; the arguments are the matrix row by row.
    return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

} // namespace

void TRegression2::Finish()
{
    const long double n = m_cellCount;
    // Determinant of the normal equations with the rows (n, Σx, Σx²), (Σx, Σx², Σx³) and (Σx²,
    // Σx³, Σx⁴). For x = 0, 1, 2, 3 the sums are 4, 6, 14, 36 and 98, which gives 304 - 504 + 280
    // = 80.
    const long double d = Det3(n, m_sx, m_sx2, m_sx, m_sx2, m_sx3, m_sx2, m_sx3, m_sx4);
    // The determinant against the size of its terms, so that large or small x scale alike.
    const long double scale = n * m_sx2 * m_sx4;
    // Three points with different x always lie exactly on a parabola, so a fit needs a fourth.
    // Fewer than three distinct x values bring the determinant to about zero, and the factors then
    // stay NaN.
    m_solvable = m_cellCount >= 4 && scale > 0 && std::fabs(d) > 1e-12L * scale;
    if (!m_solvable) return;
    // Cramer's rule: the column of y sums replaces the first, second and third matrix column in
    // turn. For y = 1, 3, 7, 13 at x = 0 to 3 all three numerators are 80, so A = B1 = B2 = 1.
    m_a = Det3(m_sy, m_sx, m_sx2, m_sxy, m_sx2, m_sx3, m_sx2y, m_sx3, m_sx4) / d;
    m_b1 = Det3(n, m_sy, m_sx2, m_sx, m_sxy, m_sx3, m_sx2, m_sx2y, m_sx4) / d;
    m_b2 = Det3(n, m_sx, m_sy, m_sx, m_sx2, m_sxy, m_sx2, m_sx3, m_sx2y) / d;
}

QString TRegression2::GetFormula() const
{
    // Must come first: the base returns an empty text for unsolved factors, and the square term
    // would be appended to it.
    if (!m_solvable) return QString();
    const QString x = (XLn() ? QStringLiteral("LN([%1])") : QStringLiteral("[%1]"))
                          .arg(EllipsizeText(XLabel(), kLabelLimit));
    return TRegressor::GetFormula() + (m_b2 >= 0 ? QStringLiteral(" + ") : QStringLiteral(" - ")) +
           FactorText(std::fabs(m_b2)) + QStringLiteral(" * ") + x + QStringLiteral(" ^ 2");
}

// ---- the table of regressions ---------------------------------------------------------------------

void TTableRegres::Reset()
{
    TStatistics::Reset();
    // Discards the fits of an earlier run, which would otherwise be kept beside the new ones.
    m_regressions.clear();
    TDataSet *ds = DataSet();
    if (!ds) return;
    QList<TField *> numeric;
    for (TField *field : ds->Fields())
        if (field->Visible() && IsNumericFieldClass(field)) numeric << field;
    // j starts after i, so each pair is taken once, with the earlier field as y and the later as
    // x. Three numeric fields make 3 pairs and 12 fits.
    for (qsizetype i = 0; i < numeric.size(); ++i)
        for (qsizetype j = i + 1; j < numeric.size(); ++j)
            for (int kind = 0; kind < 4; ++kind) {
                auto regression = std::make_unique<TRegression>();
                regression->SetDataSet(ds);
                regression->SetFieldName(numeric[i]->FieldName());
                regression->SetXFieldName(numeric[j]->FieldName());
                regression->SetYLabel(numeric[i]->DisplayLabel());
                regression->SetXLabel(numeric[j]->DisplayLabel());
                // The kinds are 0 plain, 1 logarithm of x, 2 logarithm of y and 3 both.
                regression->SetXLn(kind == 1 || kind == 3);
                regression->SetYLn(kind == 2 || kind == 3);
                m_regressions.push_back(std::move(regression));
            }
    // Has to follow the setters above, because each fit looks up its fields by name in the given
    // data set.
    for (const auto &regression : m_regressions) regression->Reset();
}

void TTableRegres::AccumulateRow()
{
    // Each fit keeps its own counts, since missing values and logarithms drop different rows; the
    // table's inherited counts stay 0.
    for (const auto &regression : m_regressions) regression->AccumulateRow();
}

void TTableRegres::Finish()
{
    for (const auto &regression : m_regressions) regression->Finish();
}

void TTableRegres::WriteResultFile()
{
    std::unique_ptr<TClientTable> table(CreateRegressionTable(m_resultFile));
    for (const auto &r : m_regressions) {
        table->Append();
        const long double bp = r->BPFactor();
        // Without a usable correlation these four columns stay unset, yet the row is still written
        // with its labels and counts. A coefficient of -0.9 gives R2 0.81, Sign "-" and CorCoef
        // 0.9.
        if (!std::isnan(bp) && bp != 0) {
            table->FieldByName(QStringLiteral("R2"))->SetAsFloat(double(bp * bp));
            table->FieldByName(QStringLiteral("Sign"))
                ->SetAsString(bp >= 0 ? QStringLiteral("+") : QStringLiteral("-"));
            table->FieldByName(QStringLiteral("CorCoef"))->SetAsFloat(double(std::fabs(bp)));
            table->FieldByName(QStringLiteral("Formula"))->SetAsString(r->Formula());
        }
        table->FieldByName(QStringLiteral("YField"))->SetAsString(r->YLabel());
        table->FieldByName(QStringLiteral("XField"))->SetAsString(r->XLabel());
        table->FieldByName(QStringLiteral("CellCount"))->SetAsInteger(r->CellCount());
        table->FieldByName(QStringLiteral("EmptyCount"))->SetAsInteger(r->EmptyCount());
        table->FieldByName(QStringLiteral("ErrorCount"))->SetAsInteger(r->ErrorCount());
        table->FieldByName(QStringLiteral("YLn"))->SetAsBoolean(r->YLn());
        table->FieldByName(QStringLiteral("XLn"))->SetAsBoolean(r->XLn());
        table->Post();
    }
    table->SaveOwnFile();
    table->Close();
}

void TTableRegres::ShowResult()
{
    // The file must be complete and closed before the new program instance is told to open it.
    WriteResultFile();
    RunSelf({m_resultFile});
}

// ---- the worker ------------------------------------------------------------------------------

TBatchStats::TBatchStats(TDataSet *dataSet, std::unique_ptr<TStatistics> stats)
    : TBatchThread(dataSet, LexiconText(kLexDataProcessing), stats->Caption(),
                   LexiconText(dynamic_cast<TRegression *>(stats.get()) ? kLexLinearRegression
                                                                        : kLexStatistics),
                   QString()),
      m_stats(std::move(stats))
{}

TBatchStats::~TBatchStats()
{
    // Detaches the iterator while m_stats and the base part still exist, as both are destroyed
    // only after this body.
    SetIterator(nullptr);
}

void TBatchStats::BeforeIterate()
{
    TBatchThread::BeforeIterate();
    // The fields must belong to the working copy, so it is set before Reset looks them up.
    m_stats->SetDataSet(WorkingCopy());
    m_stats->Reset();
}

void TBatchStats::RunIterator()
{
    try {
        TBatchThread::RunIterator();
    } catch (...) {
        // Remembered so that AfterIterate does not present half-summed figures; the rethrow leaves
        // the exception to the caller.
        m_failed = true;
        throw;
    }
}

void TBatchStats::ItemDone()
{
    TBatchThread::ItemDone();
    // Reads the fields at the current record, so it has to run before the working copy moves on.
    m_stats->AccumulateRow();
}

void TBatchStats::AfterIterate()
{
    TBatchThread::AfterIterate();
    if (Terminated() || m_failed) return;
    m_stats->Finish();
    // Dialogs belong to the main thread, so the display goes through Synchronize while Finish
    // still runs in the worker. The wait dialog is hidden before the results appear.
    Synchronize([this] {
        HideWaitDialog();
        m_stats->ShowResult();
    });
}

TBatchStats *StartBatchStats(TDataSet *dataSet, TMySelector *selection,
                             std::unique_ptr<TStatistics> stats)
{
    auto thread = std::make_unique<TBatchStats>(dataSet, std::move(stats));
    // The working set and the iterator must be ready before Resume lets the thread run. Until
    // release, the unique_ptr destroys the thread object if one of these steps throws; after it,
    // the unique_ptr can no longer delete a running thread.
    thread->OpenWorkingSet();
    thread->AttachIterator(selection, false);
    TBatchStats *running = thread.release();
    running->Resume();
    return running;
}
