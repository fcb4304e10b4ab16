#pragma once
// The property layer of the designer's editors: an iterator that walks the published properties
// of one object, or those shared by several selected objects, into object-valued properties;
// the proxy list that makes a proxy of the fitting class per property and carries a change made
// on one selected object over to the others; and the flat list of property paths of one object.

#include "lumivane/foundation/item_proxy.h"
#include "platform/classes/type_info.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class TComponent;
class TDataSet;
class TField;
class TStringList;

/// A list of classes; Matches tells whether a class is, or inherits from, one of them.
class TXClassList {
public:
    void Add(TClass cls) { m_classes.push_back(cls); }
    void Clear() { m_classes.clear(); }
    int Count() const { return int(m_classes.size()); }
    /// False for an empty list.
    bool Matches(TClass cls) const;

private:
    std::vector<TClass> m_classes;
};

/// The kinds the iterator walks unless told otherwise (the set value 7422).
TSet<TTypeKind> DefaultIteratorKinds();

/// Walks the published properties of an object and of the objects its class-typed properties
/// hold, reporting each through OnProperty.
class TPropIterator {
public:
    /// The objects on the current recursion path (a reference cycle stops at them).
    QList<TObject *> Visited;
    /// The selected objects (not owned; may be null).
    const QList<TObject *> *Selection = nullptr;
    /// -1 before a fresh walk; the top object's properties are reported at 0.
    int Depth = -1;
    /// Filters class-typed properties by their declared class (see FilterExcludes).
    TXClassList ClassFilter;
    /// Objects of these classes are walked only as the top object.
    TXClassList NoExpandClasses;
    /// Component references of these declared classes are read-only.
    TXClassList ReadOnlyRefClasses;
    TSet<TTypeKind> KindMask = DefaultIteratorKinds();
    /// False: a class-typed property passes when its class matches ClassFilter; true: when it
    /// does not. An empty filter lets every class-typed property through.
    bool FilterExcludes = false;

    std::function<void(TPropIterator *)> OnBegin;
    std::function<void(TPropIterator *)> OnEnd;
    /// Once per reported property; the handler may replace the node, which then is the parent
    /// of the walk into a class-typed property's value.
    std::function<void(TObject *object, const TPropInfo *prop, void *&node, int depth)> OnProperty;

    /// OnBegin, the walk, OnEnd (also when the walk raises). Depth is the caller's to set.
    void Walk(TObject *object, void *node);
    /// The properties of the object in name order, or with a selection of two or more at
    /// depth 0 the properties all selected objects share.
    std::vector<const TPropInfo *> PropertiesOf(const TObject *object) const;

private:
    void WalkObject(TObject *object, void *node);
    bool PassesClassFilter(const TPropInfo *prop) const;
};

/// Makes proxies and carries changes to the other selected objects.
class TProxyList : public IProxyList {
public:
    TProxyList();
    ~TProxyList() override;

    TPropIterator *Iterator() const { return m_iterator.get(); }
    /// The component in which component names are looked up (not owned).
    TComponent *Root = nullptr;
    const QList<TObject *> *Selection() const { return m_iterator->Selection; }
    void SetSelection(const QList<TObject *> *selection) { m_iterator->Selection = selection; }

    /// A new proxy, owned by the caller, of the class ProxyClassFor gives for the property.
    TPropProxy *MakeProxy(TObject *object, const TPropInfo *prop);
    /// Applies the changed proxy's value to every other selected object.
    void Propagate(TPropProxy *proxy) override;
    TComponent *RootComponent() const override { return Root; }

private:
    std::unique_ptr<TPropIterator> m_iterator;
};

/// The data set a proxy's object works on (the object itself, a field's, a task's, a field
/// editor's node's, that of its "DataNode", or its owner's "DataSet"); null when none.
TDataSet *GetDataSet(const TPropProxy &proxy);
/// For a field link in the links of a combined field: that field; else null.
TField *GetLinkField(const TPropProxy &proxy);

/// The flat list of the property paths of one object; the list owns the proxy of each line.
class TPropertyList {
public:
    explicit TPropertyList(TObject *root);
    ~TPropertyList();

    TStringList *Lines() const { return m_lines.get(); }
    TProxyList *Proxies() const { return m_proxies.get(); }
    TObject *Root() const { return m_root; }
    /// The proxy of a line.
    TPropProxy *Proxy(int line) const { return m_lineProxies.at(size_t(line)); }
    /// Names through the program's dictionary.
    bool Translate = false;

    void Refresh();
    /// Frees every proxy and empties the lines.
    void Clear();

private:
    void AddProperty(TObject *object, const TPropInfo *prop, void *&node, int depth);

    std::unique_ptr<TStringList> m_lines;
    std::vector<TPropProxy *> m_lineProxies;
    std::unique_ptr<TProxyList> m_proxies;
    TObject *m_root;
};
