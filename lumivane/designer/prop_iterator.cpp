/*
 * Turns the published properties of an object, or those shared by a selection, into property
 * proxies, and copies an edit made through one proxy to the other selected objects.
 * TPropertyList::Refresh starts TPropIterator::Walk, whose OnProperty handler has TProxyList make
 * a proxy and stores it beside its path text. The iterator holds the state both lists depend on:
 * the selection, the class filters and Depth, which must be -1 before a walk. Two lookup functions
 * find the data set or the linked field behind a proxy.
 */
#include "lumivane/designer/prop_iterator.h"

#include "lumivane/designer/prop_proxies.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/settings/unique.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/strings.h"

#include <QScopeGuard>

#include <algorithm>

// ---- TXClassList -----------------------------------------------------------------------------

bool TXClassList::Matches(TClass cls) const
{
    // DeclaredClass gives null for a property without class information; that counts as no match.
    if (!cls) return false;
    return std::any_of(m_classes.begin(), m_classes.end(),
                       [cls](TClass c) { return c && cls->InheritsFrom(c); });
}

TSet<TTypeKind> DefaultIteratorKinds()
{
    // As set bits, kinds 1 to 7 give 254 and kinds 10 to 12 give 7168, together 7422. Method kinds
    // are absent, so events are not reported by default.
    return {tkInteger, tkChar,  tkEnumeration, tkFloat,   tkString,
            tkSet,     tkClass, tkLString,     tkWString, tkVariant};
}

// ---- TPropIterator ---------------------------------------------------------------------------

namespace {

TClass DeclaredClass(const TPropInfo *prop)
{
    const TTypeInfo *type = prop->PropType();
    return type && type->ClassType ? type->ClassType() : nullptr;
}

// The owner the class library reports for a persistent object (the owner of a collection, the
// collection of an item); its accessor is protected, reached here through a member pointer.
struct TOwnerOf : TPersistent {
    static TPersistent *Of(const TPersistent *object)
    {
        // A protected member may only be named through the derived class, but the resulting
        // pointer has the base's type and so works on objects that are not a TOwnerOf.
        TPersistent *(TPersistent::*get)() const = &TOwnerOf::GetOwner;
        return (object->*get)();
    }
};

bool IsNameOrGuid(const QString &name)
{
    return name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0 ||
           name.compare(QLatin1String("GUID"), Qt::CaseInsensitive) == 0;
}

} // namespace

void TPropIterator::Walk(TObject *object, void *node)
{
    if (OnBegin) OnBegin(this);
    // Set up after OnBegin, so OnEnd does not run when OnBegin itself raises.
    auto end = qScopeGuard([this] {
        if (OnEnd) OnEnd(this);
    });
    WalkObject(object, node);
}

std::vector<const TPropInfo *> TPropIterator::PropertiesOf(const TObject *object) const
{
    // Nested objects (Depth above 0) list their own properties even with a selection; sharing is
    // decided for the top level only.
    if (Depth != 0 || !Selection || Selection->size() < 2) return GetPropInfoList(object, KindMask);
    std::vector<const TPropInfo *> candidates = GetPropInfoList(Selection->first(), KindMask);
    // Name and GUID identify one object, so a selection of several does not offer them.
    std::erase_if(candidates, [](const TPropInfo *p) { return IsNameOrGuid(p->Name); });
    for (qsizetype i = 1; i < Selection->size(); ++i) {
        const TObject *other = Selection->at(i);
        std::erase_if(candidates, [other](const TPropInfo *p) {
            // A property stays only if the other object has one of that name with the very same
            // type information; a null entry in the selection removes them all.
            const TPropInfo *same = other ? GetPropInfo(other, p->Name) : nullptr;
            return !same || same->PropType() != p->PropType();
        });
    }
    return candidates;
}

bool TPropIterator::PassesClassFilter(const TPropInfo *prop) const
{
    if (ClassFilter.Count() == 0) return true;
    const bool matches = ClassFilter.Matches(DeclaredClass(prop));
    // A property without a declared class never matches, so it passes only when FilterExcludes is
    // set.
    return FilterExcludes ? !matches : matches;
}

void TPropIterator::WalkObject(TObject *object, void *node)
{
    // Visited holds the current path, not everything seen: A to B to A stops, while an object
    // reached through two sibling properties is walked twice.
    if (!object || Visited.contains(object)) return;
    // Tested before the increment, so the top object, entered at -1, is exempt.
    if (NoExpandClasses.Matches(ClassOfObject(object)) && Depth >= 0) return;
    ++Depth;
    Visited.append(object);
    auto leave = qScopeGuard([this] {
        Visited.removeLast();
        --Depth;
    });
    auto *rights = dynamic_cast<IProtected *>(object);
    for (const TPropInfo *prop : PropertiesOf(object)) {
        if (rights && !rights->CanReadProperty(prop)) continue;
        const bool isClass = prop->Kind() == tkClass;
        if (isClass && !PassesClassFilter(prop)) continue;
        // The handler may change node, which is this call's own copy. The nested walk below
        // receives the new value, but its changes do not come back here.
        if (OnProperty) OnProperty(object, prop, node, Depth);
        if (!isClass) continue;
        const TClass cls = DeclaredClass(prop);
        // The declared class decides, not the value's actual one. A null value is still reported
        // above and ends the nested walk at once.
        if (cls && !cls->Properties().empty() && cls->InheritsFrom(TPersistent::StaticClassInfo()))
            WalkObject(GetObjectProp(object, prop), node);
    }
}

// ---- TProxyList ------------------------------------------------------------------------------

TProxyList::TProxyList() : m_iterator(std::make_unique<TPropIterator>()) {}

TProxyList::~TProxyList() = default;

TPropProxy *TProxyList::MakeProxy(TObject *object, const TPropInfo *prop)
{
    TPropProxy *proxy = ProxyClassFor(prop)->Create(object, prop);
    proxy->List = this;
    // The rights pointer is the object itself, unowned, so the object must outlive any use of
    // WriteRight.
    if (auto *rights = dynamic_cast<IProtected *>(object))
        proxy->WriteRight = [rights](const TPropInfo *p) { return rights->CanWriteProperty(p); };
    // The items of a set are proxies of their own and need the same list and write right as the
    // set.
    if (auto *set = dynamic_cast<TSetProxy *>(proxy))
        for (const auto &item : set->Items()) {
            item->List = this;
            item->WriteRight = proxy->WriteRight;
        }
    if (auto *comp = dynamic_cast<TCompProxy *>(proxy))
        comp->ReadOnlyRef = m_iterator->ReadOnlyRefClasses.Matches(comp->PropClass());
    return proxy;
}

void TProxyList::Propagate(TPropProxy *proxy)
{
    const QList<TObject *> *selection = Selection();
    if (!selection) return;
    const QString path = proxy->GetPath();
    for (TObject *object : *selection) {
        TPropProxy *top = proxy->RootProxy();
        if (!top->Instance() || top->Instance() == object) continue;
        // Must come before the tkClass branch: a component reference is also of kind tkClass, and
        // would otherwise have the component's contents copied instead of the reference.
        if (dynamic_cast<TCompProxy *>(proxy)) {
            // A reference is carried only for a property of the top object.
            if (path.contains(QLatin1Char('.'))) continue;
            const TPropInfo *prop = GetPropInfo(object, proxy->GetName());
            if (!prop || !prop->IsWritable() || prop->Kind() != tkClass) continue;
            // The name is looked up in Root; when nothing is found, null is written and the
            // reference is cleared.
            TComponent *found = Root ? Root->FindComponent(proxy->GetText()) : nullptr;
            if (found && !DeclaredClass(prop)->IsInstance(found)) continue;
            SetObjectProp(object, prop, found);
        } else if (proxy->PropInfo()->Kind() == tkClass) {
            // An owned object (a font, a list) has no text form: its value is copied.
            TObject *target = nullptr;
            const TPropInfo *prop = nullptr;
            if (!ResolvePropPath(object, path, target, prop) || prop->Kind() != tkClass) continue;
            auto *source =
                dynamic_cast<TPersistent *>(GetObjectProp(proxy->Instance(), proxy->PropInfo()));
            auto *dest = dynamic_cast<TPersistent *>(GetObjectProp(target, prop));
            // Two selected objects may hold the same instance, which needs no copy.
            if (source && dest && dest != source) dest->Assign(source);
        } else if (dynamic_cast<TPWDProxy *>(proxy)) {
            // A password shows as stars: its stored text is carried, never the stars.
            TObject *target = nullptr;
            const TPropInfo *prop = nullptr;
            if (!ResolvePropPath(object, path, target, prop) || !prop->IsWritable()) continue;
            SetStrProp(target, prop, GetStrProp(proxy->Instance(), proxy->PropInfo()));
        } else {
            // The class library's text form, which reads back the same value (a colour or a
            // locale the proxy shows by name travels as its number).
            ApplyPathValue(object, path + QLatin1Char('=') +
                                       PropValueToText(proxy->Instance(), proxy->PropInfo()));
        }
    }
}

// ---- data sets of proxies --------------------------------------------------------------------

TDataSet *GetDataSet(const TPropProxy &proxy)
{
    TObject *object = proxy.Instance();
    if (!object) return nullptr;
    if (auto *ds = dynamic_cast<TDataSet *>(object)) return ds;
    if (auto *field = dynamic_cast<TField *>(object)) return field->DataSet();
    if (auto *task = dynamic_cast<TProTask *>(object)) return task->GetDataSet();
    if (auto *editor = dynamic_cast<TFieldEditor *>(object)) {
        TDataNode *node = editor->Extension() ? editor->Extension()->Node() : nullptr;
        return node ? node->DataSet() : nullptr;
    }
    if (auto *node =
            dynamic_cast<TDataNode *>(GetPublishedObject(object, QStringLiteral("DataNode"))))
        return node->DataSet();
    TObject *holder = object;
    // One step up only: an item gives its collection, a collection its owner.
    if (dynamic_cast<TCollection *>(object) || dynamic_cast<TCollectionItem *>(object))
        holder = TOwnerOf::Of(static_cast<TPersistent *>(object));
    // The links of a combined field choose among the fields of that field's data set.
    if (auto *links = dynamic_cast<TDataFields *>(holder))
        return links->LinkDataSet();
    else if (auto *component = dynamic_cast<TComponent *>(object))
        holder = component->Owner() ? component->Owner() : object;
    return holder ? dynamic_cast<TDataSet *>(GetPublishedObject(holder, QStringLiteral("DataSet")))
                  : nullptr;
}

TField *GetLinkField(const TPropProxy &proxy)
{
    auto *link = dynamic_cast<TFieldLink *>(proxy.Instance());
    auto *links = link ? dynamic_cast<TDataFields *>(link->Collection()) : nullptr;
    return links ? links->OwnerField() : nullptr;
}

// ---- TPropertyList ---------------------------------------------------------------------------

TPropertyList::TPropertyList(TObject *root)
    : m_lines(std::make_unique<TStringList>()), m_proxies(std::make_unique<TProxyList>()),
      m_root(root)
{
    m_proxies->Iterator()->OnProperty = [this](TObject *object, const TPropInfo *prop, void *&node,
                                               int depth) {
        AddProperty(object, prop, node, depth);
    };
}

TPropertyList::~TPropertyList()
{
    // The proxies are raw pointers, freed here while m_proxies, which they point to through List,
    // still exists.
    Clear();
}

void TPropertyList::Clear()
{
    for (TPropProxy *proxy : m_lineProxies) delete proxy;
    m_lineProxies.clear();
    m_lines->Clear();
}

void TPropertyList::Refresh()
{
    m_lines->BeginUpdate();
    auto end = qScopeGuard([this] { m_lines->EndUpdate(); });
    Clear();
    // Walk leaves Depth to its caller; starting at -1 makes the root's properties depth 0.
    m_proxies->Iterator()->Depth = -1;
    m_proxies->Iterator()->Walk(m_root, nullptr);
}

void TPropertyList::AddProperty(TObject *object, const TPropInfo *prop, void *&node, int depth)
{
    TPropProxy *proxy = m_proxies->MakeProxy(object, prop);
    bool added = false;
    try {
        // Node holds the depth as a number, not an address, and must not be dereferenced.
        proxy->Node = reinterpret_cast<void *>(qintptr(depth));
        if (auto *previous = static_cast<TPropProxy *>(node)) {
            const bool sameDepth = previous->Node == proxy->Node;
            // With Font at depth 0, its Color at depth 1 finds Font as previous and takes it as
            // parent; Size, following Color at the same depth, takes Color's parent, again Font.
            proxy->Parent = sameDepth ? previous->Parent : previous;
        }
        node = proxy;
        m_lines->Add(Translate ? proxy->GetDisplayPath() : proxy->GetPath());
        added = true;
        m_lineProxies.push_back(proxy);
    } catch (...) {
        // If storing the proxy fails after its line was added, the line goes too, keeping line i
        // and proxy i paired.
        if (added) m_lines->Delete(m_lines->Count() - 1);
        // This proxy is not in m_lineProxies yet, so Clear does not free it a second time. The
        // list ends up empty rather than half filled.
        delete proxy;
        Clear();
        throw;
    }
}
