// The property iterator over registered test classes: kinds, depths, cycles, objects not
// expanded, the properties a selection shares, rights, and changes carried to the other
// selected objects; the flat property list.
#include "prop_test_classes.h"

#include "lumivane/designer/prop_iterator.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/foundation/kestromtyp.h"
#include "platform/rtl/strings.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// What one walk reported: "path@depth" for every property, and the proxies made.
struct Walker {
    // Installs the handler that turns each reported property into an owned proxy and a line in
    // seen. The handler captures this, so a Walker has to stay where it was built for as long as
    // its iterator may call back.
    Walker()
    {
        ColorTypeInfo();
        RegisterKestromTypes();
        list.Iterator()->OnProperty = [this](TObject *object, const TPropInfo *prop, void *&node,
                                             int depth) {
            TPropProxy *proxy = list.MakeProxy(object, prop);
            // Node serves here only as a level tag and is compared, not dereferenced. The added 1
            // keeps depth 0 from becoming a null pointer. Style.Buddy (tag 2) arrives with Style
            // (tag 1) in node, so the tags differ and Style becomes its parent. Style.Color (tag
            // 2) then finds a sibling with tag 2 and takes over that sibling's parent, again
            // Style.
            proxy->Node = reinterpret_cast<void *>(qintptr(depth + 1));
            // A sibling hands over its parent; the holder of a value is the parent itself.
            if (auto *previous = static_cast<TPropProxy *>(node))
                proxy->Parent = previous->Node == proxy->Node ? previous->Parent : previous;
            proxies.emplace_back(proxy);
            // The path is read only after Parent is set, because a nested path begins with the
            // names of its holders.
            seen << proxy->GetPath() + QLatin1Char('@') + QString::number(depth);
            node = proxy;
        };
    }
    // Starts from empty results, so one Walker can do several walks. Proxies obtained from an
    // earlier walk are destroyed here, and pointers to them must not be kept across calls.
    void Walk(TObject *object)
    {
        seen.clear();
        proxies.clear();
        // The level is counted up on entering an object, so starting at -1 puts the top object's
        // own properties at depth 0.
        list.Iterator()->Depth = -1;
        list.Iterator()->Walk(object, nullptr);
    }
    // Looks up a proxy of the last walk by its full path without the "@depth" suffix. The Walker
    // keeps ownership, and null means the property was not reported.
    TPropProxy *Proxy(const QString &path) const
    {
        for (const auto &p : proxies)
            if (p->GetPath() == path) return p.get();
        return nullptr;
    }

    // Declared before proxies, so on destruction the proxies go first and the list that made them
    // goes after.
    TProxyList list;
    QStringList seen;
    std::vector<std::unique_ptr<TPropProxy>> proxies;
};

} // namespace

TEST(PropIterator, KindMaskIsTheShownKindsAndMethodsAreNeverWalked)
{
    // 7422 is 4096+2048+1024+128+64+32+16+8+4+2, so the 128 of tkClass is part of it. Reordering
    // TTypeKind would change these sums.
    EXPECT_EQ(DefaultIteratorKinds().Bits(), 7422u);
    EXPECT_EQ(TSet<TTypeKind>({tkClass}).Bits(), 128u);
    TComponent root(nullptr);
    auto *item = new TSampleItem(&root);
    Walker w;
    w.list.Iterator()->KindMask = {tkClass};
    w.Walk(item);
    // Only class-typed properties, and inside them again only class-typed ones.
    EXPECT_EQ(w.seen, QStringList({QStringLiteral("DataNode@0"), QStringLiteral("Partner@0"),
                                   QStringLiteral("Style@0"), QStringLiteral("Style.Buddy@1"),
                                   QStringLiteral("Style.Font@1")}));
}

TEST(PropIterator, ObjectValuesAreWalkedOneLevelDeeperAndACycleStops)
{
    TComponent root(nullptr);
    auto *a = new TSampleItem(&root);
    auto *b = new TSampleItem(&root);
    a->SetName(QStringLiteral("A"));
    b->SetName(QStringLiteral("B"));
    a->Partner = b;
    b->Partner = a; // back to an object on the path
    Walker w;
    w.Walk(a);
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Caption@0")));
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Style.Color@1")));
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Style.Font.Color@2")));
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Partner.Caption@1")));
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Partner.Partner@1"))) << "reported";
    EXPECT_FALSE(w.seen.contains(QStringLiteral("Partner.Partner.Caption@2"))) << "not walked";
    // Depth and Visited must be back in their starting state, since the same iterator is used for
    // further walks.
    EXPECT_EQ(w.list.Iterator()->Depth, -1);
    EXPECT_TRUE(w.list.Iterator()->Visited.isEmpty());
    // Names in name order at each level.
    const qsizetype caption = w.seen.indexOf(QStringLiteral("Caption@0"));
    // indexOf gives -1 for a missing entry. Caption is known to be present from the check above,
    // so a missing Count makes the comparison fail instead of passing unnoticed.
    const qsizetype count = w.seen.indexOf(QStringLiteral("Count@0"));
    EXPECT_LT(caption, count);
}

TEST(PropIterator, NoExpandClassesAreWalkedOnlyAsTheTopObject)
{
    TComponent root(nullptr);
    auto *item = new TSampleItem(&root);
    Walker w;
    w.list.Iterator()->NoExpandClasses.Add(TSampleStyle::StaticClassInfo());
    w.Walk(item);
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Style@0")));
    EXPECT_FALSE(w.seen.contains(QStringLiteral("Style.Color@1")));
    // Walked directly, the style is the top object, so its paths lose the "Style." prefix and
    // start at depth 0.
    w.Walk(item->Style());
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Color@0"))) << "the top object is walked";
}

TEST(PropIterator, AClassFilterLetsOnlyMatchingClassPropertiesThroughOrExcludesThem)
{
    TComponent root(nullptr);
    auto *item = new TSampleItem(&root);
    Walker w;
    w.list.Iterator()->ClassFilter.Add(TSampleStyle::StaticClassInfo());
    w.Walk(item);
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Style@0")));
    EXPECT_FALSE(w.seen.contains(QStringLiteral("Partner@0")));
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Caption@0"))) << "other kinds pass";
    // The filter list stays as it is; only its meaning is reversed, so Style and Partner swap
    // places.
    w.list.Iterator()->FilterExcludes = true;
    w.Walk(item);
    EXPECT_FALSE(w.seen.contains(QStringLiteral("Style@0")));
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Partner@0")));
}

TEST(PropIterator, ASelectionSharesOnlySameNameSameTypePropertiesNeverNameOrGuid)
{
    TComponent root(nullptr);
    auto *a = new TSampleItem(&root);
    auto *b = new TOtherItem(&root);
    Walker w;
    const QList<TObject *> selection{a, b};
    w.list.SetSelection(&selection);
    w.Walk(a);
    QStringList top;
    // The "@" belongs to the match: "@10" ends in 0 as well but is not a top level entry.
    for (const QString &s : w.seen)
        if (s.endsWith(QLatin1String("@0"))) top << s;
    // Caption and Style of their own, Tag of every component.
    EXPECT_EQ(top, QStringList({QStringLiteral("Caption@0"), QStringLiteral("Style@0"),
                                QStringLiteral("Tag@0")}));
    // Deeper levels list the object's own properties.
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Style.Height@1")));
    // Two objects of one class share everything but Name and GUID.
    auto *c = new TSampleItem(&root);
    const QList<TObject *> same{a, c};
    w.list.SetSelection(&same);
    w.Walk(a);
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Count@0")));
    EXPECT_FALSE(w.seen.contains(QStringLiteral("Name@0")));
    EXPECT_FALSE(w.seen.contains(QStringLiteral("GUID@0")));
    // One object alone shows both.
    const QList<TObject *> one{a};
    w.list.SetSelection(&one);
    w.Walk(a);
    EXPECT_TRUE(w.seen.contains(QStringLiteral("Name@0")));
    EXPECT_TRUE(w.seen.contains(QStringLiteral("GUID@0")));
}

TEST(PropIterator, RightsHideUnreadablePropertiesAndFreezeUnwritableOnes)
{
    TComponent root(nullptr);
    auto *guarded = new TGuardedItem(&root);
    auto *item = new TSampleItem(&root);
    Walker w;
    w.Walk(guarded);
    EXPECT_FALSE(w.seen.contains(QStringLiteral("Hidden@0")));
    // ASSERT leaves the test on null, before the next line dereferences the proxy. Unlike Hidden,
    // Frozen is still listed.
    ASSERT_NE(w.Proxy(QStringLiteral("Frozen")), nullptr);
    EXPECT_TRUE(w.Proxy(QStringLiteral("Frozen"))->IsReadOnly());
    EXPECT_FALSE(w.Proxy(QStringLiteral("Open"))->IsReadOnly());
    w.Walk(item);
    EXPECT_TRUE(w.Proxy(QStringLiteral("Version"))->IsReadOnly()) << "no setter";
}

TEST(PropIterator, AChangeReachesTheOtherSelectedObjectsByItsPath)
{
    TComponent root(nullptr);
    auto *a = new TSampleItem(&root);
    auto *b = new TSampleItem(&root);
    auto *c = new TSampleItem(&root);
    // Partner and Buddy are set below by the text "C", which has to lead to this object. It stays
    // outside the selection and so also shows what must not change.
    c->SetName(QStringLiteral("C"));
    const QList<TObject *> selection{a, b};
    Walker w;
    w.list.Root = &root;
    w.list.SetSelection(&selection);
    w.Walk(a);
    // A nested value: "Style.Font.Color=clRed" is applied to b.
    TPropProxy *color = w.Proxy(QStringLiteral("Style.Font.Color"));
    ASSERT_NE(color, nullptr);
    // The proxy belongs to a. The same path is followed from b, so b's own font receives the
    // colour.
    color->SetValue(QStringLiteral("clRed"));
    EXPECT_EQ(b->Style()->Font()->Color(), clRed);
    EXPECT_EQ(c->Style()->Font()->Color(), clWindowText) << "not selected";
    w.Proxy(QStringLiteral("Caption"))->SetValue(QStringLiteral("Both"));
    EXPECT_EQ(b->Caption, QStringLiteral("Both"));
    // A reference of the top object is carried; one deeper (with ".") is not.
    w.Proxy(QStringLiteral("Partner"))->SetValue(QStringLiteral("C"));
    EXPECT_EQ(a->Partner, c);
    EXPECT_EQ(b->Partner, c);
    w.Proxy(QStringLiteral("Style.Buddy"))->SetValue(QStringLiteral("C"));
    // Checking a as well shows that the assignment took place, so the null in b comes from not
    // carrying it over.
    EXPECT_EQ(a->Style()->Buddy, c);
    EXPECT_EQ(b->Style()->Buddy, nullptr);
    // A password travels as its text, never as the stars it shows.
    a->Secret = QStringLiteral("s3cret");
    // The field was set directly, past the proxy, so b gets the value only through this call.
    w.Proxy(QStringLiteral("Secret"))->Changed();
    EXPECT_EQ(b->Secret, QStringLiteral("s3cret"));
}

TEST(PropIterator, ThePropertyListHoldsThePathsWithNestedParents)
{
    // No Walker is built in this test, so the call its constructor makes is needed here.
    ColorTypeInfo();
    TComponent root(nullptr);
    auto *item = new TSampleItem(&root);
    item->SetName(QStringLiteral("Item"));
    TPropertyList list(item);
    list.Refresh();
    // Line positions in this copy are used as proxy indexes below, which holds as long as the list
    // is not refreshed again.
    const QStringList lines = list.Lines()->ToStringList();
    EXPECT_TRUE(lines.contains(QStringLiteral("Caption")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Style.Font.Color")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Style.Height")));
    const int height = int(lines.indexOf(QStringLiteral("Style.Height")));
    ASSERT_GE(height, 0);
    EXPECT_EQ(list.Proxy(height)->GetText(), QStringLiteral("10"));
    // RootProxy climbs from Style.Height to the property at the top level.
    EXPECT_EQ(list.Proxy(height)->RootProxy()->GetName(), QStringLiteral("Style"));
    // The password line shows nothing of the password.
    item->Secret = QStringLiteral("s3cret");
    const int secret = int(lines.indexOf(QStringLiteral("Secret")));
    ASSERT_GE(secret, 0);
    // Five stars stand for a six-character password, so the display does not give away its length
    // either.
    EXPECT_EQ(list.Proxy(secret)->GetDisplayText(), QStringLiteral("*****"));
    list.Clear();
    EXPECT_EQ(list.Lines()->Count(), 0);
}
