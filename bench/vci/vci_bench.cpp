// The picture navigator's rebuild over a plan whose child node holds 5,000 shapes (LV_BENCH_VCI_
// SHAPES when set; the SQLite tables are built in the temp folder the first time and kept
// there): every record of the child node is read, its stored shape made and placed.
// Run: QT_QPA_PLATFORM=offscreen build/bench/vci/bench_vci --benchmark_min_time=1

#include "bench/cached_tables.h"
#include "lumivane/forms/vci_controls.h"
#include "lumivane/forms/vci_view.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/views/data_tree.h"
#include "platform/classes/filer.h"
#include "platform/db/fields.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"
#include "platform/rtl/streams.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A missing, non-numeric or non-positive setting means 5,000. The count also names the kept file.
qint64 shapeCount()
{
    const qint64 n = qEnvironmentVariableIntValue("LV_BENCH_VCI_SHAPES");
    return n > 0 ? n : 5000;
}

// A small stored shape, the same for every record but its place (set by the rebuild's reader).
QString shapeHex()
{
    // The shape is written once through the component stream and turned into hex because it goes
    // into the SQL text as a blob literal, which takes two digits for each byte.
    TVCIShape shape(nullptr);
    shape.setGeometry(10, 10, 16, 16);
    shape.Shape()->SetStyle(ssCircle);
    TMemoryStream out;
    WriteComponentToStream(&out, &shape);
    return QString::fromLatin1(out.Bytes().toHex());
}

const QString &tablePath()
{
    // All items get PlanNo 1, the number of the only plan, so that plan's details are all the
    // shapes. The hex text replaces %1 inside X'...' before kBenchNumbers is appended. The count
    // in the file name keeps tables of different sizes apart.
    static const QString path = CachedSqliteTable(
        QStringLiteral("lumivane_vci_bench_%1.db").arg(shapeCount()),
        {QStringLiteral("CREATE TABLE plans (PlanNo INTEGER PRIMARY KEY, Plan BLOB)"),
         QStringLiteral("INSERT INTO plans VALUES (1, NULL)"),
         QStringLiteral("CREATE TABLE items (PlanNo INTEGER, ItemNo INTEGER, Name VARCHAR(20), "
                        "Item BLOB, PRIMARY KEY (PlanNo, ItemNo))"),
         QStringLiteral("INSERT INTO items SELECT 1, x, 'shape ' || x, X'%1' FROM ")
                 .arg(shapeHex()) +
             kBenchNumbers},
        shapeCount());
    return path;
}

// Places the node under master, which is the root folder for the plans and the plans node for the
// items. The node is left closed so that the caller can still link it to its master's records.
TDataNode *Table(TDatabus *bus, const QString &name, TProtoNode *master, const QString &table)
{
    auto *node = new TDataNode(bus);
    node->SetName(name);
    node->NewGUID();
    node->SetMasterNode(master);
    node->CreateDataSetOfClass(QStringLiteral("TMyTable"));
    auto *t = static_cast<TMyTable *>(node->DataSet());
    t->SetDatabaseName(tablePath());
    t->SetTableName(table);
    return node;
}

// The order matters: the field can be found only in an open data set, and its extension only once
// the missing ones have been created. If the field has no blob extension, it stays unmarked and
// nothing is reported. The node is left open.
void MarkObjectField(TDataNode *node, const QString &name)
{
    node->Open();
    IsInteractive = true;
    node->MakeFieldsPersistent();
    node->CreateMissingFieldExts();
    auto *ext = dynamic_cast<TBlobExt *>(node->FindFieldExt(node->DataSet()->FindField(name)));
    if (ext) ext->SetMediaType(bmtObject);
}

void BM_RebuildOverShapes(benchmark::State &state)
{
    // Declared first so that it is destroyed last, after the client, tree and view that were given
    // a pointer to it.
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    TDataNode *plans =
        Table(bus.get(), QStringLiteral("Plans"), bus->RootFolder(), QStringLiteral("plans"));
    TDataNode *items = Table(bus.get(), QStringLiteral("Items"), plans, QStringLiteral("items"));
    // Ties the items to the current plan through PlanNo. This is done before MarkObjectField opens
    // the nodes.
    static_cast<TMyTable *>(items->DataSet())->SetMasterFields(QStringLiteral("PlanNo"));
    items->SetMasterSource(plans);
    MarkObjectField(plans, QStringLiteral("Plan"));
    MarkObjectField(items, QStringLiteral("Item"));
    // Declared before the tree, which keeps pointers to both sources, so they outlive it.
    TMyDataSource master, detail;
    TDataTree tree;
    // Passes the bus's notifications on to the tree. The callback holds the tree by reference; the
    // client is declared after it and so is destroyed first, which leaves no call to a dead tree.
    TBusClient client(bus.get(), [&tree](TDatabus *, int code, TObject *subject) {
        tree.BusNotification(code, subject);
    });
    tree.resize(300, 400);
    tree.SetDataSource(&master);
    tree.SetDetailSource(&detail);
    tree.SetDataBus(bus.get());
    bus->Open();
    // The view works from the tree's selection, so without the plans node selected there would be
    // nothing to rebuild. Returning here leaves the loop unrun, and the result is reported as an
    // error.
    if (!tree.LocateNode(plans, false)) {
        state.SkipWithError("the plan node cannot be selected");
        return;
    }
    TVCIView view;
    view.resize(800, 600);
    view.show();
    view.SetDataTree(&tree);
    view.SetDataBus(bus.get());
    qint64 objects = 0;
    for (auto _ : state) {
        // Only the rebuild and the reading of the proxy count are timed; the nodes, the tree and
        // the view are set up once.
        view.Rebuild();
        objects = qint64(view.Controller()->Proxies().size());
    }
    // Empties the view while the tree and the bus it works with still exist.
    view.Clear();
    // The number of objects after the last rebuild, which shows whether the shapes were really
    // made.
    state.counters["objects"] = double(objects);
}
BENCHMARK(BM_RebuildOverShapes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Qt reads this when the application object is built, so it has to come first; the benchmark
    // then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    StartEngine(QString());
    RegisterDbClasses();
    RegisterEngineClasses();
    RegisterDataSetClasses();
    RegisterBusClasses();
    // Runs after QApplication has taken out Qt's options, so an argument still left after this
    // call belongs to neither and stops the program.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The bus and the nodes live inside the benchmark function, so none is left when the engine
    // shuts down.
    ShutdownEngine();
    return 0;
}
