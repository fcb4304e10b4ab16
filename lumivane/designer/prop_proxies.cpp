/*
 * Turns published properties into editable text for the designer, reading and writing the live
 * property through its type information. ClassNameFor maps a property's kind, type and name to the
 * name of a proxy class, and Named finds that name in a fixed table of factories. The proxy made
 * from it converts text in GetText and SetText, fills a drop-down in GetValues and runs a dialog
 * in Edit; where Edit works on a copy of the value, the copy is stored only after the dialog is
 * accepted. Several dialogs are reached through the shared ProxySlots, and until a slot is filled
 * the proxies that need it fall back to plain text.
 */
#include "lumivane/designer/prop_proxies.h"

#include "lumivane/designer/prop_inputs.h"

#include "lumivane/controls/collector.h"
#include "lumivane/controls/date_dialog.h"
#include "lumivane/controls/dual_list.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/designer/open_table_dialog.h"
#include "lumivane/designer/prop_iterator.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/machine_info.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_editing.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/tasks/pro_task.h"
#include "lumivane/views/field_pickers.h"
#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/graphics/bitmaps.h"
#include "platform/classes/persistent.h"
#include "platform/rtl/datetime.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPrinterInfo>

#include <algorithm>

namespace {

// Type, class and property names are compared without regard to case throughout, in line with the
// lower-cased keys of the class table.
bool SameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool IsType(const TPropInfo *prop, const char *typeName)
{
    return SameText(prop->PropType()->Name, QLatin1String(typeName));
}

// Yields null when the type information is missing or has no class getter. ClassIs then answers
// false for every base, so such a property ends up with TObjProxy.
TClass DeclaredClass(const TPropInfo *prop)
{
    const TTypeInfo *type = prop->PropType();
    return type && type->ClassType ? type->ClassType() : nullptr;
}

// Null on either side counts as no match, which lets ClassNameFor pass the result of DeclaredClass
// on unchecked.
bool ClassIs(TClass cls, TClass base)
{
    return cls && base && cls->InheritsFrom(base);
}

// Whether the object's class, or one of its ancestors, bears the name.
bool IsOfClassNamed(const TObject *object, const char *name)
{
    // Walks up the Parent links by name, so a caller can recognise a class without including its
    // header.
    for (TClass c = ClassOfObject(object); c; c = c->Parent)
        if (SameText(c->ClassName, QLatin1String(name))) return true;
    return false;
}

// The locale ids the designer offers (each language with its primary sub-language), and the
// Qt language of each.
const QList<QPair<int, QLocale::Language>> &LocaleTable()
{
    static const QList<QPair<int, QLocale::Language>> table = {
        {0x0401, QLocale::Arabic},     {0x0402, QLocale::Bulgarian},
        {0x0804, QLocale::Chinese},    {0x0405, QLocale::Czech},
        {0x0406, QLocale::Danish},     {0x0407, QLocale::German},
        {0x0408, QLocale::Greek},      {0x0409, QLocale::English},
        {0x0C0A, QLocale::Spanish},    {0x040B, QLocale::Finnish},
        {0x040C, QLocale::French},     {0x040D, QLocale::Hebrew},
        {0x040E, QLocale::Hungarian},  {0x0410, QLocale::Italian},
        {0x0411, QLocale::Japanese},   {0x0412, QLocale::Korean},
        {0x0413, QLocale::Dutch},      {0x0414, QLocale::NorwegianBokmal},
        {0x0415, QLocale::Polish},     {0x0416, QLocale::Portuguese},
        {0x0418, QLocale::Romanian},   {0x0419, QLocale::Russian},
        {0x041A, QLocale::Croatian},   {0x041B, QLocale::Slovak},
        {0x041D, QLocale::Swedish},    {0x041F, QLocale::Turkish},
        {0x0422, QLocale::Ukrainian},  {0x0423, QLocale::Belarusian},
        {0x0425, QLocale::Estonian},   {0x0426, QLocale::Latvian},
        {0x0427, QLocale::Lithuanian}, {0x043F, QLocale::Kazakh},
    };
    return table;
}

const QString kNeutral = QStringLiteral("{Neutral}");

// The character sets of fonts by their identifiers, in the class library's order.
const QList<QPair<QString, int>> &CharsetTable()
{
    static const QList<QPair<QString, int>> table = {
        {QStringLiteral("ANSI_CHARSET"), 0},          {QStringLiteral("DEFAULT_CHARSET"), 1},
        {QStringLiteral("SYMBOL_CHARSET"), 2},        {QStringLiteral("MAC_CHARSET"), 77},
        {QStringLiteral("SHIFTJIS_CHARSET"), 128},    {QStringLiteral("HANGEUL_CHARSET"), 129},
        {QStringLiteral("JOHAB_CHARSET"), 130},       {QStringLiteral("GB2312_CHARSET"), 134},
        {QStringLiteral("CHINESEBIG5_CHARSET"), 136}, {QStringLiteral("GREEK_CHARSET"), 161},
        {QStringLiteral("TURKISH_CHARSET"), 162},     {QStringLiteral("VIETNAMESE_CHARSET"), 163},
        {QStringLiteral("HEBREW_CHARSET"), 177},      {QStringLiteral("ARABIC_CHARSET"), 178},
        {QStringLiteral("BALTIC_CHARSET"), 186},      {QStringLiteral("RUSSIAN_CHARSET"), 204},
        {QStringLiteral("THAI_CHARSET"), 222},        {QStringLiteral("EASTEUROPE_CHARSET"), 238},
        {QStringLiteral("OEM_CHARSET"), 255},
    };
    return table;
}

constexpr qint64 kDefaultColor = 0x20000000;

// Binds a class name to a factory for P. P must derive from TPropProxy and have a constructor
// taking (instance, prop). The factory returns a plain pointer from new, so whoever calls Create
// takes over the object.
template <class P>
TProxyClassEntry Entry(const char *name)
{
    return {QString::fromLatin1(name),
            [](TObject *instance, const TPropInfo *prop) -> TPropProxy * {
                return new P(instance, prop);
            }};
}

// Every proxy class by name.
const QHash<QString, TProxyClassEntry> &ProxyClasses()
{
    // Built once on first use and never changed afterwards. That matters because Named and
    // FindProxyClass hand out pointers to the entries, and a later insertion could move them. Keys
    // are lower-cased and lookups must do the same. Classes that serve only as bases are left out,
    // as is TSetItemProxy, which TSetProxy creates itself with a different constructor.
    static const QHash<QString, TProxyClassEntry> classes = [] {
        QHash<QString, TProxyClassEntry> all;
        auto add = [&all](TProxyClassEntry entry) { all.insert(entry.Name.toLower(), entry); };
        add(Entry<TPropProxy>("TPropProxy"));
        add(Entry<TObjProxy>("TObjProxy"));
        add(Entry<TCompProxy>("TCompProxy"));
        add(Entry<TProtoNodeProxy>("TProtoNodeProxy"));
        add(Entry<TDataNodeProxy>("TDataNodeProxy"));
        add(Entry<TEnumProxy>("TEnumProxy"));
        add(Entry<TSetProxy>("TSetProxy"));
        add(Entry<TColorProxy>("TColorProxy"));
        add(Entry<TStringsProxy>("TStringsProxy"));
        add(Entry<TFontProxy>("TFontProxy"));
        add(Entry<TFontInfoProxy>("TFontInfoProxy"));
        add(Entry<TCollectionProxy>("TCollectionProxy"));
        add(Entry<TLinkColProxy>("TLinkColProxy"));
        add(Entry<TImageProxy>("TImageProxy"));
        add(Entry<TIntegerProxy>("TIntegerProxy"));
        add(Entry<TFloatProxy>("TFloatProxy"));
        add(Entry<TDateTimeProxy>("TDateTimeProxy"));
        add(Entry<TLocaleProxy>("TLocaleProxy"));
        add(Entry<TCharSetProxy>("TCharSetProxy"));
        add(Entry<TCharProxy>("TCharProxy"));
        add(Entry<TStringProxy>("TStringProxy"));
        add(Entry<TPWDProxy>("TPWDProxy"));
        add(Entry<TDirProxy>("TDirProxy"));
        add(Entry<THelperStrProxy>("THelperStrProxy"));
        add(Entry<TPrinterNameProxy>("TPrinterNameProxy"));
        add(Entry<TSerialNameProxy>("TSerialNameProxy"));
        add(Entry<TScriptLangProxy>("TScriptLangProxy"));
        add(Entry<TVariantProxy>("TVariantProxy"));
        add(Entry<TDbNameProxy>("TDbNameProxy"));
        add(Entry<TTableProxy>("TTableProxy"));
        add(Entry<TFieldNameProxy>("TFieldNameProxy"));
        add(Entry<TFieldNamesProxy>("TFieldNamesProxy"));
        add(Entry<TMFieldsProxy>("TMFieldsProxy"));
        add(Entry<TDbProcProxy>("TDbProcProxy"));
        return all;
    }();
    return classes;
}

// For names written in this source only: a missing one is a programming error, caught by the
// assertion in debug builds and unchecked in release builds. Every name ClassNameFor can return
// therefore needs an entry in ProxyClasses.
TProxyClass Named(const char *name)
{
    const auto &classes = ProxyClasses();
    const auto it = classes.constFind(QString::fromLatin1(name).toLower());
    Q_ASSERT(it != classes.constEnd());
    return &it.value();
}

// The tests run from special to general and the first hit decides, so the order within each kind
// is part of the rule. For example, a tkFloat property of type TDateTime gets TDateTimeProxy, any
// other tkFloat gets TFloatProxy, and a kind without a case gets the base TPropProxy.
const char *ClassNameFor(const TPropInfo *prop)
{
    const TPropInfo &p = *prop;
    switch (prop->Kind()) {
        case tkInteger:
            if (IsLCIDProp(p)) return "TLocaleProxy";
            if (IsType(prop, "TColor")) return "TColorProxy";
            if (IsType(prop, "TFontCharset")) return "TCharSetProxy";
            return "TIntegerProxy";
        case tkChar:
        case tkWChar:
            return "TCharProxy";
        case tkEnumeration:
            return "TEnumProxy";
        case tkFloat:
            return IsType(prop, "TDateTime") ? "TDateTimeProxy" : "TFloatProxy";
        case tkString:
        case tkLString:
        case tkWString:
            // Two exact property names take part in this chain next to the predicates on the
            // property. A property called DatabaseName gets TDbNameProxy even if a later test
            // would match it too; a string that passes no test is edited as plain text.
            if (SameText(p.Name, QLatin1String("DatabaseName"))) return "TDbNameProxy";
            if (IsTablePathProp(p)) return "TTableProxy";
            if (SameText(p.Name, QLatin1String("MasterFields"))) return "TMFieldsProxy";
            if (IsFieldNameProp(p)) return "TFieldNameProxy";
            if (IsFieldNamesProp(p)) return "TFieldNamesProxy";
            if (IsProcNameProp(p)) return "TDbProcProxy";
            if (IsPasswordProp(p) || IsPassword2Prop(p)) return "TPWDProxy";
            if (IsDirNameProp(p)) return "TDirProxy";
            if (IsComPortNameProp(p)) return "TSerialNameProxy";
            if (IsPrinterNameProp(p)) return "TPrinterNameProxy";
            if (IsScriptLangProp(p)) return "TScriptLangProxy";
            if (IsType(prop, "THelperString")) return "THelperStrProxy";
            return "TStringProxy";
        case tkSet:
            return "TSetProxy";
        case tkClass: {
            const TClass cls = DeclaredClass(prop);
            // A class that inherits from several of these bases gets the proxy of the one tested
            // first, so a narrower base has to stay above a broader one. With TCollection above
            // TLinkCollection, for instance, a link collection would lose its two-list dialog.
            if (ClassIs(cls, TDataNode::StaticClassInfo())) return "TDataNodeProxy";
            if (ClassIs(cls, TProtoNode::StaticClassInfo())) return "TProtoNodeProxy";
            if (ClassIs(cls, TComponent::StaticClassInfo())) return "TCompProxy";
            if (ClassIs(cls, TFontInfo::StaticClassInfo())) return "TFontInfoProxy";
            if (ClassIs(cls, TFont::StaticClassInfo())) return "TFontProxy";
            if (ClassIs(cls, TStringsClass())) return "TStringsProxy";
            if (ClassIs(cls, TLinkCollection::StaticClassInfo())) return "TLinkColProxy";
            if (ClassIs(cls, TCollection::StaticClassInfo())) return "TCollectionProxy";
            if (ClassIs(cls, TPicture::StaticClassInfo()) ||
                ClassIs(cls, TBitmap::StaticClassInfo()))
                return "TImageProxy";
            return "TObjProxy";
        }
        case tkVariant:
            return "TVariantProxy";
        default:
            return "TPropProxy";
    }
}

} // namespace

// Never null, since Named only returns entries of the table. The entry belongs to the table and
// must not be deleted.
TProxyClass ProxyClassFor(const TPropInfo *prop)
{
    return Named(ClassNameFor(prop));
}

// Unlike Named, this takes names from outside, so an unknown one is an expected result and gives
// null.
TProxyClass FindProxyClass(const QString &name)
{
    const auto &classes = ProxyClasses();
    const auto it = classes.constFind(name.toLower());
    return it == classes.constEnd() ? nullptr : &it.value();
}

// One set of slots shared by the whole program, created on first call. It is returned by mutable
// reference so that the dialogs can be plugged in at run time; proxies test a slot for being empty
// each time before calling it.
TProxySlots &ProxySlots()
{
    static TProxySlots proxySlots;
    return proxySlots;
}

// ---- lists and classes -----------------------------------------------------------------------

TListProxy::TListProxy(TObject *instance, const TPropInfo *prop) : TPropProxy(instance, prop)
{
    // Decided once at construction. Subclasses whose answer depends on a slot override GetEditKind
    // instead, which is asked anew on each call.
    EditKind = IsReadOnly() ? ekText : ekList;
}

TObjProxy::TObjProxy(TObject *instance, const TPropInfo *prop) : TClassProxy(instance, prop)
{
    // The text is only a description in brackets and cannot be turned back into an object, so
    // typing is switched off.
    Typable = false;
}

QString TObjProxy::GetText() const
{
    return QLatin1Char('(') + TClassProxy::GetText() + QLatin1Char(')');
}

TProtoNodeProxy::TProtoNodeProxy(TObject *instance, const TPropInfo *prop)
    : TCompProxy(instance, prop)
{}

// Looks for the bus from the proxy's root first, then from the kind of object edited: a task names
// its bus, a field editor is followed through its extension's owners, and any other component
// through its own owners. The first branch whose cast succeeds decides, even if it finds no bus.
TDatabus *TProtoNodeProxy::Bus() const
{
    if (m_busFound) return m_bus;
    // Set before the search, so a search that finds nothing is remembered as well and is not
    // repeated. The answer then holds for the life of the proxy, even if the object later gets
    // another owner.
    m_busFound = true;
    if (auto *bus = dynamic_cast<TDatabus *>(Root())) {
        m_bus = bus;
    } else if (auto *task = dynamic_cast<TProTask *>(Instance())) {
        m_bus = task->Bus();
    } else if (auto *editor = dynamic_cast<TFieldEditor *>(Instance())) {
        TComponent *c = editor->Extension();
        m_bus = c && c->Owner() ? dynamic_cast<TDatabus *>(c->Owner()) : nullptr;
        for (TComponent *o = c ? c->Owner() : nullptr; !m_bus && o; o = o->Owner())
            m_bus = dynamic_cast<TDatabus *>(o);
    } else if (auto *component = dynamic_cast<TComponent *>(Instance())) {
        for (TComponent *o = component->Owner(); o && !m_bus; o = o->Owner())
            m_bus = dynamic_cast<TDatabus *>(o);
    }
    return m_bus;
}

// Worked out on each call rather than in the constructor, so a node chooser plugged in after the
// proxy was made still takes effect.
quint8 TProtoNodeProxy::GetEditKind() const
{
    return IsReadOnly() || !ProxySlots().ChooseNode ? ekText : ekDialog;
}

// Empty both for an unset reference and for a value that is no TProtoNode.
QString TProtoNodeProxy::GetDisplayText() const
{
    auto *node = dynamic_cast<TProtoNode *>(Value());
    return node ? node->GetTreePath() : QString();
}

bool TProtoNodeProxy::Edit()
{
    if (!ProxySlots().ChooseNode || IsReadOnly()) return false;
    auto *node = dynamic_cast<TProtoNode *>(Value());
    // The chooser takes node by reference: it goes in as the current choice and comes back as the
    // new one.
    if (!ProxySlots().ChooseNode(Bus(), GetName(), node, DataNodesOnly())) return false;
    // An object must not refer to itself, so choosing the edited node counts as no change.
    if (node == Instance()) return false;
    SetObjectProp(Instance(), PropInfo(), node);
    return true;
}

// ---- enumerations and sets -------------------------------------------------------------------

TEnumProxy::TEnumProxy(TObject *instance, const TPropInfo *prop) : TListProxy(instance, prop) {}

// Expects the value's own name as the type declares it. The translated names from GetDisplayValues
// are for showing only and are not mapped back here.
void TEnumProxy::SetText(const QString &text)
{
    const int value = GetEnumValue(PropInfo()->PropType(), text.trimmed());
    if (value < 0)
        throw EPropertyConvertError(QStringLiteral("Invalid property value: %1").arg(text));
    SetOrdProp(Instance(), PropInfo(), value);
}

void TEnumProxy::GetValues(TStrings &list) const
{
    AddEnumNamesToList(PropInfo(), &list);
}

void TEnumProxy::GetDisplayValues(TStrings &list) const
{
    for (const QString &name : PropInfo()->PropType()->EnumNames)
        list.Add(GetDictionary()->Translate(name));
}

qint64 TEnumProxy::GetOrdValue() const
{
    return GetOrdProp(Instance(), PropInfo());
}

void TEnumProxy::SetOrdValue(qint64 value)
{
    SetOrdProp(Instance(), PropInfo(), value);
}

// Both bounds are included: a type running from 0 to 1 has 1 - 0 + 1 = 2 values.
int TEnumProxy::ValueCount() const
{
    const TTypeInfo *type = PropInfo()->PropType();
    return int(type->MaxValue - type->MinValue + 1);
}

// Makes one child proxy per element of the set type, whether or not the element is in the set now.
// The children are owned by m_items and hold a plain pointer back to this proxy, so they must not
// be used after it is gone.
TSetProxy::TSetProxy(TObject *instance, const TPropInfo *prop) : TPropProxy(instance, prop)
{
    Typable = false;
    TStringList names;
    AddSetElementNames(prop, &names);
    for (int i = 0; i < names.Count(); ++i)
        m_items.push_back(std::make_unique<TSetItemProxy>(this, names[i]));
}

// Defined in the source, where TSetItemProxy is a complete type, because unique_ptr needs the full
// type to delete the elements.
TSetProxy::~TSetProxy() = default;

QString TSetProxy::GetText() const
{
    const TTypeInfo *type = PropInfo()->PropType();
    // The value is narrowed to 32 bits, one per element. The last argument asks for the brackets,
    // which TSetItemProxy::IsMember relies on when it cuts off the first and last character.
    return SetToString(type, quint32(GetOrdValue()), true);
}

void TSetProxy::SetText(const QString &text)
{
    SetOrdValue(StringToSet(PropInfo()->PropType(), text));
}

void TSetProxy::GetValues(TStrings &list) const
{
    AddSetElementNames(PropInfo(), &list);
}

qint64 TSetProxy::GetOrdValue() const
{
    return GetOrdProp(Instance(), PropInfo());
}

void TSetProxy::SetOrdValue(qint64 value)
{
    SetOrdProp(Instance(), PropInfo(), value);
}

TSetItemProxy::TSetItemProxy(TSetProxy *set, const QString &elementName)
    : TListProxy(set->Instance(), set->PropInfo()), ElementName(elementName)
{
    // Takes over the set's List as it is at this moment, during the construction of the set proxy.
    // A list given to either of them later is not passed on here; SetText hands the element's list
    // up before storing.
    Parent = set;
    List = set->List;
}

bool TSetItemProxy::IsMember() const
{
    // Whole element names: "Edit" is no member of a set that holds "MultiEdit".
    QString text = static_cast<TSetProxy *>(Parent)->GetText();
    // Strips the brackets: "[akLeft,akTop]" has 14 characters, so mid(1, 12) leaves
    // "akLeft,akTop". For the empty set "[]" nothing is left, and skipping empty parts yields no
    // members.
    text = text.mid(1, text.size() - 2);
    const QStringList members = text.split(QLatin1Char(','), Qt::SkipEmptyParts);
    return std::any_of(members.begin(), members.end(),
                       [this](const QString &m) { return SameText(m.trimmed(), ElementName); });
}

QString TSetItemProxy::GetText() const
{
    return IsMember() ? QStringLiteral("True") : QStringLiteral("False");
}

void TSetItemProxy::GetValues(TStrings &list) const
{
    list.Add(QStringLiteral("False"));
    list.Add(QStringLiteral("True"));
}

// Rebuilds the text of the whole set from all elements, with the new text standing in for this
// one. In a type with a, b and c, where the set is [a,c], setting b to "True" stores "[a,b,c]".
// Membership is read from the property itself each time, so the elements keep no state that could
// go stale. Text other than "True" leaves the element out.
void TSetItemProxy::SetText(const QString &text)
{
    // Text equal to the present state ends here, so nothing is stored and no change is announced.
    if (SameText(text, GetText())) return;
    auto *set = static_cast<TSetProxy *>(Parent);
    QStringList members;
    for (const auto &item : set->Items()) {
        const QString value = item.get() == this ? text : item->GetText();
        if (SameText(value, QLatin1String("True"))) members << item->ElementName;
    }
    // Must come before SetValue, so that the set proxy works with the element's list; if the
    // element has none, the set keeps its own.
    set->List = List ? List : set->List;
    set->SetValue(QLatin1Char('[') + members.join(QLatin1Char(',')) + QLatin1Char(']'));
}

// ---- colours ---------------------------------------------------------------------------------

TColorProxy::TColorProxy(TObject *instance, const TPropInfo *prop) : TPropProxy(instance, prop)
{
    EditKind = ekDialog;
}

// Tries three readings in turn: empty text, a colour name known to the type, then a number. A name
// therefore wins over a numeric reading, and text that fits none raises the error without touching
// the property.
void TColorProxy::SetText(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        SetOrdValue(kDefaultColor);
        return;
    }
    qint64 value = 0;
    // The lookup function can be null when none is found for the type; the text then goes straight
    // on to the numeric reading.
    if (const TIdentToInt toInt = FindIdentToInt(PropInfo()->PropType());
        toInt && toInt(t, value)) {
        SetOrdValue(value);
        return;
    }
    bool ok = false;
    // A leading "$" means hexadecimal, so "$FF" gives 255. Otherwise base 0 lets the prefix decide
    // as in C: "255" and "0xFF" both give 255, while a leading zero means octal, so "010" gives 8.
    value = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok, 0);
    if (!ok) throw EPropertyConvertError(QStringLiteral("Invalid property value: %1").arg(text));
    SetOrdValue(value);
}

// Values without a name are shown in decimal, a form SetText reads back to the same value.
QString TColorProxy::GetText() const
{
    const qint64 value = GetOrdValue();
    QString ident;
    if (const TIntToIdent toIdent = FindIntToIdent(PropInfo()->PropType());
        toIdent && toIdent(value, ident))
        return ident;
    return QString::number(value);
}

void TColorProxy::GetValues(TStrings &list) const
{
    for (const auto &c : PropInfo()->PropType()->IntegerConsts) list.Add(c.first);
}

bool TColorProxy::Edit()
{
    return !IsReadOnly() && EditColorProp(Instance(), GetName());
}

qint64 TColorProxy::GetOrdValue() const
{
    return GetOrdProp(Instance(), PropInfo());
}

void TColorProxy::SetOrdValue(qint64 value)
{
    SetOrdProp(Instance(), PropInfo(), value);
}

// ---- objects edited in dialogs ----------------------------------------------------------------

TObjDlgProxy::TObjDlgProxy(TObject *instance, const TPropInfo *prop) : TObjProxy(instance, prop)
{
    EditKind = ekDialog;
}

QString TObjDlgProxy::GetStringsText() const
{
    auto *strings = dynamic_cast<TStrings *>(Value());
    return strings ? strings->Text() : QString();
}

// The text is first split into lines in a separate list, then handed over with a single Assign. If
// the property holds no string list, nothing happens.
void TObjDlgProxy::SetStringsText(const QString &text)
{
    TStringList lines;
    lines.SetText(text);
    if (auto *strings = dynamic_cast<TStrings *>(Value())) strings->Assign(lines);
}

// Both tests are needed: a property named Script on some other object is an ordinary string list.
// Edit also depends on the first one for its static_cast to TProTask.
bool TStringsProxy::IsTaskScript() const
{
    return dynamic_cast<TProTask *>(Instance()) && SameText(GetName(), QLatin1String("Script"));
}

quint8 TStringsProxy::GetEditKind() const
{
    return IsTaskScript() && !ProxySlots().EditScript ? ekText : ekDialog;
}

bool TStringsProxy::Edit()
{
    if (IsTaskScript()) {
        auto *task = static_cast<TProTask *>(Instance());
        return ProxySlots().EditScript && ProxySlots().EditScript(task, task->GetTitle());
    }
    QString text = GetStringsText();
    // The lines dialog opens for a read-only property too, so its content can be looked at; the
    // check after it then drops whatever was changed.
    if (!RunFieldLinesDialog(QApplication::activeWindow(), GetDisplayName(), text)) return false;
    if (IsReadOnly()) return false;
    SetStringsText(text);
    return true;
}

void TFontProxy::SetFont(TFont *font)
{
    if (auto *target = dynamic_cast<TPersistent *>(Value())) target->Assign(font);
}

TFont *TFontProxy::GetFont()
{
    return dynamic_cast<TFont *>(Value());
}

bool TFontProxy::Edit()
{
    return !IsReadOnly() && EditFontProp(Instance(), GetName());
}

// Fills the work font from the stored settings on first use and returns the same font from then
// on. The proxy owns it, and a successful Edit deletes it, so callers must not keep the pointer
// across an edit.
TFont *TFontInfoProxy::GetFont()
{
    if (!m_workFont) {
        m_workFont = std::make_unique<TFont>();
        if (auto *info = dynamic_cast<TFontInfo *>(Value())) info->AssignToFont(m_workFont.get());
    }
    return m_workFont.get();
}

void TFontInfoProxy::SetFont(TFont *font)
{
    // Calling GetFont first makes sure the work font exists before m_workFont is used below. The
    // font is then converted into a temporary TFontInfo, because the property stores font settings
    // and not a TFont.
    GetFont()->Assign(font);
    TFontInfo settings;
    settings.Assign(m_workFont.get());
    if (auto *info = dynamic_cast<TFontInfo *>(Value())) info->Assign(&settings);
}

bool TFontInfoProxy::Edit()
{
    if (IsReadOnly() || !EditFontProp(Instance(), GetName())) return false;
    m_workFont.reset(); // read again from the stored settings
    return true;
}

// Returns true once the collector has been run on an existing collection; what was done in it is
// not reported back. The collection is edited in place, not as a copy.
bool TCollectionProxy::Edit()
{
    auto *collection = dynamic_cast<TCollection *>(Value());
    if (!collection) return false;
    ExecuteCollector(List ? List->RootComponent() : nullptr, collection, GetPath(), true);
    return true;
}

QString TLinkColProxy::GetText() const
{
    auto *links = dynamic_cast<TLinkCollection *>(Value());
    QStringList captions;
    // The null test sits in the loop condition, so a missing collection gives "{}", just like an
    // empty one.
    for (int i = 0; links && i < links->Count(); ++i)
        captions << links->ComponentCaption(links->GetComponent(i));
    return QLatin1Char('{') + captions.join(QLatin1Char(';')) + QLatin1Char('}');
}

bool TLinkColProxy::Edit()
{
    auto *links = dynamic_cast<TLinkCollection *>(Value());
    return links && !IsReadOnly() && ExecuteDualListDlg(GetDisplayName(), links);
}

// Copies the content into the picture object the property already has instead of replacing that
// object. An argument that is no TPersistent reaches Assign as null.
void TImageProxy::SetObject(TObject *object)
{
    if (auto *value = dynamic_cast<TPersistent *>(Value()))
        value->Assign(dynamic_cast<TPersistent *>(object));
}

void TImageProxy::AssignObjectTo(TObject *destination) const
{
    if (auto *dest = dynamic_cast<TPersistent *>(destination))
        dest->Assign(dynamic_cast<TPersistent *>(Value()));
}

bool TImageProxy::Edit()
{
    return !IsReadOnly() && EditPictureProp(Instance(), PropInfo());
}

// ---- numbers, dates, locales, character sets --------------------------------------------------

TDateTimeProxy::TDateTimeProxy(TObject *instance, const TPropInfo *prop)
    : TPropProxy(instance, prop)
{
    Typable = false;
    EditKind = IsReadOnly() ? ekText : ekDialog;
}

void TDateTimeProxy::SetText(const QString &text)
{
    SetFloatProp(Instance(), PropInfo(), StrToDateTime(text));
}

QString TDateTimeProxy::GetText() const
{
    return DateTimeToStr(GetFloatProp(Instance(), PropInfo()));
}

// The date travels as a floating-point number in a Variant that the dialog changes in place.
// Cancelling leaves the property untouched.
bool TDateTimeProxy::Edit()
{
    if (IsReadOnly()) return false;
    Variant value(GetFloatProp(Instance(), PropInfo()));
    if (!ExecuteDateDialog(GetDisplayName(), 11, value)) return false;
    SetFloatProp(Instance(), PropInfo(), value.AsDouble());
    return true;
}

TLocaleProxy::TLocaleProxy(TObject *instance, const TPropInfo *prop) : TPropProxy(instance, prop)
{
    EditKind = ekList;
}

void TLocaleProxy::GetValues(TStrings &list) const
{
    QStringList names;
    for (const auto &entry : LocaleTable()) names << QLocale::languageToString(entry.second);
    // Sorted before kNeutral is added, which keeps that entry at the top; sorted along with the
    // names, its "{" would come after the letters.
    names.sort(Qt::CaseInsensitive);
    list.Add(kNeutral);
    for (const QString &name : names) list.Add(name);
}

// Finds the id by language name, ignoring case and outer spaces: "german" matches the entry with
// 0x0407 and stores 1031. A name with no entry leaves the id at 0, the neutral value.
void TLocaleProxy::SetText(const QString &text)
{
    qint64 lcid = 0;
    if (!SameText(text, kNeutral)) {
        for (const auto &entry : LocaleTable()) {
            if (SameText(QLocale::languageToString(entry.second), text.trimmed())) {
                lcid = entry.first;
                break;
            }
        }
    }
    SetOrdProp(Instance(), PropInfo(), lcid);
}

QString TLocaleProxy::GetText() const
{
    return LanguageName(int(GetOrdProp(Instance(), PropInfo())));
}

TCharSetProxy::TCharSetProxy(TObject *instance, const TPropInfo *prop) : TPropProxy(instance, prop)
{
    EditKind = ekList;
}

void TCharSetProxy::SetText(const QString &text)
{
    for (const auto &entry : CharsetTable()) {
        if (SameText(entry.first, text.trimmed())) {
            SetOrdProp(Instance(), PropInfo(), entry.second);
            return;
        }
    }
    // Accepts the number itself, the counterpart of GetText for values outside the table: 200 has
    // no identifier, is shown as "200" and can be typed back. The range is that of one byte, so
    // "300" is ignored without an error.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (ok && value >= 0 && value <= 255) SetOrdProp(Instance(), PropInfo(), value);
}

QString TCharSetProxy::GetText() const
{
    const qint64 value = GetOrdProp(Instance(), PropInfo());
    for (const auto &entry : CharsetTable())
        if (entry.second == value) return entry.first;
    return QString::number(value);
}

void TCharSetProxy::GetValues(TStrings &list) const
{
    for (const auto &entry : CharsetTable()) list.Add(entry.first);
}

// Stores the UTF-16 code of the first character and ignores the rest: "Abc" stores 65.
void TCharProxy::SetText(const QString &text)
{
    SetOrdProp(Instance(), PropInfo(), text.isEmpty() ? 0 : text.at(0).unicode());
}

// ---- strings ---------------------------------------------------------------------------------

void TStringProxy::SetText(const QString &text)
{
    SetStrProp(Instance(), PropInfo(), text);
}

TPWDProxy::TPWDProxy(TObject *instance, const TPropInfo *prop) : TStringProxy(instance, prop)
{
    Typable = false;
    EditKind = IsReadOnly() ? ekText : ekDialog;
}

QString TPWDProxy::GetText() const
{
    // The mask has the same length for every password, and an empty result tells that none is set.
    // Code that needs the stored value has to read the property directly, as Edit does.
    return GetStrProp(Instance(), PropInfo()).isEmpty() ? QString() : QStringLiteral("*****");
}

bool TPWDProxy::Edit()
{
    if (IsReadOnly()) return false;
    // The property keeps the enciphered form (bus files and peers read it); the dialog asks the
    // old password before it takes a new one.
    QString stored = GetStrProp(Instance(), PropInfo());
    // The dialog changes the string in place; the property is written only after it reports
    // success.
    if (!ChangePassword(stored, false, false)) return false;
    SetValue(stored);
    return true;
}

TDirProxy::TDirProxy(TObject *instance, const TPropInfo *prop) : TStringProxy(instance, prop)
{
    Typable = false;
    EditKind = IsReadOnly() ? ekText : ekDialog;
}

bool TDirProxy::Edit()
{
    if (IsReadOnly()) return false;
    QString path = GetStrProp(Instance(), PropInfo());
    if (!TFolderDialog::BrowseForFolder(nullptr, GetDisplayName(), path)) return false;
    SetValue(path);
    return true;
}

TStrComboProxy::TStrComboProxy(TObject *instance, const TPropInfo *prop)
    : TStringProxy(instance, prop)
{
    EditKind = IsReadOnly() ? ekText : ekList;
}

void THelperStrProxy::GetValues(TStrings &list) const
{
    // Builds the method name from the property name: for a property Port the object is asked for
    // GetPortItems. Without such a published method the list stays as it was.
    const TMethod method =
        FindMethodAddress(Instance(), QStringLiteral("Get") + GetName() + QStringLiteral("Items"));
    if (!method.IsAssigned()) return;
    try {
        TMethodCall<void(TStrings *)>::Call(method, &list);
    } catch (const std::bad_any_cast &) {
        // A published method of another signature is no item list: the list stays empty.
    }
}

void TPrinterNameProxy::GetValues(TStrings &list) const
{
    // A fixed text that is stored as it stands when chosen; it is not looked up among the
    // installed printers.
    list.Add(QStringLiteral("Default Printer"));
    for (const QString &name : QPrinterInfo::availablePrinterNames()) list.Add(name);
}

void TSerialNameProxy::GetValues(TStrings &list) const
{
    TStringList ports;
    ListSerialPorts(&ports);
    // The first entry is the choice without a serial port: a scanner offers its keyboard mode, any
    // other object an empty entry that clears the port.
    list.Add(IsOfClassNamed(Instance(), "TBarcodeScanner") ? QStringLiteral("Keyboard Wedge")
                                                           : QString());
    for (int i = 0; i < ports.Count(); ++i) list.Add(ports[i]);
}

// With no source of languages there is nothing to drop down, so the property is edited as plain
// text. With one, the kind set at construction applies, which is text again for a read-only
// property.
quint8 TScriptLangProxy::GetEditKind() const
{
    return ProxySlots().ListScriptLanguages ? TStrComboProxy::GetEditKind() : ekText;
}

void TScriptLangProxy::GetValues(TStrings &list) const
{
    if (!ProxySlots().ListScriptLanguages) return;
    ShowHourglass();
    ProxySlots().ListScriptLanguages(list);
}

// Empty text stores an unset Variant, not an empty string. Other text is stored as a string, so
// "12" does not become a number here.
void TVariantProxy::SetText(const QString &text)
{
    SetVariantProp(Instance(), PropInfo(), text.isEmpty() ? Variant() : Variant(text));
}

QString TVariantProxy::GetText() const
{
    return GetVariantProp(Instance(), PropInfo()).AsString();
}

TDbNameProxy::TDbNameProxy(TObject *instance, const TPropInfo *prop) : TStringProxy(instance, prop)
{
    EditKind = IsReadOnly() ? ekText : ekDialog;
}

bool TDbNameProxy::Edit()
{
    if (IsReadOnly()) return false;
    QString name = GetStrProp(Instance(), PropInfo());
    if (!SelectDatabaseName(name, GetDisplayName(), true)) return false;
    SetValue(name);
    return true;
}

TTableProxy::TTableProxy(TObject *instance, const TPropInfo *prop) : TStringProxy(instance, prop)
{
    EditKind = IsReadOnly() ? ekText : ekDialog;
}

bool TTableProxy::Edit()
{
    if (IsReadOnly()) return false;
    const QString upper = GetName().toUpper();
    // Judged by the property's name in upper case, so any name containing Source or Pattern in
    // whatever spelling counts.
    const bool isTemplate =
        upper.contains(QLatin1String("SOURCE")) || upper.contains(QLatin1String("PATTERN"));
    QString value;
    // A source or pattern table is read, so it must exist; any other may be a new one.
    if (!SelectTableName(value, GetDisplayName(), Instance(), false, isTemplate)) return false;
    // Splits a chosen path over two properties when the object has a DatabaseName and this
    // property is not of the type that holds full paths. Choosing "/data/sales/orders.db" sets
    // DatabaseName to "/data/sales" and the table to "orders.db".
    if (!IsType(PropInfo(), "TTablePath") &&
        IsPublishedProp(Instance(), QStringLiteral("DatabaseName"))) {
        const QFileInfo info(value);
        // The test for a slash is needed because QFileInfo gives "." as the path of a bare file
        // name, which would otherwise overwrite DatabaseName.
        const QString folder = value.contains(QLatin1Char('/')) ? info.path() : QString();
        if (!folder.isEmpty()) {
            // The folder is set before the table name, so the object already has the right
            // database when SetValue stores the name.
            SetPropText(Instance(), QStringLiteral("DatabaseName"), folder);
            value = info.fileName();
        }
    }
    SetValue(value);
    return true;
}

// ---- fields ----------------------------------------------------------------------------------

namespace {

// Whether the field is of the class a field-name type asks for.
bool FieldOfWantedClass(const TField *field, const QString &typeName)
{
    if (SameText(typeName, QLatin1String("TNFieldName")))
        return dynamic_cast<const TNumericField *>(field) != nullptr;
    if (SameText(typeName, QLatin1String("TSFieldName")))
        return dynamic_cast<const TStringField *>(field) != nullptr;
    if (SameText(typeName, QLatin1String("TTSFieldName")))
        return dynamic_cast<const TDateTimeField *>(field) != nullptr;
    if (SameText(typeName, QLatin1String("TMemoFieldName")))
        return dynamic_cast<const TMemoField *>(field) != nullptr;
    if (SameText(typeName, QLatin1String("TBlobFieldName")))
        return dynamic_cast<const TBlobField *>(field) != nullptr;
    // A type name with no rule above puts no limit on the class, so every field fits.
    return true;
}

} // namespace

void TFieldNameProxy::GetValues(TStrings &list) const
{
    TDataSet *ds = GetDataSet(*this);
    if (!ds) return;
    // The empty entry lets the user clear the property. It comes after the data set check, so
    // without a data set the list has no entries at all.
    list.Add(QString());
    const QString typeName = PropInfo()->PropType()->Name;
    TField *link = GetLinkField(*this);
    for (int i = 0; i < ds->FieldCount(); ++i) {
        TField *field = ds->Fields()[i];
        // Leaves out hidden fields, the edited field itself and its link field, so a field cannot
        // be pointed at itself from this list.
        if (!field->Visible() || field == Instance() || field == link) continue;
        if (FieldOfWantedClass(field, typeName)) list.Add(field->DisplayLabel());
    }
}

TFieldNamesProxy::TFieldNamesProxy(TObject *instance, const TPropInfo *prop)
    : TStringProxy(instance, prop)
{
    EditKind = IsReadOnly() ? ekText : ekDialog;
}

quint8 TFieldNamesProxy::GetEditKind() const
{
    return ProxySlots().ChooseFields ? TStringProxy::GetEditKind() : ekText;
}

// Shows labels while the property keeps names. Reading the text can change the object: when
// ResolveFieldNames reports a correction and the property is writable, the corrected names are
// stored at once, hence the const_cast in a const method. Without a data set the names cannot be
// resolved and are shown as stored.
QString TFieldNamesProxy::GetDisplayText() const
{
    TDataSet *ds = GetDataSet(*this);
    QString names = GetStrProp(Instance(), PropInfo());
    if (!ds) return names;
    QList<TField *> fields;
    if (ResolveFieldNames(fields, ds, names) && !IsReadOnly())
        const_cast<TFieldNamesProxy *>(this)->SetValue(names);
    QStringList labels;
    for (TField *field : fields) labels << field->DisplayLabel();
    return labels.join(QLatin1Char(';'));
}

bool TFieldNamesProxy::Edit()
{
    TDataSet *ds = GetDataSet(*this);
    if (!ds || !ProxySlots().ChooseFields || IsReadOnly()) return false;
    TDataNode *node = nullptr;
    // The chooser works on a data node, so the search starts at the data set and climbs its owners
    // to the nearest one. A data set outside any data node cannot be edited this way.
    for (TComponent *o = ds; o && !node; o = o->Owner()) node = dynamic_cast<TDataNode *>(o);
    if (!node) return false;
    QString text = GetStrProp(Instance(), PropInfo());
    if (!ProxySlots().ChooseFields(node, GetDisplayName(), text, Instance(),
                                   SameText(GetName(), QLatin1String("IndexFieldNames"))))
        return false;
    SetValue(text);
    return true;
}

TMFieldsProxy::TMFieldsProxy(TObject *instance, const TPropInfo *prop)
    : TStringProxy(instance, prop)
{
    EditKind = IsReadOnly() ? ekText : ekDialog;
}

quint8 TMFieldsProxy::GetEditKind() const
{
    return ProxySlots().BindMasterFields ? TStringProxy::GetEditKind() : ekText;
}

bool TMFieldsProxy::Edit()
{
    // Here the edited object must itself be the data set, whereas the field name proxies ask
    // GetDataSet for the one that belongs to their object.
    auto *ds = dynamic_cast<TDataSet *>(Instance());
    if (!ds || !ProxySlots().BindMasterFields || IsReadOnly()) return false;
    QString text = GetStrProp(Instance(), PropInfo());
    if (!ProxySlots().BindMasterFields(ds, text)) return false;
    SetValue(text);
    return true;
}

// A DatabaseName that is filled in takes precedence; if the object lacks it or it is empty, the
// procedures come from the object's data set. With neither, only the empty entry remains.
void TDbProcProxy::GetValues(TStrings &list) const
{
    list.Clear();
    QString database;
    if (TryGetPropText(Instance(), QStringLiteral("DatabaseName"), database) &&
        !database.isEmpty()) {
        GetDatabaseStoredProcNames(database, &list);
    } else if (TDataSet *ds = GetDataSet(*this)) {
        GetStoredProcNames(ds, &list);
    }
    // Put in front after the names are fetched, so the choice of no procedure comes first
    // whichever source filled the list.
    list.Insert(0, QString());
}
