#pragma once
// The proxy classes of published properties: each fits a kind of property (by its type kind, its
// type, its name and the string alias types) with its own text form, value list, edit kind and
// editing dialog. ProxyClassFor chooses the class the proxy list makes for a property.

#include "lumivane/foundation/item_proxy.h"
#include "platform/graphics/graphics.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class TDataNode;
class TDataSet;
class TDatabus;
class TProTask;
class TProtoNode;
class TStrings;

/// A proxy class: its name and how to make one.
struct TProxyClassEntry {
    QString Name;
    std::function<TPropProxy *(TObject *instance, const TPropInfo *prop)> Create;
};
using TProxyClass = const TProxyClassEntry *;

/// The proxy class for a property (see the table in the source).
TProxyClass ProxyClassFor(const TPropInfo *prop);
/// The proxy class of that name (any case), or null.
TProxyClass FindProxyClass(const QString &name);

/// The dialogs of the designer that the proxies call and that come with later parts of the
/// designer. While one is empty the proxies that need it offer no dialog (edit kind 0).
struct TProxySlots {
    /// The node chooser over a bus, starting at node; data nodes only when asked.
    std::function<bool(TDatabus *bus, const QString &caption, TProtoNode *&node,
                       bool dataNodesOnly)>
        ChooseNode;
    /// The field chooser over a data node with the ";"-list text; exclude is the edited object;
    /// indexMode for index field lists.
    std::function<bool(TDataNode *node, const QString &caption, QString &text, TObject *exclude,
                       bool indexMode)>
        ChooseFields;
    /// The master-field binder over a data set's "MasterFields" text.
    std::function<bool(TDataSet *dataSet, QString &text)> BindMasterFields;
    /// The script editor over a task.
    std::function<bool(TProTask *task, const QString &caption)> EditScript;
    /// The installed script languages.
    std::function<void(TStrings &list)> ListScriptLanguages;
};
TProxySlots &ProxySlots();

/// Base of list-valued proxies: a drop-down list unless read-only.
class TListProxy : public TPropProxy {
public:
    TListProxy(TObject *instance, const TPropInfo *prop);
};

/// A class-typed property without a finer proxy: shown as "(text)".
class TObjProxy : public TClassProxy {
public:
    TObjProxy(TObject *instance, const TPropInfo *prop);
    QString GetText() const override;
};

/// A reference to a bus node, chosen in the node chooser and shown by its tree path.
class TProtoNodeProxy : public TCompProxy {
public:
    TProtoNodeProxy(TObject *instance, const TPropInfo *prop);
    quint8 GetEditKind() const override;
    QString GetDisplayText() const override;
    bool Edit() override;
    /// The bus the node is chosen in (found once).
    TDatabus *Bus() const;

protected:
    virtual bool DataNodesOnly() const { return false; }

private:
    mutable TDatabus *m_bus = nullptr;
    mutable bool m_busFound = false;
};

/// A reference to a data node.
class TDataNodeProxy : public TProtoNodeProxy {
public:
    using TProtoNodeProxy::TProtoNodeProxy;

protected:
    bool DataNodesOnly() const override { return true; }
};

class TEnumProxy : public TListProxy {
public:
    TEnumProxy(TObject *instance, const TPropInfo *prop);
    /// By value name; an unknown name raises EPropertyConvertError.
    void SetText(const QString &text) override;
    void GetValues(TStrings &list) const override;
    /// The value names through the dictionary.
    void GetDisplayValues(TStrings &list) const override;
    qint64 GetOrdValue() const;
    void SetOrdValue(qint64 value);
    int ValueCount() const;
};

class TSetItemProxy;

class TSetProxy : public TPropProxy {
public:
    TSetProxy(TObject *instance, const TPropInfo *prop);
    ~TSetProxy() override;
    /// "[a,b]".
    QString GetText() const override;
    /// From "[a,b]" or "a,b"; an unknown element raises EPropertyConvertError.
    void SetText(const QString &text) override;
    void GetValues(TStrings &list) const override;
    qint64 GetOrdValue() const;
    void SetOrdValue(qint64 value);
    const std::vector<std::unique_ptr<TSetItemProxy>> &Items() const { return m_items; }

private:
    std::vector<std::unique_ptr<TSetItemProxy>> m_items;
};

/// One element of a set, "True" or "False".
class TSetItemProxy : public TListProxy {
public:
    TSetItemProxy(TSetProxy *set, const QString &elementName);
    QString GetName() const override { return ElementName; }
    QString GetText() const override;
    /// Stores the whole set through the set proxy, which announces the change.
    void SetText(const QString &text) override;
    void GetValues(TStrings &list) const override;
    /// The set proxy announces the change; the element has nothing to add.
    void Changed() override {}
    bool IsMember() const;

    const QString ElementName;
};

class TColorProxy : public TPropProxy {
public:
    TColorProxy(TObject *instance, const TPropInfo *prop);
    /// An empty text stores the default colour 0x20000000; else a colour name or a number.
    void SetText(const QString &text) override;
    QString GetText() const override;
    void GetValues(TStrings &list) const override;
    bool Edit() override;
    qint64 GetOrdValue() const;
    void SetOrdValue(qint64 value);
};

/// Base of object proxies edited in a dialog.
class TObjDlgProxy : public TObjProxy {
public:
    TObjDlgProxy(TObject *instance, const TPropInfo *prop);
    /// A string-list property as one text of lines.
    QString GetStringsText() const;
    void SetStringsText(const QString &text);
};

class TStringsProxy : public TObjDlgProxy {
public:
    using TObjDlgProxy::TObjDlgProxy;
    quint8 GetEditKind() const override;
    bool Edit() override;

private:
    bool IsTaskScript() const;
};

class TFontProxy : public TObjDlgProxy {
public:
    using TObjDlgProxy::TObjDlgProxy;
    virtual void SetFont(TFont *font);
    virtual TFont *GetFont();
    bool Edit() override;
};

/// The font settings of the model, edited through a work font.
class TFontInfoProxy : public TFontProxy {
public:
    using TFontProxy::TFontProxy;
    void SetFont(TFont *font) override;
    TFont *GetFont() override;
    bool Edit() override;

private:
    std::unique_ptr<TFont> m_workFont;
};

class TCollectionProxy : public TObjDlgProxy {
public:
    using TObjDlgProxy::TObjDlgProxy;
    bool Edit() override;
};

/// A link collection: "{caption;caption}", edited in the two-list dialog.
class TLinkColProxy : public TObjDlgProxy {
public:
    using TObjDlgProxy::TObjDlgProxy;
    QString GetText() const override;
    bool Edit() override;
};

class TImageProxy : public TObjDlgProxy {
public:
    using TObjDlgProxy::TObjDlgProxy;
    void SetObject(TObject *object) override;
    void AssignObjectTo(TObject *destination) const override;
    bool Edit() override;
};

class TIntegerProxy : public TPropProxy {
public:
    using TPropProxy::TPropProxy;
};

class TFloatProxy : public TPropProxy {
public:
    using TPropProxy::TPropProxy;
};

class TDateTimeProxy : public TPropProxy {
public:
    TDateTimeProxy(TObject *instance, const TPropInfo *prop);
    void SetText(const QString &text) override;
    QString GetText() const override;
    bool Edit() override;
};

/// A locale id shown as its language's name; "{Neutral}" is 0.
class TLocaleProxy : public TPropProxy {
public:
    TLocaleProxy(TObject *instance, const TPropInfo *prop);
    void GetValues(TStrings &list) const override;
    void SetText(const QString &text) override;
    QString GetText() const override;
};

/// A font character set by its identifier; an unknown identifier is ignored.
class TCharSetProxy : public TPropProxy {
public:
    TCharSetProxy(TObject *instance, const TPropInfo *prop);
    void SetText(const QString &text) override;
    QString GetText() const override;
    void GetValues(TStrings &list) const override;
};

class TCharProxy : public TPropProxy {
public:
    using TPropProxy::TPropProxy;
    /// The first character; character 0 for an empty text.
    void SetText(const QString &text) override;
};

class TStringProxy : public TPropProxy {
public:
    using TPropProxy::TPropProxy;
    void SetText(const QString &text) override;
};

/// A password: shown as "*****" or nothing, never its text; changed only through the dialog.
class TPWDProxy : public TStringProxy {
public:
    TPWDProxy(TObject *instance, const TPropInfo *prop);
    QString GetText() const override;
    bool Edit() override;
};

class TDirProxy : public TStringProxy {
public:
    TDirProxy(TObject *instance, const TPropInfo *prop);
    bool Edit() override;
};

/// Base of string proxies with a value list.
class TStrComboProxy : public TStringProxy {
public:
    TStrComboProxy(TObject *instance, const TPropInfo *prop);
};

/// Values from the object's published method "Get<property>Items" (none without one).
class THelperStrProxy : public TStrComboProxy {
public:
    using TStrComboProxy::TStrComboProxy;
    void GetValues(TStrings &list) const override;
};

class TPrinterNameProxy : public TStrComboProxy {
public:
    using TStrComboProxy::TStrComboProxy;
    void GetValues(TStrings &list) const override;
};

class TSerialNameProxy : public TStrComboProxy {
public:
    using TStrComboProxy::TStrComboProxy;
    void GetValues(TStrings &list) const override;
};

class TScriptLangProxy : public TStrComboProxy {
public:
    using TStrComboProxy::TStrComboProxy;
    quint8 GetEditKind() const override;
    void GetValues(TStrings &list) const override;
};

class TVariantProxy : public TPropProxy {
public:
    using TPropProxy::TPropProxy;
    void SetText(const QString &text) override;
    QString GetText() const override;
};

class TDbNameProxy : public TStringProxy {
public:
    TDbNameProxy(TObject *instance, const TPropInfo *prop);
    bool Edit() override;
};

class TTableProxy : public TStringProxy {
public:
    TTableProxy(TObject *instance, const TPropInfo *prop);
    bool Edit() override;
};

/// One field of the object's data set, chosen by its display label.
class TFieldNameProxy : public TStrComboProxy {
public:
    using TStrComboProxy::TStrComboProxy;
    void GetValues(TStrings &list) const override;
};

/// A ";"-list of fields, shown by their labels; unknown names are dropped and the corrected
/// text stored.
class TFieldNamesProxy : public TStringProxy {
public:
    TFieldNamesProxy(TObject *instance, const TPropInfo *prop);
    quint8 GetEditKind() const override;
    QString GetDisplayText() const override;
    bool Edit() override;
};

class TMFieldsProxy : public TStringProxy {
public:
    TMFieldsProxy(TObject *instance, const TPropInfo *prop);
    quint8 GetEditKind() const override;
    bool Edit() override;
};

class TDbProcProxy : public TStrComboProxy {
public:
    using TStrComboProxy::TStrComboProxy;
    void GetValues(TStrings &list) const override;
};
