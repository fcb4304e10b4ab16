// The address picker: e-mail editors reach it through the text-pick slot. It opens the user's
// address book in a secondary window; Do it hands back the marked addresses joined by ";" (the
// current row's when none is marked), and closing the window hands back nothing.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/data_node.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <functional>

namespace {

class AddressPickerTest : public ShopWindowTest {
protected:
    void SetUp() override
    {
        ShopWindowTest::SetUp();
        RegisterSubAppHooks();
    }
    void TearDown() override
    {
        ClearSubAppHooks();
        ShopWindowTest::TearDown();
    }
    /// Picks through the slot; while the address book runs, work gets its window and its
    /// address table.
    bool Pick(QString &text, const std::function<void(TKestrom *, TDataNode *)> &work)
    {
        bool reached = false;
        QTimer::singleShot(0, [&] {
            auto *book = dynamic_cast<TKestrom *>(QApplication::activeModalWidget());
            if (!book) {
                ADD_FAILURE() << "no modal window";
                return;
            }
            reached = true;
            const QList<TProtoNode *> &nodes = book->MainDataBus()->Nodes();
            TDataNode *addresses = nodes.size() > 2 ? nodes[2]->AsDataNode() : nullptr;
            // The user opens the address table from the tree.
            if (addresses) addresses->Open();
            if (!addresses || !addresses->IsOpen()) {
                ADD_FAILURE() << "no open address table";
                book->close();
                return;
            }
            work(book, addresses);
            if (book->isVisible()) {
                ADD_FAILURE() << "the address book is still open";
                book->close();
            }
        });
        const bool picked = PickTextHook(text);
        EXPECT_TRUE(reached);
        return picked;
    }
    static void Add(TDataNode *addresses, const QString &name, const QString &mail)
    {
        TDataSet *ds = addresses->DataSet();
        ds->Append();
        ds->FieldByName(QStringLiteral("Name1"))->SetAsString(name);
        ds->FieldByName(QStringLiteral("EMail"))->SetAsString(mail);
        ds->Post();
    }
};

} // namespace

TEST_F(AddressPickerTest, DoItHandsBackTheMarkedAddresses)
{
    ASSERT_TRUE(bool(PickTextHook));
    QString text = QStringLiteral("before");
    const bool picked = Pick(text, [](TKestrom *book, TDataNode *addresses) {
        Add(addresses, QStringLiteral("Ann"), QStringLiteral("ann@example.org"));
        Add(addresses, QStringLiteral("Bob"), QStringLiteral("bob@example.org"));
        Add(addresses, QStringLiteral("Cid"), QStringLiteral("cid@example.org"));
        TDataSet *ds = addresses->DataSet();
        for (const char *name : {"Ann", "Cid"}) {
            ASSERT_TRUE(ds->Locate(QStringLiteral("Name1"), QString::fromLatin1(name)));
            addresses->MarkCurrent(true);
        }
        EXPECT_TRUE(book->BusActions()->ExecuteIndex(baDoIt));
    });
    EXPECT_TRUE(picked);
    EXPECT_EQ(text, QStringLiteral("ann@example.org;cid@example.org"));
    EXPECT_TRUE(QFileInfo::exists(GetMailBookFile())) << "the address book was written";
}

TEST_F(AddressPickerTest, WithoutMarksTheCurrentRowIsPickedAndClosingPicksNothing)
{
    QString text;
    EXPECT_TRUE(Pick(text, [](TKestrom *book, TDataNode *addresses) {
        Add(addresses, QStringLiteral("Dee"), QStringLiteral("dee@example.org"));
        Add(addresses, QStringLiteral("Eve"), QStringLiteral("eve@example.org"));
        ASSERT_TRUE(addresses->DataSet()->Locate(QStringLiteral("Name1"), QStringLiteral("Dee")));
        EXPECT_TRUE(book->BusActions()->ExecuteIndex(baDoIt));
    }));
    EXPECT_EQ(text, QStringLiteral("dee@example.org"));

    text = QStringLiteral("before");
    EXPECT_FALSE(Pick(text, [](TKestrom *book, TDataNode *) { book->close(); }));
    EXPECT_TRUE(text.isEmpty());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}
