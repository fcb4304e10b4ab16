// The mini help of a control that shows a field: F1 in a base form shows the field's
// description from the help table beside the data table ("minihelp" with the table's
// extension), keyed by the table name and the field name.
#include "lumivane/controls/uh_form.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/client_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"
#include "platform/engine/session.h"
#include "tests/lumivane/controls/controls_fixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>

#include <memory>

namespace {

// A line edit that shows one field of a data source.
class TBoundEdit : public QLineEdit, public IDataBoundControl {
public:
    // The source is held as a plain pointer and must outlive the edit. The test declares its
    // source before the form, so the form and its edits are destroyed first.
    TBoundEdit(QWidget *parent, TDataSource *source, const QString &field)
        : QLineEdit(parent), m_source(source), m_field(field)
    {}
    TDataSource *BoundDataSource() const override { return m_source; }
    QString BoundDataField() const override { return m_field; }

private:
    TDataSource *m_source;
    QString m_field;
};

// Makes each field a string of 60 characters. A row shorter than the field list is allowed: with
// fields A and B and the row {"x"}, row.value(1) gives an empty string for B.
void WriteTable(const QString &path, const QStringList &fields, const QList<QStringList> &rows)
{
    TClientDataSet ds;
    for (const QString &name : fields) ds.FieldDefs().Add(name, ftString, 60);
    ds.CreateDataSet();
    for (const QStringList &row : rows) {
        ds.Append();
        for (int i = 0; i < fields.size(); ++i)
            ds.FieldByName(fields[i])->SetAsString(row.value(i));
        ds.Post();
    }
    ds.SaveToFile(path, dfXML);
}

class MiniHelpTest : public ProgramFoldersTest {
protected:
    void SetUp() override
    {
        ProgramFoldersTest::SetUp();
        // Shuts down first, so that the engine starts afresh whatever ran before this test.
        ShutdownEngine();
        StartEngine(QString());
        RegisterBusClasses();
        savedMiniHelp = MiniHelpHook;
        // The replacement records the calls instead of showing a window. It captures this fixture,
        // so TearDown has to put the saved hook back before the fixture is destroyed.
        MiniHelpHook = [this](QWidget *control, const QString &text) {
            shown << qMakePair(control, text);
        };
        QDir().mkpath(Root("data"));
    }
    void TearDown() override
    {
        MiniHelpHook = savedMiniHelp;
        FreeMiniHelp();
        // The bus goes before the engine because its nodes hold open data sets.
        bus.reset();
        ShutdownEngine();
        ProgramFoldersTest::TearDown();
    }

    std::function<void(QWidget *, const QString &)> savedMiniHelp;
    QList<QPair<QWidget *, QString>> shown;
    std::unique_ptr<TDatabus> bus;
};

} // namespace

TEST_F(MiniHelpTest, F1ShowsTheFieldsDescriptionFromTheHelpTable)
{
    const QString table = Root("data/people.xml");
    WriteTable(table, {QStringLiteral("Name"), QStringLiteral("City")},
               {{QStringLiteral("Ann"), QStringLiteral("Oslo")}});
    // CreateFromFile returns a plain pointer; the fixture's unique_ptr takes it over so that
    // TearDown can decide when it is freed.
    bus.reset(TDatabus::CreateFromFile(nullptr, true, table));
    ASSERT_TRUE(bus);
    TDataNode *node = bus->GetFirstDataNode();
    ASSERT_NE(node, nullptr);
    ASSERT_TRUE(node->DataSet() && node->DataSet()->Active());
    EXPECT_EQ(node->GetMiniHelpFile(), Root("data/minihelp.xml"));
    // The key ends in ".city" while the edit is bound to "City", so the entry is found only when
    // letter case does not matter.
    const QString key = node->GetTableName() + QStringLiteral(".city");
    // The path is known before the file exists. The help table is written after the data table was
    // opened but before the first F1.
    WriteTable(node->GetMiniHelpFile(),
               {QStringLiteral("ObjectName"), QStringLiteral("Description")},
               {{key, QStringLiteral("The town the person lives in.")},
                {node->GetTableName(), QStringLiteral("People we know.")}});

    TDataSource source;
    source.SetDataSet(node->DataSet());
    TUHForm form(nullptr);
    auto *layout = new QVBoxLayout(&form);
    auto *city = new TBoundEdit(&form, &source, QStringLiteral("City"));
    auto *whole = new TBoundEdit(&form, &source, QString());
    auto *other = new TBoundEdit(&form, &source, QStringLiteral("Name"));
    layout->addWidget(city);
    layout->addWidget(whole);
    layout->addWidget(other);
    form.show();
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    QCoreApplication::processEvents();

    for (QWidget *control : {static_cast<QWidget *>(city), static_cast<QWidget *>(whole),
                             static_cast<QWidget *>(other)}) {
        // The key goes to the form, not to the control, so the form itself has to find out which
        // control has the focus and which field it shows.
        control->setFocus();
        QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
        QApplication::sendEvent(&form, &f1);
    }
    // Three presses give two records: the help table has no entry for the Name field, and then the
    // hook is not called.
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0].first, city);
    EXPECT_EQ(shown[0].second, QStringLiteral("The town the person lives in."));
    // An edit bound to no particular field gets the entry keyed by the table name alone.
    EXPECT_EQ(shown[1].first, whole);
    EXPECT_EQ(shown[1].second, QStringLiteral("People we know."));
}
