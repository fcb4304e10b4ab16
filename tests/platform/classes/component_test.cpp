#include "sample_classes.h"

#include <gtest/gtest.h>

TEST(Component, OwnerListKeepsCreationOrderAndFreesOwned)
{
    auto *root = new TSampleComponent(nullptr);
    auto *a = new TSampleComponent(root);
    auto *b = new TSampleComponent(root);
    auto *c = new TSampleComponent(a);
    a->SetName("A");
    b->SetName("B");
    c->SetName("C");
    ASSERT_EQ(root->ComponentCount(), 2);
    EXPECT_EQ(root->Components(0), a);
    EXPECT_EQ(root->Components(1), b);
    EXPECT_EQ(a->Owner(), root);
    EXPECT_EQ(b->ComponentIndex(), 1);
    EXPECT_THROW(root->Components(2), EListError);

    // The owner learns of a freed component and drops it from its list and names.
    delete b;
    EXPECT_EQ(root->ComponentCount(), 1);
    EXPECT_EQ(root->FindComponent("B"), nullptr);
    EXPECT_TRUE(root->Notes.contains("remove:B"));
    delete root; // frees a and c too (checked by sanitizers and leak tools)
}

TEST(Component, NamesAreValidatedAndUniqueWithoutRegardToCase)
{
    TSampleComponent root(nullptr);
    auto *a = new TSampleComponent(&root);
    auto *b = new TSampleComponent(&root);
    a->SetName("Table1");
    EXPECT_EQ(root.FindComponent("TABLE1"), a);
    EXPECT_EQ(root.FindComponent(""), nullptr);
    try {
        b->SetName("table1");
        FAIL();
    } catch (const EComponentError &e) {
        EXPECT_EQ(e.Message(), "A component named table1 already exists");
    }
    struct Case {
        const char *name;
        bool valid;
    } cases[] = {{"_x1", true},  {"x", true},    {"1abc", false},
                 {"a b", false}, {"a-b", false}, {"Name\u0416", false}};
    for (const Case &c : cases) {
        if (c.valid) {
            EXPECT_NO_THROW(b->SetName(QString::fromUtf8(c.name))) << c.name;
        } else {
            try {
                b->SetName(QString::fromUtf8(c.name));
                ADD_FAILURE() << c.name;
            } catch (const EComponentError &e) {
                EXPECT_EQ(e.Message(), QStringLiteral("'%1' is not a valid component name")
                                           .arg(QString::fromUtf8(c.name)));
            }
        }
    }
    // Renaming a component to another case of its own name is allowed; the old name is freed.
    a->SetName("TABLE1");
    a->SetName("Other");
    EXPECT_EQ(root.FindComponent("table1"), nullptr);
    b->SetName("Table1");
    EXPECT_EQ(root.FindComponent("Table1"), b);
    b->SetName("");
    EXPECT_EQ(root.FindComponent("Table1"), nullptr);
}

TEST(Component, FreeNotificationClearsReferences)
{
    TSampleComponent root(nullptr);
    TSampleComponent other(nullptr);
    auto *target = new TSampleComponent(nullptr);
    target->SetName("T");
    other.SetLink(target);
    root.SetLink(target);
    delete target;
    EXPECT_EQ(other.Link(), nullptr);
    EXPECT_EQ(root.Link(), nullptr);
    EXPECT_TRUE(other.Notes.contains("remove:T"));
}

// A component partnering many others (as a handle table does) is told once of each one freed,
// first, middle or last, and not of one let go from either side; freed itself, it tells those
// still partnered.
TEST(Component, FreeNotificationPartnersAreListedOnceOnBothSides)
{
    auto *hub = new TSampleComponent(nullptr);
    hub->SetName("Hub");
    QList<TSampleComponent *> parts;
    for (int i = 0; i < 6; ++i) {
        auto *part = new TSampleComponent(nullptr);
        part->SetName(QStringLiteral("P%1").arg(i));
        part->FreeNotification(hub);
        hub->FreeNotification(part); // already partners, from the other side
        part->FreeNotification(hub);
        parts << part;
    }
    hub->RemoveFreeNotification(parts[1]);
    parts[2]->RemoveFreeNotification(hub);
    parts[2]->RemoveFreeNotification(hub); // let go twice
    delete parts[0];
    delete parts[3];
    delete parts[5];
    EXPECT_EQ(hub->Notes.count("remove:P0"), 1);
    EXPECT_EQ(hub->Notes.count("remove:P3"), 1);
    EXPECT_EQ(hub->Notes.count("remove:P5"), 1);
    delete parts[1];
    EXPECT_EQ(hub->Notes.count("remove:P1"), 0) << "let go by the hub";
    delete hub;
    EXPECT_EQ(parts[4]->Notes.count("remove:Hub"), 1);
    EXPECT_EQ(parts[2]->Notes.count("remove:Hub"), 0) << "let go by the part";
    delete parts[2]; // neither holds a stale partner
    delete parts[4];
}

TEST(Component, StateDuringDestructionAndDesign)
{
    TSampleComponent root(nullptr);
    auto *a = new TSampleComponent(&root);
    root.SetDesigning(true);
    EXPECT_TRUE(a->InState(csDesigning));
    auto *b = new TSampleComponent(&root);
    EXPECT_TRUE(b->InState(csDesigning)); // inherits design state from the owner
    bool sawDestroying = false;
    struct Watcher : TSampleComponent {
        using TSampleComponent::TSampleComponent;
        bool *flag = nullptr;
        TSampleComponent *watched = nullptr;
        void Notification(TComponent *c, TOperation op) override
        {
            TSampleComponent::Notification(c, op);
            if (op == opRemove && c == watched && flag) *flag = c->InState(csDestroying);
        }
    };
    Watcher w(nullptr);
    w.flag = &sawDestroying;
    w.watched = a;
    a->FreeNotification(&w);
    delete a;
    EXPECT_TRUE(sawDestroying);
}

TEST(Component, NestedLookupByPath)
{
    TSampleComponent root(nullptr);
    root.SetName("Bus");
    auto *node = new TSampleComponent(&root);
    node->SetName("Node");
    auto *field = new TSampleComponent(node);
    field->SetName("Field");
    EXPECT_EQ(FindNestedComponent(&root, "Node.Field"), field);
    EXPECT_EQ(FindNestedComponent(&root, "node.FIELD"), field);
    EXPECT_EQ(FindNestedComponent(&root, "Owner"), &root);
    EXPECT_EQ(FindNestedComponent(&root, "Bus"), &root);
    EXPECT_EQ(FindNestedComponent(&root, "Node.Nope"), nullptr);
    EXPECT_EQ(FindNestedComponent(&root, ""), nullptr);
    EXPECT_EQ(FindNestedComponent(&root, "Node..Field"), nullptr);
}

TEST(Collection, ItemsIndexAssignAndNamePath)
{
    TSampleComponent owner(nullptr);
    owner.SetName("Grid");
    TCollection *items = owner.Items();
    auto *first = static_cast<TSampleItem *>(items->Add());
    auto *second = static_cast<TSampleItem *>(items->Add());
    first->Caption = "a";
    second->Caption = "b";
    EXPECT_EQ(items->Count(), 2);
    EXPECT_EQ(second->Index(), 1);
    EXPECT_EQ(second->DisplayName(), "b");
    EXPECT_EQ(second->GetNamePath(), "Grid.Items[1]");
    second->SetIndex(0);
    EXPECT_EQ(items->Items(0), second);
    EXPECT_NE(first->ID(), second->ID());
    EXPECT_EQ(items->FindItemID(first->ID()), first);

    TSampleComponent copy(nullptr);
    copy.Items()->Assign(items);
    ASSERT_EQ(copy.Items()->Count(), 2);
    EXPECT_EQ(static_cast<TSampleItem *>(copy.Items()->Items(0))->Caption, "b");
    EXPECT_EQ(static_cast<TSampleItem *>(copy.Items()->Items(1))->Caption, "a");
    items->Delete(0);
    EXPECT_EQ(items->Count(), 1);
    EXPECT_EQ(items->Items(0), first);
    delete first; // an item leaves its collection when freed
    EXPECT_EQ(items->Count(), 0);
    EXPECT_THROW(items->Items(0), EListError);
}

namespace {
// Records whether each report of an added item, and each update, sees the items as the
// class they were made as.
class TCheckedItems : public TCollection {
public:
    TCheckedItems() : TCollection(TSampleItem::StaticClassInfo()) {}
    int added = 0;
    int addedAsItemClass = 0;
    int updates = 0;
    int updatesWithHalfBuiltItem = 0;

protected:
    void Notify(TCollectionItem *item, TCollectionNotification action) override
    {
        if (action != cnAdded) return;
        ++added;
        if (dynamic_cast<TSampleItem *>(item)) ++addedAsItemClass;
    }
    void Update(TCollectionItem *) override
    {
        ++updates;
        for (int i = 0; i < Count(); ++i)
            if (!dynamic_cast<TSampleItem *>(Items(i))) ++updatesWithHalfBuiltItem;
    }
};
} // namespace

TEST(Collection, AddReportsTheItemOnceItIsBuilt)
{
    TCheckedItems items;
    items.Add();
    items.Insert(0);
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(items.added, 2);
    EXPECT_EQ(items.addedAsItemClass, 2);
    EXPECT_GE(items.updates, 2);
    EXPECT_EQ(items.updatesWithHalfBuiltItem, 0);

    TCheckedItems copy;
    copy.Assign(&items); // one update at the end of the bracket
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_EQ(copy.addedAsItemClass, 2);
    EXPECT_EQ(copy.updatesWithHalfBuiltItem, 0);
}

namespace {

// Counts the notifications it hears; listens to inserts when asked to.
struct TCountingComponent : TComponent {
    TCountingComponent(TComponent *owner, bool listen) : TComponent(owner)
    {
        if (listen) ListenToInserts();
    }
    ~TCountingComponent() override { DestroyComponents(); }
    void Notification(TComponent *c, TOperation op) override
    {
        ++(op == opInsert ? Inserts : Removes);
        TComponent::Notification(c, op);
    }
    int Inserts = 0;
    int Removes = 0;
};

int g_notifications = 0; // every Notification call of TTallyComponent

struct TTallyComponent : TComponent {
    using TComponent::TComponent;
    void Notification(TComponent *c, TOperation op) override
    {
        ++g_notifications;
        TComponent::Notification(c, op);
    }
};

} // namespace

TEST(Component, AnInsertIsNotPassedToSiblingsThatDoNotListen)
{
    TTallyComponent root(nullptr);
    for (int i = 0; i < 1000; ++i) new TTallyComponent(&root);
    // However many components stand beside it, an insert is heard by the owner alone.
    for (int n : {1, 10, 100}) {
        g_notifications = 0;
        for (int i = 0; i < n; ++i) new TTallyComponent(&root);
        EXPECT_EQ(g_notifications, n) << n << " inserts";
    }
    g_notifications = 0;
    root.DestroyComponents();
    EXPECT_EQ(g_notifications, 0) << "freeing owned components asks nobody";
}

TEST(Component, ListenersHearInsertsAnywhereBelowTheOwner)
{
    TCountingComponent root(nullptr, false);
    auto *group = new TCountingComponent(&root, false);
    auto *listener = new TCountingComponent(group, true);
    auto *deaf = new TCountingComponent(group, false);
    for (int i = 0; i < 50; ++i) new TCountingComponent(&root, false);
    // 50 inserts into the root and the 'deaf' one's into the group (the listener's own came
    // before it listened).
    EXPECT_EQ(listener->Inserts, 51);
    EXPECT_EQ(deaf->Inserts, 0);
    EXPECT_EQ(group->Inserts, 52) << "the owned subtree that holds a listener passes it on";

    // Moved to another owner, it hears that owner's inserts, the old one's no more.
    TCountingComponent other(nullptr, false);
    group->RemoveComponent(listener);
    other.InsertComponent(listener);
    EXPECT_EQ(listener->Inserts, 52) << "it hears of its own insert";
    new TCountingComponent(&root, false);
    new TCountingComponent(&other, false);
    EXPECT_EQ(listener->Inserts, 53);
    const int groupBefore = group->Inserts;
    new TCountingComponent(&root, false);
    EXPECT_EQ(group->Inserts, groupBefore) << "no listener below it any more";
    delete listener;
    new TCountingComponent(&other, false); // nobody left to tell
}
