// The address picker: e-mail editors reach it through the text-pick slot. It opens the user's
// address book in a secondary window; the user selects a contact in the window's tree, whose
// addresses the grid shows. Do it hands back the marked addresses joined by ";" (the current row's when none is marked),
// and closing the window hands back nothing.
#include "shop_bus_fixture.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/forms/db_editors.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/mainwin/bus_actions.h"
#include "lumivane/mainwin/sub_app_windows.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/db/data_source.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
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
    /// The address table of the book's window, opened as the user opens it: by selecting a
    /// contact in the data tree, whose addresses the detail grid then shows. Null (with a
    /// failure) when it cannot be reached so.
    static TDataNode *SelectAddresses(TKestrom *book)
    {
        const QList<TProtoNode *> &nodes = book->MainDataBus()->Nodes();
        TDataNode *contacts = nodes.size() > 2 ? nodes[1]->AsDataNode() : nullptr;
        TDataNode *addresses = nodes.size() > 2 ? nodes[2]->AsDataNode() : nullptr;
        if (!contacts || !addresses) {
            ADD_FAILURE() << "the address book has no contacts and addresses";
            return nullptr;
        }
        TDataTree *tree = book->DataTree();
        TPolylineNode *folder = RowNamed(tree, contacts->DisplayLabel());
        if (folder) folder->Expand();
        TPolylineNode *contact = RowNamed(tree, QStringLiteral("My Contacts"));
        if (!contact) {
            ADD_FAILURE() << "no contact row in " << Rows(tree).join('|').toStdString();
            return nullptr;
        }
        tree->SetSelectedItem(contact->GetIndex());
        QCoreApplication::processEvents();
        if (!addresses->IsOpen()) {
            ADD_FAILURE() << "the address table did not open: "
                          << book->MainDataBus()->LastErrorText().toStdString();
            return nullptr;
        }
        EXPECT_EQ(book->DetailSource()->DataSet(), addresses->DataSet())
            << "the grid shows the contact's addresses";
        return addresses;
    }
    /// While the address book runs modally, work gets its window and its address table.
    void WhileBookRuns(const std::function<void(TKestrom *, TDataNode *)> &work)
    {
        m_reached = false;
        QTimer::singleShot(0, [this, work] {
            auto *book = dynamic_cast<TKestrom *>(QApplication::activeModalWidget());
            if (!book) {
                ADD_FAILURE() << "no modal window";
                return;
            }
            m_reached = true;
            TDataNode *addresses = SelectAddresses(book);
            if (addresses) work(book, addresses);
            if (book->isVisible()) {
                if (addresses) ADD_FAILURE() << "the address book is still open";
                book->close();
            }
        });
    }
    /// Picks through the slot, as the editors call it.
    bool Pick(QString &text, const std::function<void(TKestrom *, TDataNode *)> &work)
    {
        WhileBookRuns(work);
        const bool picked = PickTextHook(text);
        EXPECT_TRUE(m_reached);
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
        EXPECT_EQ(book->MainDataBus()->OwnTitle(), QStringLiteral("Address Book"));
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

// An e-mail field's editor in a record form offers the picker once the program has registered
// it; its button opens the address book and the picked addresses become the field's text.
TEST_F(AddressPickerTest, AnEMailEditorPicksFromTheAddressBook)
{
    auto *city = dynamic_cast<TStrExt *>(customers->FindFieldExtByName(QStringLiteral("city")));
    ASSERT_NE(city, nullptr);
    city->SetDataKind(sdkEMail);
    TDataSource source;
    source.SetDataSet(ds);
    QWidget host;
    host.resize(500, 300);
    auto *form = new TDutyForm(&host);
    (new QVBoxLayout(&host))->addWidget(form);
    form->SetDataBus(bus);
    host.show();
    customers->StartEdit();
    form->SetViewOnly(false);
    form->SetDataSource(&source);
    QCoreApplication::processEvents();
    auto *edit = form->findChild<TDbEditDlg *>(QStringLiteral("Edit_city"));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->Button()->isVisibleTo(edit)) << "the picker is offered";

    WhileBookRuns([](TKestrom *book, TDataNode *addresses) {
        Add(addresses, QStringLiteral("Fay"), QStringLiteral("fay@example.org"));
        Add(addresses, QStringLiteral("Gil"), QStringLiteral("gil@example.org"));
        addresses->MarkCurrent(true);
        ASSERT_TRUE(addresses->DataSet()->Locate(QStringLiteral("Name1"), QStringLiteral("Fay")));
        addresses->MarkCurrent(true);
        EXPECT_TRUE(book->BusActions()->ExecuteIndex(baDoIt));
    });
    edit->Button()->click();
    EXPECT_TRUE(m_reached);
    EXPECT_EQ(edit->text(), QStringLiteral("fay@example.org;gil@example.org"));
    form->SetDataSource(nullptr);
    customers->CancelEdits();
}

// The address table need not be the book's third node: a book whose third node holds no
// addresses still picks from its address table.
TEST_F(AddressPickerTest, ABookWhoseThirdNodeHoldsNoAddressesStillPicks)
{
    QString text;
    EXPECT_TRUE(Pick(text, [](TKestrom *book, TDataNode *addresses) {
        Add(addresses, QStringLiteral("Ora"), QStringLiteral("ora@example.org"));
        TDatabus *bus = book->MainDataBus();
        auto *folder = new TFolder(bus);
        bus->ListNode(folder);
        bus->MoveListedNode(folder, bus->Nodes()[2]);
        ASSERT_EQ(bus->Nodes()[2], folder) << "the third node is a folder now";
        EXPECT_TRUE(book->BusActions()->ExecuteIndex(baDoIt));
    }));
    EXPECT_EQ(text, QStringLiteral("ora@example.org"));
}

TEST_F(AddressPickerTest, ScreenshotOfTheAddressBook)
{
    QImage picture;
    QString text;
    EXPECT_FALSE(Pick(text, [&](TKestrom *book, TDataNode *addresses) {
        Add(addresses, QStringLiteral("Hal Irving"), QStringLiteral("hal@example.org"));
        Add(addresses, QStringLiteral("Ida Jones"), QStringLiteral("ida@example.org"));
        Add(addresses, QStringLiteral("Kai Lund"), QStringLiteral("kai@example.org"));
        addresses->MarkCurrent(true);
        book->resize(760, 420);
        QCoreApplication::processEvents();
        picture = book->grab().toImage();
        book->close();
    }));
    ASSERT_FALSE(picture.isNull());
    // The tree and the grid of addresses draw more than the window's background.
    EXPECT_GT(SampledColours(picture, 2), 8);
    EXPECT_TRUE(SaveScreenshot(picture, QStringLiteral("address_book_pick.png")));
}
