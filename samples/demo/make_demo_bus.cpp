// Makes the demo bus, demo.zqx, over the demo data in the same folder (business.sqlite and
// countries.xml): folders, table nodes over the business database, a query node, a
// master/detail pair (orders and their lines) and a node over the countries client data set.
// Identities are fixed, so the same folder always gives the same file. The data nodes carry the
// pictures a designer gives them (tree rows and records) and the nodes whose records are typed in
// directly have grid editing on. The table nodes keep persistent fields with the settings a
// designer gives them: labels, an e-mail kind, pick lists, look-ups into other nodes, rich-text
// customer notes and a field of the products that shows the product's order lines. Making
// those fields reads the tables, so the demo data must be in the folder first. A script task
// writes the head bar's text over the orders.
//
// Usage: make_demo_bus <folder>

#include "lumivane/foundation/environment.h"
#include "lumivane/model/data/bus_container.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/tasks/script_tasks.h"
#include "lumivane/model/settings/work_style.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/exceptions.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <cstdio>
#include <memory>

namespace {

// ---- Node pictures: 16 x 16 on the fuchsia ground that the views draw transparent, painted
// without smoothing so that no pixel is a blend of the ground and the motif.

const QColor Ground(0xFF, 0x00, 0xFF);
const QColor Ink(0x30, 0x30, 0x30);

enum class Motif { Table, Query, People, Orders, Line, Box, Globe, Card, Flag };

void DrawTable(QPainter &p, const QColor &head)
{
    p.setPen(Ink);
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 11);
    p.fillRect(2, 3, 12, 3, head);
    p.drawLine(1, 6, 14, 6);
    p.drawLine(1, 9, 14, 9);
    p.drawLine(6, 6, 6, 13);
}

void DrawMotif(QPainter &p, Motif motif)
{
    switch (motif) {
        case Motif::Table:
            DrawTable(p, QColor(0x3A, 0x6E, 0xC8));
            break;
        case Motif::Query:
            DrawTable(p, QColor(0x2E, 0x9A, 0x4E));
            p.setPen(QPen(QColor(0x80, 0x50, 0x10), 2));
            p.drawLine(11, 11, 14, 14);
            p.setPen(Ink);
            p.setBrush(QColor(0xFF, 0xF4, 0xC0));
            p.drawEllipse(6, 6, 6, 6);
            break;
        case Motif::People:
            p.setPen(Ink);
            p.setBrush(QColor(0x6A, 0x9A, 0xE0));
            p.drawEllipse(2, 2, 5, 5);
            p.drawRect(1, 8, 7, 6);
            p.setBrush(QColor(0xE0, 0x8A, 0x40));
            p.drawEllipse(8, 3, 5, 5);
            p.drawRect(7, 9, 7, 5);
            break;
        case Motif::Orders:
            p.setPen(Ink);
            p.setBrush(QColor(0xFF, 0xF8, 0xE0));
            p.drawRect(2, 1, 11, 13);
            p.setPen(QColor(0x3A, 0x6E, 0xC8));
            for (int y = 4; y <= 10; y += 3) p.drawLine(4, y, 11, y);
            p.setPen(QColor(0x2E, 0x9A, 0x4E));
            p.drawLine(8, 12, 11, 12);
            break;
        case Motif::Line:
            p.setPen(Ink);
            p.setBrush(Qt::white);
            p.drawRect(1, 5, 13, 5);
            p.fillRect(2, 6, 3, 4, QColor(0x3A, 0x6E, 0xC8));
            p.setPen(QColor(0x60, 0x60, 0x60));
            p.drawLine(6, 7, 12, 7);
            break;
        case Motif::Box:
            p.setPen(Ink);
            p.setBrush(QColor(0xD8, 0xA8, 0x60));
            p.drawRect(2, 5, 11, 9);
            p.setBrush(QColor(0xEC, 0xC8, 0x88));
            p.drawRect(1, 2, 13, 3);
            p.fillRect(6, 6, 3, 3, QColor(0x80, 0x50, 0x10));
            break;
        case Motif::Globe:
            p.setPen(Ink);
            p.setBrush(QColor(0x50, 0x90, 0xE0));
            p.drawEllipse(1, 1, 13, 13);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(0x3C, 0xA0, 0x50));
            p.drawRect(4, 4, 4, 3);
            p.drawRect(8, 8, 4, 3);
            p.drawRect(3, 9, 2, 2);
            break;
        case Motif::Card:
            p.setPen(Ink);
            p.setBrush(Qt::white);
            p.drawRect(1, 3, 13, 10);
            p.setBrush(QColor(0x6A, 0x9A, 0xE0));
            p.drawEllipse(3, 5, 4, 4);
            p.setPen(QColor(0x60, 0x60, 0x60));
            p.drawLine(9, 6, 12, 6);
            p.drawLine(9, 9, 12, 9);
            break;
        case Motif::Flag:
            p.setPen(Ink);
            p.drawLine(2, 1, 2, 14);
            p.fillRect(3, 2, 10, 3, QColor(0xC8, 0x30, 0x30));
            p.fillRect(3, 5, 10, 3, Qt::white);
            p.fillRect(3, 8, 10, 2, QColor(0x3A, 0x6E, 0xC8));
            break;
    }
}

void Paint(TBitmap &bitmap, Motif motif)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Ground);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        DrawMotif(p, motif);
    }
    bitmap.SetImage(image);
}

/// The node's picture in the tree and, for records of its own, their picture in the grid.
void SetPictures(TProtoNode *node, Motif own, Motif records)
{
    TBitmap glyph;
    Paint(glyph, own);
    node->Style()->SetGlyph(&glyph);
    TBitmap leaf;
    Paint(leaf, records);
    node->Style()->SetGlyphLeaf(&leaf);
}

/// The record grid of the main window's detail area edits the node's records in place.
void EditInGrid(TProtoNode *node)
{
    TGridSetup *grid = node->Style()->DetailGrid();
    TDBGridOptions options = grid->Options();
    options.Include(dgEditing);
    grid->SetOptions(options);
}

// ---- Field settings

/// The node's fields become persistent (they are read from its table) and get extensions.
void MakeFieldsPersistent(TDataNode *node)
{
    node->Open();
    if (!node->IsOpen()) throw Exception(QStringLiteral("%1 does not open").arg(node->Name()));
    // The designer's Design right is a desktop user's right.
    const bool wasInteractive = IsInteractive;
    IsInteractive = true;
    const bool made = node->MakeFieldsPersistent();
    IsInteractive = wasInteractive;
    if (!made)
        throw Exception(QStringLiteral("the fields of %1 could not be made").arg(node->Name()));
    node->CreateMissingFieldExts();
}

TField *FieldOf(TDataNode *node, const char *name)
{
    TField *field = node->DataSet()->FindField(QString::fromLatin1(name));
    if (!field)
        throw Exception(
            QStringLiteral("%1 has no field %2").arg(node->Name(), QString::fromLatin1(name)));
    return field;
}

/// Field labels: pairs of a field name and its label.
void Label(TDataNode *node, std::initializer_list<std::pair<const char *, const char *>> labels)
{
    for (const auto &[name, label] : labels)
        FieldOf(node, name)->SetDisplayLabel(QString::fromUtf8(label));
}

TFieldEditor *EditorOf(TDataNode *node, const char *name)
{
    auto *ext = dynamic_cast<TPlainExt *>(node->FindFieldExt(FieldOf(node, name)));
    if (!ext || !ext->Editor())
        throw Exception(
            QStringLiteral("%1.%2 has no editor").arg(node->Name(), QString::fromLatin1(name)));
    return ext->Editor();
}

/// The field offers the values of a field of another node and takes no other: typing picks
/// from them.
void LookUp(TDataNode *node, const char *name, TDataNode *source, const char *sourceField)
{
    TFieldEditor *editor = EditorOf(node, name);
    editor->SetManualInput(false);
    editor->SetLookupNode(source);
    editor->SetLookupField(QString::fromLatin1(sourceField));
}

/// The field offers a fixed list of values and takes no other.
void PickFrom(TDataNode *node, const char *name, const QStringList &values)
{
    TFieldEditor *editor = EditorOf(node, name);
    editor->Strings()->SetText(values.join(QLatin1Char('\n')));
    editor->StringsChanged();
    editor->SetConstrained(true);
    editor->SetManualInput(false);
}

/// A field of the node that shows the records of another node.
void AddNodeField(TDataNode *node, const char *name, const char *label, TDataNode *shown)
{
    node->Close();
    auto *field = new TDataNodeField(node);
    field->SetName(node->Name() + QString::fromLatin1(name));
    field->SetFieldName(QString::fromLatin1(name));
    field->SetDisplayLabel(QString::fromUtf8(label));
    field->SetDataSet(node->DataSet());
    field->SetDataNode(shown);
    node->CreateMissingFieldExts();
    field->SetVisible(true);
    // Room for a few lines of the shown node's records.
    if (TFieldExt *ext = node->FindFieldExt(field))
        if (TFieldWinStyle *style = ext->GetWindowStyle()) {
            style->SetWidth(460);
            style->SetHeight(150);
        }
}

void MarkAsEMail(TDataNode *node, const char *name)
{
    auto *ext = dynamic_cast<TStrExt *>(node->FindFieldExt(FieldOf(node, name)));
    if (!ext) throw Exception(QStringLiteral("%1.%2 is no text field").arg(node->Name(), name));
    ext->SetDataKind(sdkEMail);
}

class DemoBuilder {
public:
    explicit DemoBuilder(const QString &folder) : m_folder(folder)
    {
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        Identify(m_bus.get(), QStringLiteral("{6A1F3C52-0D4E-4B8A-9C17-2E5D8B40A001}"));
        Identify(m_bus->RootFolder(), QStringLiteral("D0000000"));
        m_bus->SetTitle(QStringLiteral("Demo trading company"));
        // Both sides show their page tabs, so the record pages are a click away.
        m_bus->Style()->Tabset()->SetVisible(true);
        m_bus->Style()->Tabset2()->SetVisible(true);
        // The picture navigator's page is offered beside the others.
        TMasterPages pages = m_bus->Style()->MainPanel()->MasterPages();
        pages.Include(mpgVCIView);
        m_bus->Style()->MainPanel()->SetMasterPages(pages);
    }

    TDatabus *Bus() const { return m_bus.get(); }

    static void Identify(TUnique *unique, const QString &guid)
    {
        unique->Assigning = true;
        unique->SetGUID(guid);
        unique->Assigning = false;
    }

    TFolder *Folder(const QString &name, const QString &label, TProtoNode *master = nullptr)
    {
        auto *folder = new TFolder(m_bus.get());
        Place(folder, name, label, master);
        return folder;
    }

    TDataNode *Table(const QString &name, const QString &label, TProtoNode *master,
                     const QString &table, const QString &index)
    {
        TDataNode *node = DataNode(name, label, master, QStringLiteral("TMyTable"));
        auto *t = static_cast<TMyTable *>(node->DataSet());
        t->SetDatabaseName(Database());
        t->SetTableName(table);
        t->SetIndexFieldNames(index);
        return node;
    }

    TDataNode *Query(const QString &name, const QString &label, TProtoNode *master,
                     const QString &sql)
    {
        TDataNode *node = DataNode(name, label, master, QStringLiteral("TMyQuery"));
        auto *q = static_cast<TMyQuery *>(node->DataSet());
        q->SetDatabaseName(Database());
        q->SetSQLText(sql);
        return node;
    }

    TDataNode *ClientTable(const QString &name, const QString &label, TProtoNode *master,
                           const QString &url, const QString &index)
    {
        TDataNode *node = DataNode(name, label, master, QStringLiteral("TClientTable"));
        auto *t = static_cast<TClientTable *>(node->DataSet());
        t->SetURL(url);
        t->SetIndexFieldNames(index);
        return node;
    }

    /// A script task of the bus.
    TTask *Task(const QString &name, const QString &title, const QString &script)
    {
        auto *task = new TTask(m_bus.get());
        task->SetName(name);
        Identify(task, QStringLiteral("T%1").arg(++m_tasks, 7, 10, QLatin1Char('0')));
        task->SetTitle(title);
        task->Script()->SetText(script);
        return task;
    }

private:
    // The business database lies beside the bus.
    QString Database() const { return m_folder + QStringLiteral("/business.sqlite"); }

    TDataNode *DataNode(const QString &name, const QString &label, TProtoNode *master,
                        const QString &dataSetClass)
    {
        auto *node = new TDataNode(m_bus.get());
        Place(node, name, label, master);
        node->CreateDataSetOfClass(dataSetClass);
        return node;
    }

    void Place(TProtoNode *node, const QString &name, const QString &label, TProtoNode *master)
    {
        node->SetName(name);
        Identify(node, QStringLiteral("D%1").arg(++m_count, 7, 10, QLatin1Char('0')));
        node->SetMasterNode(master ? master : m_bus->RootFolder());
        node->SetDisplayLabel(label);
    }

    QString m_folder;
    std::unique_ptr<TDatabus> m_bus;
    int m_count = 0;
    int m_tasks = 0;
};

void MakeDemoBus(const QString &folder)
{
    DemoBuilder demo(folder);

    TFolder *sales = demo.Folder(QStringLiteral("Sales"), QStringLiteral("Sales"));
    TDataNode *customers = demo.Table(QStringLiteral("Customers"), QStringLiteral("Customers"),
                                      sales, QStringLiteral("customers"), QStringLiteral("CustNo"));
    SetPictures(customers, Motif::People, Motif::Card);
    EditInGrid(customers);
    TDataNode *orders = demo.Table(QStringLiteral("Orders"), QStringLiteral("Orders"), sales,
                                   QStringLiteral("orders"), QStringLiteral("OrderNo"));
    // Orders have lines below them: their records show the node's own picture.
    SetPictures(orders, Motif::Orders, Motif::Orders);
    TDataNode *lines =
        demo.Table(QStringLiteral("OrderLines"), QStringLiteral("Order lines"), orders,
                   QStringLiteral("order_lines"), QStringLiteral("OrderNo;LineNo"));
    static_cast<TMyTable *>(lines->DataSet())->SetMasterFields(QStringLiteral("OrderNo"));
    lines->SetMasterSource(orders);
    SetPictures(lines, Motif::Table, Motif::Line);
    EditInGrid(lines);
    TDataNode *best =
        demo.Query(QStringLiteral("BestCustomers"), QStringLiteral("Best customers"), sales,
                   QStringLiteral("SELECT c.CustNo, c.Company, c.City, c.Country,\n"
                                  "       COUNT(o.OrderNo) AS Orders, SUM(o.Total) AS Revenue\n"
                                  "FROM customers c JOIN orders o ON o.CustNo = c.CustNo\n"
                                  "GROUP BY c.CustNo, c.Company, c.City, c.Country\n"
                                  "ORDER BY Revenue DESC\n"
                                  "LIMIT 50"));
    SetPictures(best, Motif::Query, Motif::Card);

    TFolder *catalogue = demo.Folder(QStringLiteral("Catalogue"), QStringLiteral("Catalogue"));
    TDataNode *products =
        demo.Table(QStringLiteral("Products"), QStringLiteral("Products"), catalogue,
                   QStringLiteral("products"), QStringLiteral("ProductNo"));
    SetPictures(products, Motif::Table, Motif::Box);
    EditInGrid(products);

    TFolder *reference = demo.Folder(QStringLiteral("Reference"), QStringLiteral("Reference"));
    TDataNode *countries =
        demo.ClientTable(QStringLiteral("Countries"), QStringLiteral("Countries"), reference,
                         QStringLiteral("$DocPath$/countries.xml"), QStringLiteral("Code"));
    SetPictures(countries, Motif::Globe, Motif::Flag);
    // The order lines of the current product; its record form shows them in a grid.
    TDataNode *productSales =
        demo.Table(QStringLiteral("ProductSales"), QStringLiteral("Sales"), products,
                   QStringLiteral("order_lines"), QStringLiteral("ProductNo;OrderNo;LineNo"));
    static_cast<TMyTable *>(productSales->DataSet())->SetMasterFields(QStringLiteral("ProductNo"));
    productSales->SetMasterSource(products);
    SetPictures(productSales, Motif::Table, Motif::Line);

    // The warehouse plan: the floor picture of a plan, the things placed on it (a child node)
    // and the rooms a double click on the floor zooms into.
    TFolder *site = demo.Folder(QStringLiteral("Site"), QStringLiteral("Site"));
    TDataNode *plans = demo.Table(QStringLiteral("Plans"), QStringLiteral("Plans"), site,
                                  QStringLiteral("plans"), QStringLiteral("PlanNo"));
    SetPictures(plans, Motif::Globe, Motif::Card);
    TDataNode *items = demo.Table(QStringLiteral("PlanItems"), QStringLiteral("Equipment"), plans,
                                  QStringLiteral("plan_items"), QStringLiteral("PlanNo;ItemNo"));
    static_cast<TMyTable *>(items->DataSet())->SetMasterFields(QStringLiteral("PlanNo"));
    items->SetMasterSource(plans);
    SetPictures(items, Motif::Table, Motif::Box);
    TDataNode *rooms = demo.Table(QStringLiteral("Rooms"), QStringLiteral("Rooms"), site,
                                  QStringLiteral("rooms"), QStringLiteral("RoomNo"));
    SetPictures(rooms, Motif::Table, Motif::Card);
    plans->SetZoomNode(rooms);
    // Their records are called by their names.
    for (TDataNode *node : {plans, items, rooms})
        node->Data()->SetDisplayFormat(QStringLiteral("Name"));
    for (TDataNode *node : {plans, items, rooms}) {
        MakeFieldsPersistent(node);
        const char *name = node == items ? "Item" : "Plan";
        auto *object = dynamic_cast<TBlobExt *>(node->FindFieldExt(FieldOf(node, name)));
        if (!object) throw Exception(QStringLiteral("%1.%2 is no BLOB").arg(node->Name(), name));
        object->SetMediaType(bmtObject);
    }

    for (TDataNode *node : {customers, orders, lines, products}) MakeFieldsPersistent(node);
    Label(customers, {{"CustNo", "Customer no."},
                      {"Contact", "Contact person"},
                      {"Email", "E-mail"},
                      {"Since", "Customer since"},
                      {"CreditLimit", "Credit limit"}});
    MarkAsEMail(customers, "Email");
    LookUp(customers, "Country", countries, "Code");
    Label(orders, {{"OrderNo", "Order no."},
                   {"CustNo", "Customer no."},
                   {"OrderDate", "Order date"},
                   {"ShipDate", "Shipped on"}});
    LookUp(orders, "CustNo", customers, "CustNo");
    PickFrom(orders, "Status",
             {QStringLiteral("Open"), QStringLiteral("Shipped"), QStringLiteral("Cancelled")});
    // The head bar over an order says which order it is and how far it got.
    orders->SetTaskEvent(
        nteOnHeadBarText,
        demo.Task(QStringLiteral("OrderHeadline"), QStringLiteral("Order headline"),
                  QStringLiteral("'Order ' + OrderNo.asstring + ' - ' + Status.asstring")));
    Label(lines, {{"OrderNo", "Order no."},
                  {"LineNo", "Line"},
                  {"ProductNo", "Product no."},
                  {"UnitPrice", "Unit price"}});
    LookUp(lines, "ProductNo", products, "ProductNo");
    Label(products,
          {{"ProductNo", "Product no."}, {"UnitPrice", "Unit price"}, {"InStock", "In stock"}});
    AddNodeField(products, "Sales", "Sales", productSales);
    // Customer notes are rich text.
    auto *notes = dynamic_cast<TBlobExt *>(customers->FindFieldExt(FieldOf(customers, "Notes")));
    if (!notes) throw Exception(QStringLiteral("Customers.Notes is no memo"));
    notes->SetMediaType(bmtRichText);
    // A product's advertising jingle plays in the record form; its data sheet is a document
    // of any type, opened in the desktop's application for it.
    Label(products, {{"Datasheet", "Data sheet"}});
    for (const auto &[name, media] :
         {std::pair<const char *, TBlobMediaType>{"Jingle", bmtMMedia}, {"Datasheet", bmtOle}}) {
        auto *blob = dynamic_cast<TBlobExt *>(products->FindFieldExt(FieldOf(products, name)));
        if (!blob) throw Exception(QStringLiteral("Products.%1 is no BLOB").arg(name));
        blob->SetMediaType(media);
        blob->SetAutoLoad(true);
    }
    for (TDataNode *node : {lines, orders, customers, products, items, plans, rooms}) node->Close();
    // The file names its database relative to itself, so a copied demo edits its own data.
    for (TProtoNode *each : demo.Bus()->Nodes())
        if (TDataNode *node = each->AsDataNode())
            if (auto *engineSet = dynamic_cast<TDBDataSet *>(node->DataSet())) {
                node->Close();
                engineSet->SetDatabaseName(MacroDocPath + QStringLiteral("/business.sqlite"));
            }
    // Fixed identities for the extensions too, so the file comes out the same each time.
    int ext = 0;
    for (TDataNode *node : {customers, orders, lines, products, plans, items, rooms})
        for (TFieldExt *e : node->FieldExts())
            DemoBuilder::Identify(e, QStringLiteral("E%1").arg(++ext, 7, 10, QLatin1Char('0')));

    WriteComponentFile(folder + QStringLiteral("/demo.zqx"), demo.Bus(), QString());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo_bus <folder>\n");
        return 2;
    }
    const QString folder = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
    try {
        QDir().mkpath(folder);
        RegisterBusClasses();
        StartEngine(QString());
        MakeDemoBus(folder);
        ShutdownEngine();
    } catch (const Exception &error) {
        std::fprintf(stderr, "make_demo_bus: %s\n", qUtf8Printable(error.Message()));
        return 1;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "make_demo_bus: %s\n", error.what());
        return 1;
    }
    return 0;
}
