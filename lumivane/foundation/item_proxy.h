#pragma once
// Item proxies: one object per edited item (a published property of an object) that reads and
// writes the item as text, offers its values or a dialog, and tells its holder about changes.
// Property editors such as the tree grid show and edit items only through these.

#include "platform/classes/type_info.h"

#include <QString>
#include <functional>

class TComponent;
class TObject;
class TPropProxy;
class TStrings;

/// The holder of a set of property proxies (the designer's proxy list): it carries a change
/// made through one proxy over to the other selected objects.
class IProxyList {
public:
    virtual ~IProxyList() = default;
    /// Called by Changed of every proxy the list made.
    virtual void Propagate(TPropProxy *proxy) = 0;
    /// The component in which component names are looked up, or null.
    virtual TComponent *RootComponent() const = 0;
};

/// The base of every proxy.
class TItemProxy {
public:
    /// How the value is edited in place.
    enum EEditKind : quint8 { ekText = 0, ekDialog = 1, ekList = 2 };

    TItemProxy() = default;
    virtual ~TItemProxy() = default;
    TItemProxy(const TItemProxy &) = delete;
    TItemProxy &operator=(const TItemProxy &) = delete;

    /// Writes the value from its text form (raises when the text does not fit).
    virtual void SetText(const QString &text) = 0;
    /// The value as text (empty here).
    virtual QString GetText() const { return {}; }
    virtual bool IsReadOnly() const { return ReadOnlyFlag; }
    virtual quint8 GetEditKind() const { return EditKind; }
    /// Fires OnChange.
    virtual void Changed();
    /// Adds the values the item may take (nothing here).
    virtual void GetValues(TStrings &list) const;
    /// The values a drop-down list offers (GetValues here).
    virtual void GetDisplayValues(TStrings &list) const { GetValues(list); }
    /// Runs the item's own editing dialog; true when it changed the value (never here).
    virtual bool Edit() { return false; }

    /// SetText, then Changed.
    void SetValue(const QString &text);

    /// The row that shows the proxy (owned by the holder; opaque here).
    void *Node = nullptr;
    bool ReadOnlyFlag = false;
    /// The value may be typed in place (otherwise it is picked from the list or the dialog).
    bool Typable = false;
    /// The proxy of the enclosing item, or none.
    TItemProxy *Parent = nullptr;
    quint8 EditKind = ekText;
    std::function<void(TItemProxy *)> OnChange;
};

/// The proxy of one published property of an object.
class TPropProxy : public TItemProxy {
public:
    TPropProxy(TObject *instance, const TPropInfo *propInfo);

    /// Sets the property from the text by the class library's conversions.
    void SetText(const QString &text) override;
    QString GetText() const override;
    /// Read-only by the flag, when the property has no setter, or when WriteRight refuses.
    bool IsReadOnly() const override;
    /// Fires OnChange, then lets the proxy list carry the change to the other selected objects.
    void Changed() override;
    /// The names of an enumeration (False and True for a Boolean); nothing for other kinds.
    void GetValues(TStrings &list) const override;

    virtual QString GetName() const;
    virtual QString GetDisplayText() const { return GetText(); }
    /// Takes the value of the object given (pictures and bitmaps; nothing here).
    virtual void SetObject(TObject *object) { Q_UNUSED(object); }
    /// Copies the value into the destination (pictures and bitmaps; nothing here).
    virtual void AssignObjectTo(TObject *destination) const { Q_UNUSED(destination); }

    TObject *Instance() const { return m_instance; }
    const TPropInfo *PropInfo() const { return m_propInfo; }

    /// The proxy list that made the proxy, or null.
    IProxyList *List = nullptr;
    /// The object's rights over the property; the proxy list sets it for objects that carry
    /// rights (the model's protected objects), empty for any other object.
    std::function<bool(const TPropInfo *)> WriteRight;

    /// The top proxy of the chain of parents (this one at the top level).
    TPropProxy *RootProxy();
    /// The property names from the top proxy down to this one, joined by ".".
    QString GetPath() const;
    /// The name through the program's dictionary.
    QString GetDisplayName() const;
    /// The display names from the top proxy down to this one, joined by ".".
    QString GetDisplayPath() const;

private:
    TObject *m_instance;
    const TPropInfo *m_propInfo;
};

/// Base of class-typed proxies.
class TClassProxy : public TPropProxy {
public:
    TClassProxy(TObject *instance, const TPropInfo *prop);
    /// The declared class of the property.
    TClass PropClass() const { return m_propClass; }
    /// The object the property holds.
    TObject *Value() const;

private:
    TClass m_propClass;
};

/// A reference to a component owned by the proxy list's root, chosen from their names.
class TCompProxy : public TClassProxy {
public:
    TCompProxy(TObject *instance, const TPropInfo *prop);
    bool IsReadOnly() const override;
    quint8 GetEditKind() const override;
    void GetValues(TStrings &list) const override;
    /// The component of that name owned by the root (none for an empty text or no root);
    /// the edited object itself is never stored.
    void SetText(const QString &text) override;
    QString GetText() const override;

    /// The reference may not be changed (its class is one of the iterator's read-only ones).
    bool ReadOnlyRef = false;
    /// The tuner walks a changed reference again.
    bool Expandable = true;

protected:
    TComponent *Root() const { return List ? List->RootComponent() : nullptr; }
};
