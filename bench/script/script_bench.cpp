// The script language against QJSEngine on the same work: a loop of 1,000,000 iterations with
// arithmetic, string concatenation and a built-in call. Also a data set scanned by a script
// next to the same scan in C++.

#include "bench/ratio_reporter.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/glue.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <benchmark/benchmark.h>

namespace {

constexpr int kIterations = 1000000;

// Loops in the language count with a run-time parameter; assignments are statements, so the
// loop body keeps its state in parameters too.
const char *const kGlueLoop =
    "params(0).setvalue(0); params(1).setvalue(0); params(2).setvalue(0);\n"
    "while(params(0).inc <= 1000000,\n"
    "  list(params(1).setvalue(params(1).asfloat * 0.5 + params(0).asinteger mod 7),\n"
    "       params(2).setvalue(abs(length('item ' + params(0).asinteger) - 3))));\n"
    "Result := params(2).asinteger";

const char *const kJsLoop = "(function() { var n = 0, acc = 0, len = 0;\n"
                            "  while (++n <= 1000000) { acc = acc * 0.5 + n % 7; len = "
                            "Math.abs(('item ' + n).length - 3); }\n"
                            "  return len; })()";

void BM_GlueLoop(benchmark::State &state)
{
    TGlue glue;
    glue.SetParams({TScriptValue(0), TScriptValue(0), TScriptValue(0)});
    glue.SetText(QString::fromLatin1(kGlueLoop));
    glue.Compile();
    for (auto _ : state) {
        if (!glue.Run()) state.SkipWithError("the script did not run");
        benchmark::DoNotOptimize(glue.Outcome());
    }
    if (glue.OutcomeText() != QLatin1String("9")) state.SkipWithError("wrong outcome");
    state.SetItemsProcessed(state.iterations() * kIterations);
}

void BM_QJSEngineLoop(benchmark::State &state)
{
    QJSEngine engine;
    for (auto _ : state) {
        const QJSValue result = engine.evaluate(QString::fromLatin1(kJsLoop));
        benchmark::DoNotOptimize(result.toInt());
        if (result.toInt() != 9) state.SkipWithError("wrong outcome");
    }
    state.SetItemsProcessed(state.iterations() * kIterations);
}

constexpr int kRows = 100000;

// A client data set of kRows rows (Id, Amount = Id mod 10).
std::unique_ptr<TClientDataSet> MakeRows()
{
    auto set = std::make_unique<TClientDataSet>(nullptr);
    set->FieldDefs().Add(QStringLiteral("Id"), ftInteger);
    set->FieldDefs().Add(QStringLiteral("Amount"), ftFloat);
    set->CreateDataSet();
    set->SetLogChanges(false);
    for (int i = 0; i < kRows; ++i) set->AppendRecord({i, double(i % 10)});
    return set;
}

// A script scanning a data set through member calls: navigation, a field by name, a sum.
void BM_GlueDataSetScan(benchmark::State &state)
{
    auto set = MakeRows();
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("rows"), ScriptObjectOf(set.get()));
    glue.SetParams({TScriptValue(0.0)});
    glue.SetText(QStringLiteral("params(0).setvalue(0); rows.first;\n"
                                "while(not(rows.eof), list(params(0).setvalue(params(0).asfloat + "
                                "rows.Amount.asfloat), rows.next));\n"
                                "Result := params(0).asfloat"));
    for (auto _ : state) {
        if (!glue.Run()) state.SkipWithError("the script did not run");
        if (glue.Outcome().AsDouble() != 450000.0) state.SkipWithError("wrong sum");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The same scan in C++ over the same data set, for the member-call overhead.
void BM_NativeDataSetScan(benchmark::State &state)
{
    auto set = MakeRows();
    for (auto _ : state) {
        double sum = 0;
        TField *amount = set->FieldByName(QStringLiteral("Amount"));
        for (set->First(); !set->Eof(); set->Next()) sum += amount->AsFloat();
        if (sum != 450000.0) state.SkipWithError("wrong sum");
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

} // namespace

BENCHMARK(BM_GlueDataSetScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NativeDataSetScan)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GlueLoop)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_QJSEngineLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    return RunBenchmarksWithRatios(argc, argv,
                                   {
                                       {"BM_GlueLoop", "BM_QJSEngineLoop"},
                                       {"BM_GlueDataSetScan", "BM_NativeDataSetScan"},
                                   });
}
