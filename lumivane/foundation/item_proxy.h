#pragma once
// Item proxies: one object per edited item (a published property of an object) that reads and
// writes the item as text, offers its values or a dialog, and tells its holder about changes.
// Property editors such as the tree grid show and edit items only through these.

#include "platform/classes/type_info.h"

#include <QString>
#include <functional>

class TObject;
class TStrings;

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

    void SetText(const QString &text) override;
    QString GetText() const override;
    /// Read-only by the flag or when the property has no setter.
    bool IsReadOnly() const override;
    /// The names of an enumeration (False and True for a Boolean); nothing for other kinds.
    void GetValues(TStrings &list) const override;

    virtual QString GetName() const;
    virtual QString GetDisplayText() const { return GetText(); }

    TObject *Instance() const { return m_instance; }
    const TPropInfo *PropInfo() const { return m_propInfo; }

private:
    TObject *m_instance;
    const TPropInfo *m_propInfo;
};

/// The proxy of a property that refers to a component: its value is the component's name,
/// picked from a list rather than typed.
class TCompProxy : public TPropProxy {
public:
    TCompProxy(TObject *instance, const TPropInfo *propInfo);
};

/// A new proxy of the fitting class for the property (a component reference gets a TCompProxy);
/// owned by the caller.
TPropProxy *MakePropProxy(TObject *instance, const TPropInfo *propInfo);
