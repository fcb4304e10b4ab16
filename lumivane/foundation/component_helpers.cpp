#include "lumivane/foundation/component_helpers.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/str_utils.h"
#include "platform/classes/collection.h"
#include "platform/classes/filer.h"
#include "platform/rtl/format.h"
#include "platform/rtl/scope_guard.h"
#include "platform/rtl/strings.h"
#include "platform/system/ini_files.h"

#include <algorithm>

namespace {

TClass ClassOf(const TObject *object)
{
    return object ? ClassOfObject(object) : nullptr;
}

QString ClassNameOf(const TObject *object)
{
    const TClass cls = ClassOf(object);
    return cls ? cls->ClassName : QString();
}

QString WithoutLeadingChar(const QString &name)
{
    return name.mid(1);
}

bool OwnerHolds(const TComponent *owner, const QString &name)
{
    return owner && owner->FindComponent(name) != nullptr;
}

// Base of a numbered name: numeric tail stripped, made an identifier.
QString NumberBase(const QString &text)
{
    return MakeIdentifier(StripNumberSuffix(text));
}

bool IsOwnedBy(const TComponent *component, const TComponent *owner)
{
    for (const TComponent *c = component ? component->Owner() : nullptr; c; c = c->Owner()) {
        if (c == owner) return true;
    }
    return false;
}

QString XmlEscaped(const QString &text)
{
    return text.toHtmlEscaped();
}

bool IsPasswordTyped(const TPropInfo *prop)
{
    return IsPasswordProp(*prop) || IsPassword2Prop(*prop);
}

// Clears the component's name and puts it back when the scope ends, also on failure.
class TNameHold {
public:
    explicit TNameHold(TComponent *component) : m_component(component), m_name(component->Name())
    {
        if (!m_name.isEmpty()) m_component->SetName(QString());
    }
    ~TNameHold()
    {
        try {
            if (!m_name.isEmpty()) m_component->SetName(m_name);
        } catch (...) {
            // The name was free a moment ago; losing it is better than throwing here.
        }
    }
    TNameHold(const TNameHold &) = delete;
    TNameHold &operator=(const TNameHold &) = delete;

private:
    TComponent *m_component;
    QString m_name;
};

} // namespace

TTypeKinds AllTypeKinds()
{
    TTypeKinds kinds;
    for (int k = tkInteger; k <= tkDynArray; ++k) kinds.Include(static_cast<TTypeKind>(k));
    return kinds;
}

TTypeKinds TextTypeKinds()
{
    return {tkInteger, tkChar,  tkEnumeration, tkFloat,   tkString, tkSet,
            tkClass,   tkWChar, tkLString,     tkWString, tkInt64};
}

// ---- State -----------------------------------------------------------------------------------

bool IsDestroying(const TComponent *component)
{
    return !component || component->InState(csDestroying);
}

void LinkFreeNotification(TComponent *component, TComponent *other)
{
    if (!component || !other) return;
    if (TComponent *owner = component->Owner()) {
        if (other == owner || IsOwnedBy(other, owner)) return;
    }
    component->FreeNotification(other);
}

void ReownComponent(TComponent *component, TComponent *newOwner)
{
    if (!component || component->Owner() == newOwner) return;
    if (TComponent *old = component->Owner()) old->RemoveComponent(component);
    if (!newOwner) return;
    if (!component->Name().isEmpty() && OwnerHolds(newOwner, component->Name()))
        component->SetName(
            MakeUniqueComponentName(newOwner, WithoutLeadingChar(component->ClassName())));
    newOwner->InsertComponent(component);
}

// ---- Names -----------------------------------------------------------------------------------

QString MakeIdentifier(const QString &text)
{
    QString result;
    for (const QChar ch : text) {
        if (IsValidIdent(result + ch))
            result += ch;
        else
            result += QLatin1Char('_');
    }
    return result;
}

QString MakeUniqueComponentName(const TComponent *owner, const QString &baseText)
{
    if (!owner) return QString();
    QString base = baseText.isEmpty() ? QStringLiteral("New") : NumberBase(baseText);
    if (base.isEmpty()) base = QStringLiteral("New");
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!OwnerHolds(owner, name)) return name;
    }
}

QString ChooseComponentName(const TComponent *owner, const QString &proposedName,
                            const QString &baseText)
{
    if (!proposedName.isEmpty() && !OwnerHolds(owner, proposedName)) return proposedName;
    return MakeUniqueComponentName(owner, baseText);
}

void AssignUniqueName(TComponent *component)
{
    if (component)
        component->SetName(MakeUniqueComponentName(component->Owner(),
                                                   WithoutLeadingChar(component->ClassName())));
}

QString MakeUniqueBusName(const TComponent *owner, const TComponent *bus, const QString &name)
{
    if (name.isEmpty() || !OwnerHolds(bus, name)) return name;
    QString base = NumberBase(name);
    if (base.isEmpty()) base = QStringLiteral("New");
    for (int n = 1;; ++n) {
        const QString candidate = base + QString::number(n);
        if (!OwnerHolds(owner, candidate) && !OwnerHolds(bus, candidate)) return candidate;
    }
}

void RenameAgainstBus(TComponent *owner, const TComponent *bus, TStrings *list)
{
    if (list) list->Clear();
    if (!owner) return;
    const QList<TComponent *> components = owner->ComponentList();
    for (TComponent *c : components) {
        const QString old = c->Name();
        if (old.isEmpty()) continue;
        const QString fresh = MakeUniqueBusName(owner, bus, old);
        if (fresh.compare(old) == 0) continue;
        c->SetName(fresh);
        if (list) list->Add(old + QLatin1Char('=') + fresh);
    }
}

TComponent *CreateComponentByClassName(const QString &className, const QString &name,
                                       TComponent *owner, bool keepName)
{
    const TClass cls = FindClass(className);
    if (!cls->NewComponent)
        throw EClassNotFound(Format(QStringLiteral("Class %s not found"), {className}));
    auto *component = dynamic_cast<TComponent *>(cls->NewComponent(owner));
    TOnFailure drop([&] { delete component; });
    if (keepName)
        component->SetName(name);
    else
        component->SetName(MakeUniqueComponentName(
            owner, name.isEmpty() ? WithoutLeadingChar(cls->ClassName) : name));
    return component;
}

QString GetObjectName(const TObject *object)
{
    if (const auto *c = dynamic_cast<const TComponent *>(object); c && !c->Name().isEmpty())
        return c->Name();
    return ClassNameOf(object);
}

// ---- Copying ---------------------------------------------------------------------------------

TComponent *CloneComponent(TComponent *component, TComponent *owner)
{
    if (!component) return nullptr;
    TMemoryStream stream;
    {
        TNameHold hold(component);
        WriteComponentToStream(&stream, component);
    }
    auto *copy = dynamic_cast<TComponent *>(component->ClassType()->NewComponent(owner));
    TOnFailure drop([&] { delete copy; });
    stream.SetPosition(0);
    ReadComponentFromStream(&stream, copy);
    return copy;
}

TComponent *DuplicateComponent(TComponent *component, TComponent *owner)
{
    TComponent *copy = CloneComponent(component, owner);
    if (!copy) return nullptr;
    const QString source = component->Name();
    TOnFailure drop([&] { delete copy; });
    if (!source.isEmpty() && !OwnerHolds(owner, source))
        copy->SetName(source);
    else
        copy->SetName(MakeUniqueComponentName(
            owner, source.isEmpty() ? WithoutLeadingChar(copy->ClassName()) : source));
    return copy;
}

void AssignByStream(TComponent *source, TComponent *target)
{
    if (!source || !target) return;
    TMemoryStream stream;
    if (source->Owner() == target->Owner()) {
        TNameHold hold(source);
        WriteComponentToStream(&stream, source);
    } else {
        WriteComponentToStream(&stream, source);
    }
    stream.SetPosition(0);
    // Reading would give the target the name in the stream; the target keeps its own.
    const QString targetName = target->Name();
    ReadComponentFromStream(&stream, target);
    if (target->Name() != targetName) target->SetName(targetName);
}

void CopyPublishedProps(const TObject *source, TObject *target, TTypeKinds kinds,
                        TClass classFilter)
{
    const TClass cls = ClassOf(source);
    if (!cls || ClassOf(target) != cls) return;
    // A component's Name is its identity in its owner and is never copied; on other objects
    // (a font record) "Name" is plain data and is copied like the rest.
    const bool components = dynamic_cast<const TComponent *>(source) != nullptr;
    for (const TPropInfo *p : cls->Properties()) {
        if (!kinds.Contains(p->Kind()) || !p->IsWritable() ||
            (components && p->Name.compare(QLatin1String("Name"), Qt::CaseInsensitive) == 0))
            continue;
        switch (p->Kind()) {
            case tkInteger:
            case tkChar:
            case tkEnumeration:
            case tkSet:
            case tkWChar:
            case tkInt64:
                SetOrdProp(target, p, GetOrdProp(source, p));
                break;
            case tkFloat:
                SetFloatProp(target, p, GetFloatProp(source, p));
                break;
            case tkString:
            case tkLString:
            case tkWString:
                SetStrProp(target, p, GetStrProp(source, p));
                break;
            case tkMethod:
                SetMethodProp(target, p, GetMethodProp(source, p));
                break;
            case tkClass: {
                if (classFilter) {
                    const TClass propClass =
                        p->PropType()->ClassType ? p->PropType()->ClassType() : nullptr;
                    if (!propClass || !propClass->InheritsFrom(classFilter)) break;
                }
                SetObjectProp(target, p, GetObjectProp(source, p));
                break;
            }
            default:
                break;
        }
    }
}

void CopyPropByName(const TObject *source, TObject *target, const QString &sourceName,
                    const QString &targetName)
{
    const TPropInfo *sp = source ? GetPropInfo(source, sourceName) : nullptr;
    const TPropInfo *tp =
        target ? GetPropInfo(target, targetName.isEmpty() ? sourceName : targetName) : nullptr;
    if (!sp || !tp || !tp->IsWritable()) return;
    const TTypeKind sk = sp->Kind();
    const TTypeKind tk = tp->Kind();
    auto ordinal = [](TTypeKind k) { return k == tkInteger || k == tkEnumeration; };
    if (sk != tk && !(ordinal(sk) && ordinal(tk))) return;
    switch (sk) {
        case tkInteger:
        case tkChar:
        case tkEnumeration:
        case tkSet:
        case tkWChar:
        case tkInt64:
            SetOrdProp(target, tp, GetOrdProp(source, sp));
            break;
        case tkFloat:
            SetFloatProp(target, tp, GetFloatProp(source, sp));
            break;
        case tkString:
        case tkLString:
        case tkWString:
            SetStrProp(target, tp, GetStrProp(source, sp));
            break;
        case tkClass:
            SetObjectProp(target, tp, GetObjectProp(source, sp));
            break;
        case tkMethod:
            SetMethodProp(target, tp, GetMethodProp(source, sp));
            break;
        default:
            break;
    }
}

quint32 ComponentHash(TComponent *component)
{
    if (!component) return 0;
    const QByteArray bytes = ComponentToBytes(component);
    return CRC32Buffer(bytes.constData(), qint32(bytes.size()));
}

// ---- Paths and properties ----------------------------------------------------------------------

TObject *GetChildObject(TObject *object, const QString &name)
{
    if (!object || !IsValidIdent(name)) return nullptr;
    if (auto *c = dynamic_cast<TComponent *>(object)) {
        if (TComponent *child = c->FindComponent(name)) return child;
    }
    return GetPublishedObject(object, name);
}

TObject *FindByPath(TObject *root, const QString &path)
{
    if (!root || path.isEmpty()) return nullptr;
    const auto *rootComponent = dynamic_cast<const TComponent *>(root);
    const QString rootName = rootComponent ? rootComponent->Name() : QString();
    if (!rootName.isEmpty() && path.compare(rootName, Qt::CaseInsensitive) == 0) return root;
    QStringList parts = path.split(QLatin1Char('.'));
    if (!rootName.isEmpty() && parts.first().compare(rootName, Qt::CaseInsensitive) == 0)
        parts.removeFirst();
    TObject *current = root;
    for (const QString &part : parts) {
        current = GetChildObject(current, part);
        if (!current) return nullptr;
    }
    return current;
}

TMethod FindMethodAddress(TObject *root, const QString &path)
{
    TMethod method;
    if (!root || path.isEmpty()) return method;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    TObject *object = dot < 0 ? root : FindByPath(root, path.left(dot));
    const TClass cls = ClassOf(object);
    if (!cls) return method;
    if (const TMethodEntry *entry = cls->FindMethod(path.mid(dot + 1))) {
        method.Code = entry;
        method.Data = object;
    }
    return method;
}

std::vector<const TPropInfo *> GetPropInfoList(const TObject *object, TTypeKinds kinds)
{
    std::vector<const TPropInfo *> list;
    const TClass cls = ClassOf(object);
    if (!cls) return list;
    for (const TPropInfo *p : cls->Properties()) {
        if (kinds.Contains(p->Kind())) list.push_back(p);
    }
    std::stable_sort(list.begin(), list.end(), [](const TPropInfo *a, const TPropInfo *b) {
        return a->Name.compare(b->Name, Qt::CaseInsensitive) < 0;
    });
    return list;
}

void GetComponentProps(const TObject *object, TClass classFilter, std::vector<TComponent *> &values,
                       std::vector<const TPropInfo *> *infos)
{
    for (const TPropInfo *p : GetPropInfoList(object, {tkClass})) {
        if (!p->IsWritable()) continue;
        auto *value = dynamic_cast<TComponent *>(GetObjectProp(object, p));
        if (!value || (classFilter && !value->InheritsFrom(classFilter))) continue;
        values.push_back(value);
        if (infos) infos->push_back(p);
    }
}

TObject *GetPublishedObject(const TObject *object, const QString &name)
{
    const TPropInfo *p = object ? GetPropInfo(object, name) : nullptr;
    return p && p->Kind() == tkClass ? GetObjectProp(object, p) : nullptr;
}

Variant GetPropVariant(const TObject *object, const QString &name, bool preferStrings)
{
    const TPropInfo *p = object ? GetPropInfo(object, name) : nullptr;
    if (!p) return Variant();
    switch (p->Kind()) {
        case tkInteger:
            return Variant(int(GetOrdProp(object, p)));
        case tkInt64:
            return Variant(static_cast<long long>(GetOrdProp(object, p)));
        case tkEnumeration:
            if (p->PropType() == TTypeInfoOf<bool>::Get() && !preferStrings)
                return Variant(GetOrdProp(object, p) != 0);
            if (preferStrings) return Variant(PropValueToText(object, p));
            return Variant(int(GetOrdProp(object, p)));
        case tkSet:
            if (preferStrings) return Variant(PropValueToText(object, p));
            return Variant(int(GetOrdProp(object, p)));
        case tkFloat:
            return Variant(GetFloatProp(object, p));
        case tkChar:
        case tkWChar:
        case tkString:
        case tkLString:
        case tkWString:
        case tkClass:
            return Variant(PropValueToText(object, p));
        default:
            return Variant();
    }
}

bool TryGetPropText(const TObject *object, const QString &name, QString &text)
{
    return GetPropTextByName(object, name, text);
}

QString GetPropText(const TObject *object, const QString &name)
{
    QString text;
    GetPropTextByName(object, name, text);
    return text;
}

void SetPropText(TObject *object, const QString &name, const QString &text)
{
    const TPropInfo *p = object ? GetPropInfo(object, name) : nullptr;
    if (!p || !p->IsWritable()) return;
    const TTypeKind k = p->Kind();
    if (k == tkString || k == tkLString || k == tkWString) SetStrProp(object, p, text);
}

void SetOrdPropIfAny(TObject *object, const QString &name, qint64 value)
{
    const TPropInfo *p = object ? GetPropInfo(object, name) : nullptr;
    if (p && p->IsWritable() && p->SetOrd) SetOrdProp(object, p, value);
}

bool TryGetBoolProp(const TObject *object, const QString &name, bool &value)
{
    const TPropInfo *p = object ? GetPropInfo(object, name) : nullptr;
    if (!p || !p->GetOrd) return false;
    value = GetOrdProp(object, p) != 0;
    return true;
}

void ToggleBoolProp(TObject *object, const QString &name)
{
    const TPropInfo *p = object ? GetPropInfo(object, name) : nullptr;
    if (p && p->Kind() == tkEnumeration && p->IsWritable())
        SetOrdProp(object, p, (GetOrdProp(object, p) & 127) ^ 1);
}

QString PropValueToText(const TObject *object, const TPropInfo *prop)
{
    if (!object || !prop) return QString();
    switch (prop->Kind()) {
        case tkInteger:
        case tkInt64:
            return QString::number(GetOrdProp(object, prop));
        case tkChar:
        case tkWChar:
            return QString(QChar(char16_t(GetOrdProp(object, prop))));
        case tkEnumeration:
            return EnumToText(prop, GetOrdProp(object, prop));
        case tkFloat:
            return FloatToStr(GetFloatProp(object, prop));
        case tkString:
        case tkLString:
        case tkWString:
            return GetStrProp(object, prop);
        case tkSet:
            return SetToText(prop, quint32(GetOrdProp(object, prop)));
        case tkClass:
            return GetObjectName(GetObjectProp(object, prop));
        default:
            return QString();
    }
}

bool GetPropTextByName(const TObject *object, const QString &name, QString &text)
{
    const TPropInfo *p = object ? GetPropInfo(object, name) : nullptr;
    if (!p || !TextTypeKinds().Contains(p->Kind())) return false;
    text = PropValueToText(object, p);
    return true;
}

void SetPropFromText(TObject *root, TObject *object, const QString &name, const QString &text)
{
    const TPropInfo *p = object ? GetPropInfo(object, name) : nullptr;
    if (!p || !p->IsWritable()) return;
    switch (p->Kind()) {
        case tkInteger:
        case tkInt64: {
            bool ok = false;
            const qint64 v = text.trimmed().toLongLong(&ok);
            SetOrdProp(object, p, ok ? v : 0);
            break;
        }
        case tkChar:
        case tkWChar:
            // An empty text gives the character #0 rather than reading past the text.
            SetOrdProp(object, p, text.isEmpty() ? 0 : text.at(0).unicode());
            break;
        case tkEnumeration: {
            const int v = GetEnumValue(p->PropType(), text.trimmed());
            if (v >= 0) SetOrdProp(object, p, v);
            break;
        }
        case tkFloat:
            SetFloatProp(object, p, StrToFloatDef(text.trimmed(), 0.0));
            break;
        case tkString:
        case tkLString:
        case tkWString:
            SetStrProp(object, p, text);
            break;
        case tkSet:
            SetOrdProp(object, p, SetFromText(p, text));
            break;
        case tkClass: {
            TObject *target = FindByPath(root, text.trimmed());
            SetObjectProp(object, p, target == root ? nullptr : target);
            break;
        }
        case tkMethod: {
            TMethod m = FindMethodAddress(root, text.trimmed());
            if (m.IsAssigned()) m.Data = root;
            SetMethodProp(object, p, m);
            break;
        }
        default:
            break;
    }
}

void ApplyPropValues(TObject *root, TObject *object, const TStrings *lines)
{
    if (!lines) return;
    for (int i = 0; i < lines->Count(); ++i) {
        const QString name = lines->Names(i);
        if (!name.isEmpty())
            SetPropFromText(root, object, name.trimmed(), lines->ValueFromIndex(i));
    }
}

void ApplyPathValue(TObject *root, const QString &line)
{
    const int eq = line.indexOf(QLatin1Char('='));
    if (eq < 1) return;
    const QString left = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    QStringList parts = left.split(QLatin1Char('.'));
    const QString prop = parts.takeLast();
    TObject *object = parts.isEmpty() ? root : FindByPath(root, parts.join(QLatin1Char('.')));
    if (object) SetPropFromText(root, object, prop, value);
}

void ApplyPathValues(TObject *root, const TStrings *lines)
{
    if (!lines) return;
    for (int i = 0; i < lines->Count(); ++i) {
        const QString line = lines->Strings(i);
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("//"))) continue;
        ApplyPathValue(root, line);
    }
}

int LoadCollectionFromIni(TCollection *collection, const QString &iniPath)
{
    if (!collection) return 0;
    TMemIniFile ini(iniPath);
    collection->BeginUpdate();
    {
        TOnFailure end([&] { collection->EndUpdate(); });
        collection->Clear();
        for (const QString &section : ini.ReadSections()) {
            TStringList lines;
            ini.ReadSectionValues(section, &lines);
            ApplyPropValues(nullptr, collection->Add(), &lines);
        }
    }
    collection->EndUpdate();
    return collection->Count();
}

void DumpPropsAsXml(const TObject *object, TTypeKinds kinds, int level, QString &result)
{
    const QString indent(2 * level + 2, QLatin1Char(' '));
    for (const TPropInfo *p : GetPropInfoList(object, kinds)) {
        if (IsPasswordTyped(p)) continue;
        if (p->Kind() == tkClass) {
            const TObject *nested = GetObjectProp(object, p);
            if (!nested) continue;
            QString inner;
            DumpPropsAsXml(nested, kinds, level + 1, inner);
            if (!inner.isEmpty())
                result += indent + QLatin1Char('<') + p->Name + QLatin1Char('>') + inner + indent +
                          QLatin1String("</") + p->Name + QLatin1Char('>');
            continue;
        }
        const Variant value = GetPropVariant(object, p->Name, true);
        const QString text = value.IsEmpty() ? QString() : value.AsString();
        if (text.isEmpty()) continue;
        result += indent + QLatin1Char('<') + p->Name + QLatin1Char('>') + XmlEscaped(text) +
                  QLatin1String("</") + p->Name + QLatin1Char('>');
    }
}

int CountComponentsDeep(const TComponent *component)
{
    if (!component) return 0;
    int count = component->ComponentCount();
    for (const TComponent *c : component->ComponentList()) count += CountComponentsDeep(c);
    return count;
}

// ---- Enumerations and sets -----------------------------------------------------------------------

namespace {

const TTypeInfo *SetMemberType(const TPropInfo *prop)
{
    if (!prop || prop->Kind() != tkSet || !prop->PropType()->CompType) return nullptr;
    return prop->PropType()->CompType();
}

bool AddNames(const TTypeInfo *type, TStrings *list)
{
    if (!type || !list) return false;
    for (qint64 v = type->MinValue; v <= type->MaxValue; ++v)
        list->AddObject(GetEnumName(type, v), reinterpret_cast<TObject *>(quintptr(v)));
    return true;
}

} // namespace

int EnumValueCount(const TPropInfo *prop)
{
    if (!prop) return 0;
    const TTypeInfo *t = prop->PropType();
    return int(t->MaxValue - t->MinValue + 1);
}

bool AddEnumNamesToList(const TPropInfo *prop, TStrings *list)
{
    return AddNames(prop ? prop->PropType() : nullptr, list);
}

bool AddEnumNamesToHashedList(const TTypeInfo *type, TStrings *list)
{
    return AddNames(type, list);
}

bool AddSetElementNames(const TPropInfo *prop, TStrings *list)
{
    if (!list) return false;
    if (const TTypeInfo *member = SetMemberType(prop)) {
        for (qint64 v = member->MinValue; v <= member->MaxValue; ++v)
            list->Add(GetEnumName(member, v));
    }
    return list->Count() > 0;
}

QString SetToText(const TPropInfo *prop, quint32 value)
{
    const TTypeInfo *member = SetMemberType(prop);
    if (!member) return QString();
    QStringList names;
    for (int i = 0; i < 32 && i <= member->MaxValue; ++i) {
        if (value & (quint32(1) << i)) names << GetEnumName(member, i);
    }
    return names.join(QLatin1Char(','));
}

quint32 SetFromText(const TPropInfo *prop, const QString &text)
{
    const TTypeInfo *member = SetMemberType(prop);
    if (!member) return 0;
    QString body = text.trimmed();
    if (body.startsWith(QLatin1Char('['))) body.remove(0, 1);
    if (body.endsWith(QLatin1Char(']'))) body.chop(1);
    quint32 value = 0;
    for (const QString &name : body.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const int ordinal = member->EnumValue(name.trimmed());
        if (ordinal >= 0 && ordinal <= 31) value |= quint32(1) << ordinal;
    }
    return value;
}

QString EnumToText(const TPropInfo *prop, qint64 value)
{
    return prop ? GetEnumName(prop->PropType(), value) : QString();
}
