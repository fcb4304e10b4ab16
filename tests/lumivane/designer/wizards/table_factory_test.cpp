// The table factory: a client data file in a folder, an engine table in a database file, the
// definitions of a pattern node, and the names of new field definitions.
#include "lumivane/designer/table_factory.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/model/data/client_table.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/nodes/node_tree.h"
#include "tests/lumivane/model/demo_fixture.h"

#include <QApplication>
#include <QTimer>

namespace {

class TableFactoryTest : public BuiltDemoFixture {
protected:
    /// Name (text of 20), Qty (integer), indexed by Name.
    void Define(TTableFactory &factory)
    {
        // One field with a size and one without, so the tests can tell whether both sizes and
        // types reach the finished table.
        factory.FieldDefs().Add(QStringLiteral("Name"), ftString, 20);
        factory.FieldDefs().Add(QStringLiteral("Qty"), ftInteger);
        factory.IndexDefs().Add(QStringLiteral("ByName"), QStringLiteral("Name"));
    }
    // A new fixture object is made for each test, so every test starts with an empty folder of its
    // own, deleted with the object.
    QTemporaryDir dir;
};

TEST_F(TableFactoryTest, ATableInAFolderWithoutExtensionIsAnXmlFileInThatFolder)
{
    TTableFactory factory;
    factory.SetDatabaseName(dir.path());
    factory.SetNewTableName(QStringLiteral("Parts"));
    Define(factory);
    EXPECT_EQ(factory.NewTablePath(), dir.path() + QStringLiteral("/Parts.xml"));
    // The null result is no failure: Execute returns a node, and none was requested. Whether the
    // table was made is seen from the file.
    EXPECT_EQ(factory.Execute(), nullptr) << "no node was asked for";
    ASSERT_TRUE(QFile::exists(dir.path() + QStringLiteral("/Parts.xml")));
    // This is the name that results when folder and file are joined without a slash.
    EXPECT_FALSE(QFile::exists(dir.path() + QStringLiteral("Parts.xml")))
        << "the file is in the folder, not beside it";
    // Read back through a separate table object, so the definitions come from the file and not
    // from the factory's memory.
    TClientTable table;
    table.SetFileName(factory.NewTablePath());
    table.Open();
    ASSERT_EQ(table.FieldDefs().Count(), 2);
    EXPECT_EQ(table.FieldDefs()[0].Name, QStringLiteral("Name"));
    EXPECT_EQ(table.FieldDefs()[0].Size, 20);
    EXPECT_EQ(table.FieldDefs()[1].DataType, ftInteger);
    EXPECT_EQ(table.RecordCount(), 0);
}

TEST_F(TableFactoryTest, ATableInADatabaseFileIsAnEngineTableWithItsIndexes)
{
    // A copy, because the new table is written into the database and the shared sample must stay
    // as it is.
    const QString db = dir.path() + QStringLiteral("/shop.sqlite");
    ASSERT_TRUE(QFile::copy(kSamples + QStringLiteral("/business.sqlite"), db));
    TTableFactory factory;
    factory.SetDatabaseName(db);
    factory.SetNewTableName(QStringLiteral("Parts"));
    Define(factory);
    // The name stays bare, while the same name in a folder gets .xml added.
    EXPECT_EQ(factory.EffectiveTableName(), QStringLiteral("Parts"))
        << "a database file is no folder";
    factory.Execute();
    TMyTable table;
    table.SetDatabaseName(db);
    table.SetTableName(QStringLiteral("Parts"));
    table.Open();
    ASSERT_EQ(table.FieldDefs().Count(), 2);
    EXPECT_EQ(table.FieldDefs()[1].Name, QStringLiteral("Qty"));
    // Searched by field and not by the name ByName, so the check holds whatever the engine calls
    // the index.
    EXPECT_TRUE(table.IndexDefs().FindIndexForFields(QStringLiteral("Name")))
        << "the index was made with the table";
}

TEST_F(TableFactoryTest, ANodesTreePathLendsItsDefinitionsAndTheNodeStaysOpen)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    TTableFactory factory;
    // The pattern is given as a tree path, which needs a bus to be looked up in.
    factory.Bus = bus.get();
    int changes = 0;
    factory.OnFieldDefsChanged = [&] { ++changes; };
    factory.OnIndexDefsChanged = [&] { ++changes; };
    factory.SetPatternTable(customers->GetTreePath());
    // One call for the fields and one for the indexes, both counted in the same variable.
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(factory.FieldDefs().Count(), customers->DataSet()->FieldDefs().Count());
    EXPECT_GT(factory.FieldDefs().Count(), 1);
    EXPECT_TRUE(customers->DataSet()->Active()) << "the node's data set is left open";
    // An empty path takes the borrowed definitions away again instead of keeping the last ones.
    factory.SetPatternTable(QString());
    EXPECT_EQ(factory.FieldDefs().Count(), 0);
}

TEST_F(TableFactoryTest, ANewDefinitionIsNamedAfterItsPlace)
{
    TTableFactory factory;
    factory.FieldDefs().Add(QStringLiteral("Name"), ftString, 20);
    // Calls the base class's Add without arguments, which the definitions' own Add hides. No name
    // is given, so one is made from the place counted from 1: the second item, index 1, becomes
    // Field_2.
    factory.FieldDefs().TCollection::Add();
    EXPECT_EQ(factory.FieldDefs()[1].Name, QStringLiteral("Field_2"));
}

TEST_F(TableFactoryTest, TheTablePageListsItsRowsAndTheFolderRowsOnlyUnderANode)
{
    TDataNode *customers = OpenNode("Customers");
    ASSERT_TRUE(customers);
    for (const bool selected : {false, true}) {
        SCOPED_TRACE(selected ? "a node is selected" : "no node");
        // The selection is set before the wizard opens, since it decides whether the two folder
        // rows are offered.
        bus->SelectNode(selected ? customers : nullptr);
        QStringList rows, readOnly, required;
        // NewTableWizard blocks until its window closes, so a timer has to read the rows from
        // inside and then cancel.
        auto *timer = new QTimer;
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [&, timer] {
            auto *wizard = dynamic_cast<TWizardDlg *>(QApplication::activeModalWidget());
            if (!wizard || !wizard->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            auto *page = dynamic_cast<TPropDialog *>(wizard->PageForm(0));
            if (page)
                for (const auto &row : page->PropForm()->Rows()) {
                    rows << row->Proxy()->GetName();
                    if (row->Proxy()->IsReadOnly()) readOnly << row->Proxy()->GetName();
                    if (row->Required) required << row->Proxy()->GetName();
                }
            // Outside the check for the page, so the wizard closes even when its first page is of
            // another kind.
            wizard->CancelButton()->click();
        });
        timer->start();
        QString path;
        EXPECT_FALSE(NewTableWizard(bus.get(), customers, path));
        QStringList expected{"DatabaseName", "NewTableName", "PatternTable"};
        if (selected)
            expected << "CreateFolder"
                     << "FolderLevel";
        // Compares the lists as a whole, so the order of the rows counts as well as their names.
        EXPECT_EQ(rows, expected);
        EXPECT_EQ(readOnly, QStringList({"DatabaseName", "PatternTable"}))
            << "the names are picked, not typed";
        // The pattern is read-only but not required: a table can be defined without one.
        EXPECT_EQ(required, QStringList({"DatabaseName", "NewTableName"}));
    }
}

} // namespace
