#include "platform/classes/persistent.h"

#include "platform/classes/foreign_classes.h"

#include "platform/classes/filer.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/scope_guard.h"

#include <QMutex>
#include <QMutexLocker>
#include <vector>

namespace {

struct Registry {
    QMutex mutex;
    QHash<QString, TClass> byName; // case-folded
    // Names as they were asked for (streams repeat each class name as it was written), so
    // that a lookup need not fold the name; emptied whenever a class comes or goes.
    QHash<QString, TClass> byAskedName;
};

Registry &TheRegistry()
{
    static Registry *r = new Registry; // lives for the whole program
    return *r;
}

struct ForeignClass {
    TClass cls;
    std::function<void(TObject *, TFiler *)> define;
};

std::vector<ForeignClass> &ForeignClasses()
{
    static auto *list = new std::vector<ForeignClass>;
    return *list;
}

QMutex &ForeignMutex()
{
    static QMutex m;
    return m;
}

// The hidden "Strings" list of a string list: written when it has lines (or differs from the
// ancestor's), read by replacing all lines.
void DefineStringsProperties(TObject *obj, TFiler *filer)
{
    auto *strings = static_cast<TStrings *>(obj);
    bool hasData;
    if (auto *ancestor = dynamic_cast<TStrings *>(filer->AncestorObject()))
        hasData = !strings->Equals(*ancestor);
    else
        hasData = filer->AncestorObject() ? true : strings->Count() > 0;
    filer->DefineProperty(
        QStringLiteral("Strings"),
        [strings](TReader *reader) {
            reader->ReadListBegin();
            strings->BeginUpdate();
            {
                TOnFailure undo([&] { strings->EndUpdate(); });
                strings->Clear();
                while (!reader->EndOfList()) strings->Add(reader->ReadString());
                reader->ReadListEnd();
            }
            strings->EndUpdate();
        },
        [strings](TWriter *writer) {
            writer->WriteListBegin();
            for (int i = 0; i < strings->Count(); ++i) writer->WriteString(strings->Strings(i));
            writer->WriteListEnd();
        },
        hasData);
}

} // namespace

TClass TPersistent::StaticClassInfo()
{
    static const TClass info = TClassBuilder<TPersistent>::Build("TPersistent", nullptr);
    return info;
}

QString TPersistent::ClassName() const
{
    return ClassType()->ClassName;
}

bool TPersistent::InheritsFrom(TClass cls) const
{
    return ClassType()->InheritsFrom(cls);
}

void TPersistent::Assign(TPersistent *source)
{
    if (source)
        source->AssignTo(this);
    else
        AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent *dest)
{
    dest->AssignError(this);
}

void TPersistent::AssignError(TPersistent *source)
{
    const QString sourceName = source ? source->ClassName() : QStringLiteral("nil");
    throw EConvertError(QStringLiteral("Cannot assign a %1 to a %2").arg(sourceName, ClassName()));
}

QString TPersistent::GetNamePath() const
{
    QString result = ClassName();
    if (TPersistent *owner = GetOwner()) {
        const QString s = owner->GetNamePath();
        if (!s.isEmpty()) result = s + QLatin1Char('.') + result;
    }
    return result;
}

void TPersistent::DefineProperties(TFiler *) {}

TPersistent *TPersistent::GetOwner() const
{
    return nullptr;
}

// ---------------------------------------------------------------------------------------------

void RegisterClass(TClass cls)
{
    Registry &r = TheRegistry();
    QMutexLocker lock(&r.mutex);
    const QString key = cls->ClassName.toCaseFolded();
    if (TClass known = r.byName.value(key, nullptr)) {
        if (known == cls) return;
        throw EFilerError(QStringLiteral("A class named %1 already exists").arg(cls->ClassName));
    }
    r.byName.insert(key, cls);
    r.byAskedName.clear();
}

void RegisterClasses(std::initializer_list<TClass> classes)
{
    for (TClass c : classes) RegisterClass(c);
}

void UnRegisterClass(TClass cls)
{
    Registry &r = TheRegistry();
    QMutexLocker lock(&r.mutex);
    const QString key = cls->ClassName.toCaseFolded();
    if (r.byName.value(key, nullptr) == cls) r.byName.remove(key);
    r.byAskedName.clear();
}

TClass GetClass(const QString &className)
{
    Registry &r = TheRegistry();
    QMutexLocker lock(&r.mutex);
    if (TClass known = r.byAskedName.value(className, nullptr)) return known;
    TClass cls = r.byName.value(className.toCaseFolded(), nullptr);
    if (cls && r.byAskedName.size() < 4096) r.byAskedName.insert(className, cls);
    return cls;
}

TClass FindClass(const QString &className)
{
    TClass cls = GetClass(className);
    if (!cls) throw EClassNotFound(QStringLiteral("Class %1 not found").arg(className));
    return cls;
}

TClass RegisterForeignClass(const QString &className, TClass parent,
                            std::function<bool(const TObject *)> isInstance,
                            std::function<void(TObject *, TFiler *)> defineProperties)
{
    auto *info = new TClassInfo; // lives for the whole program
    info->ClassName = className;
    info->Parent = parent;
    info->IsInstanceFn = std::move(isInstance);
    info->Finish();
    QMutexLocker lock(&ForeignMutex());
    ForeignClasses().push_back({info, std::move(defineProperties)});
    return info;
}

void RegisterForeignClassInfo(TClassInfo *info, std::function<void(TObject *, TFiler *)> define)
{
    QMutexLocker lock(&ForeignMutex());
    ForeignClasses().push_back({info, std::move(define)});
}

TClass ForeignClassOf(const TObject *obj)
{
    if (!obj) return nullptr;
    QMutexLocker lock(&ForeignMutex());
    const auto &list = ForeignClasses();
    // A class registered later may derive from one registered earlier: the last match wins.
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->cls->IsInstanceFn && it->cls->IsInstanceFn(obj)) return it->cls;
    return nullptr;
}

std::function<void(TObject *, TFiler *)> ForeignDefineProperties(const TObject *obj)
{
    if (!obj) return {};
    if (dynamic_cast<const TStrings *>(obj)) return &DefineStringsProperties;
    QMutexLocker lock(&ForeignMutex());
    for (const ForeignClass &f : ForeignClasses())
        if (f.cls->IsInstanceFn && f.cls->IsInstanceFn(obj)) return f.define;
    return {};
}

TClass TStringsClass()
{
    static const TClass cls = [] {
        auto *info = new TClassInfo;
        info->ClassName = QStringLiteral("TStrings");
        info->Parent = TPersistent::StaticClassInfo();
        info->IsInstanceFn = [](const TObject *o) {
            return dynamic_cast<const TStrings *>(o) != nullptr;
        };
        info->Finish();
        return info;
    }();
    return cls;
}

TClass TStringListClass()
{
    static const TClass cls = [] {
        auto *info = new TClassInfo;
        info->ClassName = QStringLiteral("TStringList");
        info->Parent = TStringsClass();
        info->IsInstanceFn = [](const TObject *o) {
            return dynamic_cast<const TStringList *>(o) != nullptr;
        };
        info->NewObject = []() -> TObject * { return new TStringList; };
        info->Finish();
        return info;
    }();
    return cls;
}

const TTypeInfo *TTypeInfoOf<TStrings *>::Get()
{
    return lv_typeinfo::ClassTypeInfo(&TStringsClass);
}
const TTypeInfo *TTypeInfoOf<TStringList *>::Get()
{
    return lv_typeinfo::ClassTypeInfo(&TStringListClass);
}

void DefineObjectProperties(TObject *obj, TFiler *filer)
{
    if (auto *p = dynamic_cast<TPersistent *>(obj)) {
        p->DefineProperties(filer);
        return;
    }
    if (auto define = ForeignDefineProperties(obj)) define(obj, filer);
}

bool IsStreamableObject(const TObject *obj)
{
    if (!obj) return false;
    if (dynamic_cast<const TPersistent *>(obj)) return true;
    return bool(ForeignDefineProperties(obj));
}

bool IsValidIdent(const QString &ident)
{
    if (ident.isEmpty()) return false;
    for (int i = 0; i < ident.size(); ++i) {
        const char16_t c = ident.at(i).unicode();
        const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool digit = c >= '0' && c <= '9';
        if (!(alpha || (i > 0 && digit))) return false;
    }
    return true;
}
