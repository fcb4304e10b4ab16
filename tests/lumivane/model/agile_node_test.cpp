// The agile nodes: a folder's nodes listed as records, renamed and deleted through the list,
// the two lists of a bus kept in step, and rows that refer to nodes only by handle.

#include "tests/lumivane/model/bus_test_scope.h"

#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/nodes/agile_node.h"
#include "lumivane/model/bus/bus_client.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/nodes/object_nodes.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"
#include "platform/classes/filer.h"
#include "platform/db/db_error.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QStringList>
#include <memory>
#include <vector>

namespace {

class AgileNodeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_prompts = TPrompterDouble::Install();
        m_bus.reset(TDatabus::CreateNamed(nullptr));
        m_client = std::make_unique<TBusClient>(
            m_bus.get(), [this](TDatabus *, int code, TObject *) { Codes.push_back(code); });
    }
    void TearDown() override
    {
        m_client.reset();
        m_bus.reset();
        TPrompterDouble::Uninstall();
    }

    TDatabus *Bus() { return m_bus.get(); }
    TProtoNode *Folder(const QString &label, TProtoNode *master = nullptr, bool visible = true)
    {
        TProtoNode *node = Bus()->AddFolder(label, master);
        node->SetVisible(visible);
        // Nodes made at run time may be removed by their users.
        node->Permission()->Remove()->Grant();
        return node;
    }
    /// The Name column of the list, in row order.
    static QStringList Rows(TAgileNode *agile)
    {
        QStringList names;
        TDataSet *ds = agile->DataSet();
        if (!ds->Active()) return names;
        const int recNo = ds->RecNo();
        for (ds->First(); !ds->Eof(); ds->Next())
            names << ds->FieldByName(QStringLiteral("Name"))->AsString();
        if (recNo > 0) ds->SetRecNo(recNo);
        return names;
    }
    /// Moves the list to the row named name.
    static void GoTo(TAgileNode *agile, const QString &name)
    {
        ASSERT_TRUE(agile->DataSet()->Locate(QStringLiteral("Name"), name)) << name.toStdString();
    }
    int CodeCount(int code) const { return int(std::count(Codes.begin(), Codes.end(), code)); }

    /// root - Top: Alpha, Hidden (invisible: Beta, Deep (invisible: Gamma)), Delta
    void BuildTree()
    {
        Top = Folder(QStringLiteral("Top"));
        Alpha = Folder(QStringLiteral("Alpha"), Top);
        Folder(QStringLiteral("Under Alpha"), Alpha);
        Hidden = Folder(QStringLiteral("Hidden"), Top, false);
        Beta = Folder(QStringLiteral("Beta"), Hidden);
        TProtoNode *deep = Folder(QStringLiteral("Deep"), Hidden, false);
        Gamma = Folder(QStringLiteral("Gamma"), deep);
        Delta = Folder(QStringLiteral("Delta"), Top);
    }

    TBusTestScope m_scope;
    TPrompterDouble *m_prompts = nullptr;
    std::unique_ptr<TDatabus> m_bus;
    std::unique_ptr<TBusClient> m_client;
    std::vector<int> Codes;
    TProtoNode *Top = nullptr, *Alpha = nullptr, *Hidden = nullptr, *Beta = nullptr,
               *Gamma = nullptr, *Delta = nullptr;
};

// The bus makes its two lists on demand, keeps them out of its node list and its stream, and
// frees them when it closes.
TEST_F(AgileNodeTest, BusMakesTwoListsOutsideItsTree)
{
    BuildTree();
    EXPECT_EQ(Bus()->AgileNode(0), nullptr);
    EXPECT_FALSE(Bus()->IsActive());
    TAgileNode *a = Bus()->GetAgileNodeA();
    TAgileNode *b = Bus()->GetAgileNodeB();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(Bus()->GetAgileNodeA(), a) << "made once";
    EXPECT_TRUE(a->Name().startsWith(QStringLiteral("AN")));
    EXPECT_NE(a->Name(), b->Name());
    EXPECT_EQ(a->DisplayLabel(), QStringLiteral("Folder"));
    EXPECT_FALSE(Bus()->Nodes().contains(a));
    EXPECT_FALSE(Bus()->Nodes().contains(b));
    EXPECT_TRUE(Bus()->IsActive()) << "a bus with node lists is in use";
    EXPECT_TRUE(IsPlainDataNode(Bus()->AddDataNode(nullptr, QStringLiteral("TClientTable"),
                                                   QString(), QString(), QStringLiteral("D"))));
    EXPECT_FALSE(IsPlainDataNode(a));
    EXPECT_FALSE(IsPlainDataNode(Top));

    // The stream of the bus does not carry the lists.
    TMemoryStream stream;
    WriteComponentToStream(&stream, Bus());
    const QByteArray bytes = stream.Bytes();
    EXPECT_FALSE(bytes.contains(QByteArrayLiteral("TAgileNode")));
    EXPECT_FALSE(bytes.contains(a->Name().toLatin1()));
    EXPECT_TRUE(bytes.contains(QByteArrayLiteral("Alpha")));

    Bus()->Close();
    EXPECT_EQ(Bus()->AgileNode(0), nullptr);
    EXPECT_EQ(Bus()->AgileNode(1), nullptr);
    EXPECT_EQ(Bus()->FindNodeByName(Alpha->Name()), Alpha) << "the tree stays";
}

// An invisible folder's visible children stand in its place, deeper invisible ones too.
TEST_F(AgileNodeTest, InvisibleSubfolderChildrenAreListedInItsPlace)
{
    BuildTree();
    TAgileNode *a = Bus()->GetAgileNodeA();
    a->SetContainer(Top);
    ASSERT_TRUE(a->IsOpen());
    EXPECT_EQ(Rows(a), (QStringList{"Alpha", "Beta", "Gamma", "Delta"}));
    EXPECT_EQ(a->Container(), Top);
    EXPECT_EQ(a->DataSet()->RecNo(), 1) << "the list starts at its first row";
    EXPECT_EQ(a->GetListedNode(), Alpha);
    GoTo(a, QStringLiteral("Gamma"));
    EXPECT_EQ(a->GetListedNode(), Gamma);
    EXPECT_EQ(a->GetRecordLabel(), QStringLiteral("Gamma"));
    EXPECT_EQ(a->GetTreePath(), Gamma->GetTreePath());

    a->LocateNode(Beta);
    EXPECT_EQ(a->GetListedNode(), Beta);
    a->LocateNode(Alpha);
    EXPECT_EQ(a->GetListedNode(), Alpha);

    // The list follows its container; the same container without a refill due changes nothing.
    a->SetContainer(Alpha);
    EXPECT_EQ(Rows(a), (QStringList{"Under Alpha"}));
    a->SetContainer(Top);
    Hidden->SetVisible(true);
    a->SetContainer(Top);
    EXPECT_EQ(Rows(a), (QStringList{"Alpha", "Beta", "Gamma", "Delta"})) << "no refill due";
    a->MarkForRefill();
    a->SetContainer(Top);
    EXPECT_EQ(Rows(a), (QStringList{"Alpha", "Hidden", "Delta"}));

    // An empty container lists nothing; a freed one is forgotten.
    a->SetContainer(Delta);
    EXPECT_TRUE(Rows(a).isEmpty());
    EXPECT_EQ(a->GetListedNode(), nullptr);
    delete Delta;
    EXPECT_EQ(a->Container(), nullptr);
}

// The list looks like the folder it shows; the name column like that folder's child fields.
TEST_F(AgileNodeTest, ListTakesTheContainersLook)
{
    BuildTree();
    TAgileNode *a = Bus()->GetAgileNodeA();
    EXPECT_EQ(a->Style(), a->OwnStyle());
    a->SetContainer(Top);
    EXPECT_EQ(a->Style(), Top->Style());
    TDataNode *data = Bus()->AddDataNode(Top, QStringLiteral("TClientTable"), QString(), QString(),
                                         QStringLiteral("Data"));
    a->SetContainer(data);
    EXPECT_EQ(a->Style(), data->ChildStyle());
    TFieldExt *name = a->FindFieldExtByName(QStringLiteral("Name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->GetStyle(), data->ChildStyle()->ChildField());
    // The kind table: string columns of a list are plain strings whatever their size.
    EXPECT_TRUE(name->InheritsFrom(TStrExt::StaticClassInfo()));
    EXPECT_FALSE(name->InheritsFrom(TBigStrExt::StaticClassInfo()));
    EXPECT_GT(a->DataSet()->FieldByName(QStringLiteral("Name"))->Size(), 96);
    EXPECT_EQ(a->GetLabelFieldName(), QStringLiteral("Name"));
    EXPECT_EQ(a->GetRosterField(), QStringLiteral("Name"));
    EXPECT_EQ(a->GetKeyFieldNames(), QStringLiteral("Name"));
    EXPECT_FALSE(a->DataSet()->FieldByName(QStringLiteral("Node"))->Visible());

    // The column width is kept in the container's child field style and comes back on refill;
    // a container without one shows the column 32 wide.
    TField *column = a->DataSet()->FieldByName(QStringLiteral("Name"));
    column->SetDisplayWidth(44);
    a->StoreColumnWidth();
    EXPECT_EQ(data->ChildStyle()->ChildField()->Column()->Width(), 44);
    column->SetDisplayWidth(10);
    a->MarkForRefill();
    a->SetContainer(data);
    EXPECT_EQ(column->DisplayWidth(), 44);
    a->SetContainer(Top);
    EXPECT_EQ(column->DisplayWidth(), 32);

    // No inserting, sorting or setting up through a list; its rows are no user data.
    EXPECT_FALSE(a->Data()->Permission()->Insert()->IsGranted());
    EXPECT_FALSE(a->Data()->Permission()->Setup()->IsGranted());
    EXPECT_FALSE(a->CanSort());
    EXPECT_FALSE(a->AnyFieldAcceptsDefault());
    EXPECT_FALSE(a->NeedsCachedUpdates());
    EXPECT_TRUE(a->IsFileDataSet());
    EXPECT_TRUE(a->GetQualifiedTableName().isEmpty());
}

// Editing a row of the first list relabels its node, which the second list then shows;
// relabelling a node updates both lists.
TEST_F(AgileNodeTest, RenamingKeepsBothListsInStep)
{
    BuildTree();
    TAgileNode *a = Bus()->GetAgileNodeA();
    TAgileNode *b = Bus()->GetAgileNodeB();
    a->SetContainer(Top);
    b->SetContainer(Top);
    EXPECT_FALSE(b->RefillDue());

    GoTo(a, QStringLiteral("Beta"));
    TDataSet *ds = a->DataSet();
    Codes.clear();
    ds->Edit();
    ds->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Bravo"));
    ds->Post();
    EXPECT_EQ(Beta->DisplayLabel(), QStringLiteral("Bravo"));
    EXPECT_EQ(Rows(b), (QStringList{"Alpha", "Bravo", "Gamma", "Delta"}));
    EXPECT_TRUE(b->RefillDue());
    EXPECT_EQ(CodeCount(bcNodeRelabelled), 1);

    // A label changed elsewhere reaches both lists, keeping their current rows.
    GoTo(a, QStringLiteral("Delta"));
    Gamma->SetDisplayLabel(QStringLiteral("Golf"));
    EXPECT_EQ(Rows(a), (QStringList{"Alpha", "Bravo", "Golf", "Delta"}));
    EXPECT_EQ(Rows(b), (QStringList{"Alpha", "Bravo", "Golf", "Delta"}));
    EXPECT_EQ(a->GetListedNode(), Delta);
    EXPECT_TRUE(a->RefillDue());

    // An empty name leaves the node's label alone.
    GoTo(a, QStringLiteral("Alpha"));
    ds->Edit();
    ds->FieldByName(QStringLiteral("Name"))->SetAsString(QString());
    try {
        ds->Post();
    } catch (const EDatabaseError &) {
        ds->Cancel(); // the name is required
    }
    EXPECT_EQ(Alpha->DisplayLabel(), QStringLiteral("Alpha"));
}

// Deleting a row frees the node with its subtree and drops its row from the other list; a node
// that may not be removed stays, and so does its row.
TEST_F(AgileNodeTest, DeletingKeepsBothListsInStep)
{
    BuildTree();
    TAgileNode *a = Bus()->GetAgileNodeA();
    TAgileNode *b = Bus()->GetAgileNodeB();
    a->SetContainer(Top);
    b->SetContainer(Top);
    b->LocateNode(Delta);

    const QString alpha = Alpha->Name();
    const QString underAlpha = Alpha->Children().first()->Name();
    GoTo(a, QStringLiteral("Alpha"));
    Codes.clear();
    a->DeleteRecords(true);
    EXPECT_EQ(Bus()->FindNodeByName(alpha), nullptr);
    EXPECT_EQ(Bus()->FindNodeByName(underAlpha), nullptr) << "the subtree goes too";
    EXPECT_EQ(Top->Children().size(), 2);
    EXPECT_EQ(Rows(a), (QStringList{"Beta", "Gamma", "Delta"}));
    EXPECT_EQ(Rows(b), (QStringList{"Beta", "Gamma", "Delta"}));
    EXPECT_EQ(CodeCount(bcBeforeDelete), 1);
    EXPECT_EQ(CodeCount(bcAfterDelete), 1);

    // Without the Remove right the node and its row stay, after the message.
    Beta->Permission()->Remove()->Deny();
    GoTo(a, QStringLiteral("Beta"));
    EXPECT_THROW(a->DeleteRecords(true), EAbort);
    EXPECT_EQ(Rows(a), (QStringList{"Beta", "Gamma", "Delta"}));
    EXPECT_EQ(Rows(b), (QStringList{"Beta", "Gamma", "Delta"}));
    EXPECT_EQ(Beta->MasterNode(), Hidden);
    ASSERT_FALSE(m_prompts->Records.empty());
    EXPECT_EQ(m_prompts->Records.back().Number, 50199);

    // Deleting from the second list leaves the first list's row, which lists nothing now,
    // to its next rebuild.
    GoTo(b, QStringLiteral("Gamma"));
    b->DeleteRecords(true);
    EXPECT_EQ(Rows(b), (QStringList{"Beta", "Delta"}));
    GoTo(a, QStringLiteral("Gamma"));
    EXPECT_EQ(a->GetListedNode(), nullptr);
    a->Requery();
    EXPECT_EQ(Rows(a), (QStringList{"Beta", "Delta"}));
}

// A row's Node column is a handle: a forged value, a freed node or a node of another bus
// lists nothing, and deleting such a row frees nothing.
TEST_F(AgileNodeTest, RowsReferToNodesByHandleOnly)
{
    BuildTree();
    TAgileNode *a = Bus()->GetAgileNodeA();
    a->SetContainer(Top);
    TDataSet *ds = a->DataSet();
    TField *node = ds->FieldByName(QStringLiteral("Node"));
    GoTo(a, QStringLiteral("Alpha"));
    EXPECT_EQ(node->AsInteger(), ObjectHandles().HandleOf(Alpha));

    std::unique_ptr<TDatabus> other(TDatabus::CreateNamed(nullptr));
    TProtoNode *foreign = other->AddFolder(QStringLiteral("Foreign"), nullptr);
    foreign->Permission()->Remove()->Grant();
    for (int forged :
         {ObjectHandles().HandleOf(foreign), 987654321, -5, ObjectHandles().HandleOf(a)}) {
        ds->Edit();
        node->SetAsInteger(forged);
        ds->Post();
        EXPECT_EQ(a->GetListedNode(), nullptr) << forged;
    }
    a->DeleteRecords(true);
    EXPECT_EQ(other->FindNodeByName(foreign->Name()), foreign) << "another bus's node stays";
    EXPECT_EQ(Rows(a), (QStringList{"Beta", "Gamma", "Delta"}));
    EXPECT_EQ(Alpha->MasterNode(), Top);

    // A node freed behind the list's back leaves a row that lists nothing.
    GoTo(a, QStringLiteral("Delta"));
    delete Delta;
    GoTo(a, QStringLiteral("Delta"));
    EXPECT_EQ(a->GetListedNode(), nullptr);
}

// Refreshing rebuilds the rows from the tree and keeps the record number when it can.
TEST_F(AgileNodeTest, RequeryRebuildsAndKeepsThePlace)
{
    BuildTree();
    TAgileNode *a = Bus()->GetAgileNodeA();
    a->SetContainer(Top);
    GoTo(a, QStringLiteral("Gamma"));
    Folder(QStringLiteral("Echo"), Top);
    a->Requery();
    EXPECT_EQ(Rows(a), (QStringList{"Alpha", "Beta", "Gamma", "Delta", "Echo"}));
    EXPECT_EQ(a->DataSet()->RecNo(), 3);
    delete Alpha;
    delete Delta;
    TProtoNode *gone = Hidden;
    delete gone;
    a->Requery();
    EXPECT_EQ(Rows(a), (QStringList{"Echo"}));
    EXPECT_EQ(a->DataSet()->RecNo(), 1);
}

// A list shows each row by the listed node's picture and has no leaf picture of its own, even
// where its container's style has one; it has children while it has rows.
TEST_F(AgileNodeTest, RowsShowTheListedNodesPictures)
{
    BuildTree();
    auto paint = [](TBitmap &bitmap, QColor colour) {
        QImage image(16, 16, QImage::Format_RGB32);
        image.fill(colour);
        bitmap.SetImage(image);
        return &bitmap;
    };
    TBitmap red, blue, green;
    Alpha->Style()->SetGlyph(paint(red, Qt::red));
    Delta->Style()->SetGlyph(paint(blue, Qt::blue));
    Top->Style()->SetGlyphLeaf(paint(green, Qt::green));
    TAgileNode *a = Bus()->GetAgileNodeA();
    EXPECT_EQ(a->GetGlyph(), nullptr) << "no rows yet";
    a->SetContainer(Top);
    ASSERT_EQ(a->Style(), Top->Style());
    GoTo(a, QStringLiteral("Alpha"));
    EXPECT_EQ(a->GetGlyph(), Alpha->Style()->Glyph());
    GoTo(a, QStringLiteral("Delta"));
    EXPECT_EQ(a->GetGlyph(), Delta->Style()->Glyph());
    EXPECT_EQ(a->GetGlyph()->Image().pixelColor(0, 0), QColor(Qt::blue));
    ASSERT_FALSE(a->Style()->GlyphLeaf()->Empty());
    EXPECT_EQ(a->GetLeafGlyph(), nullptr);
    EXPECT_TRUE(a->HasChildren());

    TProtoNode *empty = Folder(QStringLiteral("Empty"), Top);
    a->SetContainer(empty);
    EXPECT_FALSE(a->HasChildren());
    EXPECT_EQ(a->GetGlyph(), nullptr);
}

// Data cards from a list are those of the listed node: its DataCardRoot right and the bus's
// DataCard right decide, the list's own right does not.
TEST_F(AgileNodeTest, DataCardsAreThoseOfTheListedNode)
{
    BuildTree();
    Bus()->Permission()->DataCard()->Grant();
    Alpha->Permission()->DataCardRoot()->Grant();
    Delta->Permission()->DataCardRoot()->Deny();
    TAgileNode *a = Bus()->GetAgileNodeA();
    a->Permission()->DataCardRoot()->Grant();
    EXPECT_FALSE(a->CanMakeDataCard()) << "no listed node";
    a->SetContainer(Top);
    a->Permission()->DataCardRoot()->Deny();
    GoTo(a, QStringLiteral("Alpha"));
    EXPECT_TRUE(a->CanMakeDataCard());
    EXPECT_TRUE(NodeTakesDataCards(a));
    GoTo(a, QStringLiteral("Delta"));
    a->Permission()->DataCardRoot()->Grant();
    EXPECT_FALSE(a->CanMakeDataCard());
    EXPECT_FALSE(NodeTakesDataCards(a));
    EXPECT_FALSE(NodeTakesDataCards(Delta));

    GoTo(a, QStringLiteral("Alpha"));
    ASSERT_TRUE(a->CanMakeDataCard());
    Bus()->Permission()->DataCard()->Deny();
    EXPECT_FALSE(a->CanMakeDataCard());
    EXPECT_FALSE(NodeTakesDataCards(Alpha));
    EXPECT_FALSE(NodeTakesDataCards(nullptr));
}

} // namespace
