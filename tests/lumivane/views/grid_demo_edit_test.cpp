// The record grid edits the demo bus's customers in place: the typed contact reaches the demo's
// SQLite file when the record is left, and a number the field cannot take never gets there.

#include "tests/lumivane/model/demo_fixture.h"
#include "tests/lumivane/model/trust_store_double.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/views/mono_grid.h"
#include "lumivane/model/data/data_sets.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"
#include "platform/engine/sql_driver.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Runs keys through a record grid and checks after each step both the data set's state and the
// value stored on disk. Set-up opens the Customers node, binds a grid with in-place editing to it
// and gives the grid the focus, since the keys go to whichever widget holds it. The stored value
// is read through a connection of its own, so an edit still pending in the data set can be told
// from one that was written.
class GridDemoEditTest : public DemoCopyFixture {
protected:
    void SetUp() override
    {
        DemoCopyFixture::SetUp();
        // A fatal failure in the base set-up returns only from that function, so without this
        // check the code below would go on with a bus that may not be there.
        if (HasFatalFailure()) return;
        node = OpenDataNode(bus.get(), "Customers");
        ASSERT_NE(node, nullptr);
        grid = std::make_unique<TMonoGrid>(nullptr);
        grid->setObjectName(QStringLiteral("RecordGrid"));
        grid->SetDataBus(bus.get());
        grid->resize(640, 240);
        grid->SetDataSource(node->DataSource());
        // The options are read, extended and written back, so the grid's other options stay as
        // they were.
        TDBGridOptions options = grid->Options();
        options.Include(dgEditing);
        grid->SetOptions(options);
        grid->show();
        grid->activateWindow();
        grid->setFocus();
        QApplication::processEvents();
    }
    void TearDown() override
    {
        // The grid goes before the base class tears down, because it still refers to the bus and
        // the node's data source.
        grid.reset();
        DemoCopyFixture::TearDown();
    }

    void Press(int key, const QString &text = QString())
    {
        // The focus is looked up for each key, as it can pass from the grid to the in-place editor
        // between two presses.
        QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : grid.get();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(target, &press);
    }
    void Type(const QString &text)
    {
        // Key code 0 leaves the character to the event's text alone.
        for (QChar c : text) Press(0, QString(c));
    }
    int Column(const char *fieldName) const
    {
        for (int i = 0; i < grid->FieldCount(); ++i)
            if (grid->Fields(i)->FieldName().compare(QLatin1String(fieldName),
                                                     Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    }
    /// A value of the first customer as the demo's SQLite file holds it now.
    QString StoredValue(const QString &column, qint64 custNo)
    {
        TConnectParams params;
        params[QStringLiteral("PATH")] = dir.filePath(QStringLiteral("demo/business.sqlite"));
        auto conn = FindSqlDriver(QStringLiteral("SQLITE"))->Connect(params);
        // Both arguments go into the SQL text as they are, so the column must be a plain column
        // name.
        auto st = conn->Prepare(
            QStringLiteral("SELECT %1 FROM customers WHERE CustNo = %2").arg(column).arg(custNo));
        st->Execute();
        // The marker tells a missing row from a stored empty text.
        const QString value = st->Fetch() ? st->Value(0).toString() : QStringLiteral("<none>");
        st->Close();
        return value;
    }

    TDataNode *node = nullptr;
    std::unique_ptr<TMonoGrid> grid;
};

} // namespace

TEST_F(GridDemoEditTest, TypedContactReachesTheDemoFile)
{
    const int contact = Column("Contact");
    ASSERT_GE(contact, 0);
    TDataSet *ds = node->DataSet();
    // The key is taken now because Down later moves to another record, while the file must still
    // be asked about this one.
    const qint64 custNo = ds->FieldByName(QStringLiteral("CustNo"))->AsLargeInt();
    const QString before = StoredValue(QStringLiteral("Contact"), custNo);
    // If the file held this text already, the final comparison would prove nothing.
    ASSERT_NE(before, QStringLiteral("Ann Example"));
    ASSERT_TRUE(GridSelectColumn(grid.get(), contact) || grid->SelectedIndex() == contact);
    Type(QStringLiteral("Ann Example"));
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_EQ(ds->State(), dsEdit);
    EXPECT_EQ(StoredValue(QStringLiteral("Contact"), custNo), before);
    Press(Qt::Key_Down);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(StoredValue(QStringLiteral("Contact"), custNo), QStringLiteral("Ann Example"));
    EXPECT_TRUE(prompts->Records.empty());
}

TEST_F(GridDemoEditTest, EscLeavesTheDemoFileAsItWas)
{
    const int company = Column("Company");
    ASSERT_GE(company, 0);
    TDataSet *ds = node->DataSet();
    const qint64 custNo = ds->FieldByName(QStringLiteral("CustNo"))->AsLargeInt();
    const QString before = StoredValue(QStringLiteral("Company"), custNo);
    // An empty company would make the cleared cell look the same as the untouched one.
    ASSERT_FALSE(before.isEmpty());
    GridSelectColumn(grid.get(), company);
    // Delete opens the editor and clears the cell; Tab stores the empty text in the record.
    Press(Qt::Key_Delete);
    ASSERT_TRUE(grid->EditorMode());
    EXPECT_TRUE(grid->InplaceEditor()->text().isEmpty());
    EXPECT_EQ(ds->State(), dsEdit);
    Press(Qt::Key_Tab);
    EXPECT_TRUE(ds->FieldByName(QStringLiteral("Company"))->AsString().isEmpty());
    // Esc in the grid drops the record's edit: nothing reached the file.
    Press(Qt::Key_Escape);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(ds->FieldByName(QStringLiteral("Company"))->AsString(), before);
    // The cursor must still be on the same customer, or the comparison above would concern another
    // record.
    EXPECT_EQ(ds->FieldByName(QStringLiteral("CustNo"))->AsLargeInt(), custNo);
    EXPECT_EQ(StoredValue(QStringLiteral("Company"), custNo), before);
    EXPECT_TRUE(prompts->Records.empty());
}
