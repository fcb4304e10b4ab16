#include "lumivane/foundation/kestromtyp.h"

// The enumerations' type info is made from their declarations, so the identifiers are written
// only once.
#define LV_DEFINE_SHARED_ENUM(E)                                                                   \
    const TTypeInfo *TTypeInfoOf<E>::Get()                                                         \
    {                                                                                              \
        static const TTypeInfo *info = lv_typeinfo::MakeEnum(TSharedEnumTraits<E>::TypeName,       \
                                                             TSharedEnumTraits<E>::ValueList);     \
        return info;                                                                               \
    }

LV_DEFINE_SHARED_ENUM(TExchangeStyle)
LV_DEFINE_SHARED_ENUM(TZoomItems)
LV_DEFINE_SHARED_ENUM(TFormPosition)
LV_DEFINE_SHARED_ENUM(TDataContext)
LV_DEFINE_SHARED_ENUM(TDataDeleteMode)
LV_DEFINE_SHARED_ENUM(TWorkFlowEvent)
LV_DEFINE_SHARED_ENUM(TBlobMediaType)
LV_DEFINE_SHARED_ENUM(TMainMenuItem)
LV_DEFINE_SHARED_ENUM(TErrorAction)
LV_DEFINE_SHARED_ENUM(TMasterPage)
LV_DEFINE_SHARED_ENUM(TDetailPage)
LV_DEFINE_SHARED_ENUM(TRefreshTrigger)
LV_DEFINE_SHARED_ENUM(TSelectorBlock)
LV_DEFINE_SHARED_ENUM(TOrientation)
LV_DEFINE_SHARED_ENUM(TSplitPanels)
LV_DEFINE_SHARED_ENUM(TTraversal)
LV_DEFINE_SHARED_ENUM(TDirection)
LV_DEFINE_SHARED_ENUM(TReportDataModel)
LV_DEFINE_SHARED_ENUM(TDefaultParam)
LV_DEFINE_SHARED_ENUM(TDragTaskMethod)
LV_DEFINE_SHARED_ENUM(TNumeration)
LV_DEFINE_SHARED_ENUM(TStrCharCase)
LV_DEFINE_SHARED_ENUM(TSpaceRule)
LV_DEFINE_SHARED_ENUM(TEditDlgButton)
LV_DEFINE_SHARED_ENUM(TEditDlgPanel)
LV_DEFINE_SHARED_ENUM(TDesignOption)
LV_DEFINE_SHARED_ENUM(TGlyphPlace)
LV_DEFINE_SHARED_ENUM(TStdIconID)
LV_DEFINE_SHARED_ENUM(TRefreshRuleMode)
LV_DEFINE_SHARED_ENUM(TArchiveMode)
LV_DEFINE_SHARED_ENUM(TDataCardAction)

LV_DEFINE_SET(TAutoZoom, TZoomItems)
LV_DEFINE_SET(TWorkFlowEvents, TWorkFlowEvent)
LV_DEFINE_SET(TMainMenuItems, TMainMenuItem)
LV_DEFINE_SET(TMasterPages, TMasterPage)
LV_DEFINE_SET(TDetailPages, TDetailPage)
LV_DEFINE_SET(TRefreshTriggers, TRefreshTrigger)
LV_DEFINE_SET(TSpaceTyping, TSpaceRule)
LV_DEFINE_SET(TEditDlgButtons, TEditDlgButton)
LV_DEFINE_SET(TEditDlgPanels, TEditDlgPanel)
LV_DEFINE_SET(TDesignOptions, TDesignOption)
LV_DEFINE_SET(TDataCardActions, TDataCardAction)

namespace {

const std::vector<const TTypeInfo *> &EnumTypes()
{
    static const std::vector<const TTypeInfo *> types = {
        TTypeInfoOf<TExchangeStyle>::Get(),   TTypeInfoOf<TZoomItems>::Get(),
        TTypeInfoOf<TFormPosition>::Get(),    TTypeInfoOf<TDataContext>::Get(),
        TTypeInfoOf<TDataDeleteMode>::Get(),  TTypeInfoOf<TWorkFlowEvent>::Get(),
        TTypeInfoOf<TBlobMediaType>::Get(),   TTypeInfoOf<TMainMenuItem>::Get(),
        TTypeInfoOf<TErrorAction>::Get(),     TTypeInfoOf<TMasterPage>::Get(),
        TTypeInfoOf<TDetailPage>::Get(),      TTypeInfoOf<TRefreshTrigger>::Get(),
        TTypeInfoOf<TSelectorBlock>::Get(),   TTypeInfoOf<TOrientation>::Get(),
        TTypeInfoOf<TSplitPanels>::Get(),     TTypeInfoOf<TTraversal>::Get(),
        TTypeInfoOf<TDirection>::Get(),       TTypeInfoOf<TReportDataModel>::Get(),
        TTypeInfoOf<TDefaultParam>::Get(),    TTypeInfoOf<TDragTaskMethod>::Get(),
        TTypeInfoOf<TNumeration>::Get(),      TTypeInfoOf<TStrCharCase>::Get(),
        TTypeInfoOf<TSpaceRule>::Get(),       TTypeInfoOf<TEditDlgButton>::Get(),
        TTypeInfoOf<TEditDlgPanel>::Get(),    TTypeInfoOf<TDesignOption>::Get(),
        TTypeInfoOf<TGlyphPlace>::Get(),      TTypeInfoOf<TStdIconID>::Get(),
        TTypeInfoOf<TRefreshRuleMode>::Get(), TTypeInfoOf<TArchiveMode>::Get(),
        TTypeInfoOf<TDataCardAction>::Get(),
    };
    return types;
}

const std::vector<const TTypeInfo *> &SetTypes()
{
    static const std::vector<const TTypeInfo *> types = {
        TTypeInfoOf<TAutoZoom>::Get(),        TTypeInfoOf<TWorkFlowEvents>::Get(),
        TTypeInfoOf<TMainMenuItems>::Get(),   TTypeInfoOf<TMasterPages>::Get(),
        TTypeInfoOf<TDetailPages>::Get(),     TTypeInfoOf<TRefreshTriggers>::Get(),
        TTypeInfoOf<TSpaceTyping>::Get(),     TTypeInfoOf<TEditDlgButtons>::Get(),
        TTypeInfoOf<TEditDlgPanels>::Get(),   TTypeInfoOf<TDesignOptions>::Get(),
        TTypeInfoOf<TDataCardActions>::Get(),
    };
    return types;
}

struct TAliasSpec {
    const char *Name;
    bool IsString;
};

// The property alias types; TFileName is the class library's own file name type.
constexpr TAliasSpec kAliases[] = {
    {"TLCID", false},         // a Windows locale identifier
    {"TTablePath", true},     // a table file or table address
    {"THelperString", true},  // a text chosen from a list offered by its owner
    {"TEMailAddress", true},  // a mail address
    {"TFieldName", true},     // a field name of the owner's data set
    {"TNFieldName", true},    // a numeric field name
    {"TSFieldName", true},    // a string field name
    {"TTSFieldName", true},   // a date-time field name
    {"TBlobFieldName", true}, // a BLOB field name
    {"TMemoFieldName", true}, // a memo field name
    {"TFieldNames", true},    // a ";"-list of field names
    {"TPropertyName", true},  // a published property name
    {"TDbProcName", true},    // a stored procedure name
    {"TPasswordStr", true},   // a password, shown masked
    {"TPassword2", true},     // a password that is entered twice
    {"TDirName", true},       // a folder
    {"TZqmFileName", true},   // a bus file name
    {"TPrinterName", true},   // a printer name
    {"TComPortName", true},   // a serial port name
    {"TScriptLang", true},    // a script language name
};

const std::vector<const TTypeInfo *> &AliasTypes()
{
    static const std::vector<const TTypeInfo *> types = [] {
        std::vector<const TTypeInfo *> made;
        for (const auto &alias : kAliases)
            made.push_back(AliasTypeInfo(QString::fromLatin1(alias.Name),
                                         alias.IsString ? TTypeInfoOf<QString>::Get()
                                                        : TTypeInfoOf<int>::Get()));
        return made;
    }();
    return types;
}

const TTypeInfo *FileNameType()
{
    static const TTypeInfo *type =
        AliasTypeInfo(QStringLiteral("TFileName"), TTypeInfoOf<QString>::Get());
    return type;
}

// A property as the predicates see it: its name and a test of its type.
struct TPropQuery {
    QString Name;
    std::function<bool(const char *typeName)> TypeIs;

    bool NameIs(const char *name) const
    {
        return Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
    }
};

TPropQuery ByInfo(const TPropInfo &prop)
{
    const TTypeInfo *type = prop.PropType();
    return {prop.Name, [type](const char *typeName) {
                return type && type == PropertyAliasType(QLatin1String(typeName));
            }};
}

TPropQuery ByName(const QString &propName, const QString &typeName)
{
    return {propName, [typeName](const char *name) { return typeName == QLatin1String(name); }};
}

bool TablePath(const TPropQuery &p)
{
    return p.NameIs("TableName") || p.TypeIs("TTablePath");
}

bool FieldName(const TPropQuery &p)
{
    return p.NameIs("DataField") || p.TypeIs("TFieldName") || p.TypeIs("TNFieldName") ||
           p.TypeIs("TSFieldName") || p.TypeIs("TTSFieldName") || p.TypeIs("TMemoFieldName") ||
           p.TypeIs("TBlobFieldName");
}

bool FieldNames(const TPropQuery &p)
{
    return p.TypeIs("TFieldNames") || p.NameIs("IndexFieldNames");
}

bool ProcName(const TPropQuery &p)
{
    return p.NameIs("StoredProcName") || p.TypeIs("TDbProcName");
}

bool Password(const TPropQuery &p)
{
    return p.TypeIs("TPasswordStr") || p.TypeIs("TPassword2");
}

bool Password2(const TPropQuery &p)
{
    return p.TypeIs("TPassword2");
}

bool DirName(const TPropQuery &p)
{
    return p.TypeIs("TDirName") || p.NameIs("Directory") || p.NameIs("OutputDir");
}

bool FileName(const TPropQuery &p)
{
    return p.TypeIs("TFileName") || p.TypeIs("TZqmFileName") || p.NameIs("URL") ||
           p.NameIs("FileName");
}

} // namespace

void RegisterKestromTypes()
{
    EnumTypes();
    SetTypes();
    AliasTypes();
    FileNameType();
}

const std::vector<const TTypeInfo *> &SharedEnumTypes()
{
    return EnumTypes();
}

const std::vector<TSharedSetType> &SharedSetTypes()
{
    static const std::vector<TSharedSetType> types = [] {
        std::vector<TSharedSetType> made;
        for (const TTypeInfo *set : SetTypes()) made.push_back({set->Name, set->CompType()->Name});
        return made;
    }();
    return types;
}

const std::vector<const TTypeInfo *> &PropertyAliasTypes()
{
    return AliasTypes();
}

const TTypeInfo *PropertyAliasType(const QString &name)
{
    if (name == QLatin1String("TFileName")) return FileNameType();
    for (const TTypeInfo *type : AliasTypes()) {
        if (type->Name == name) return type;
    }
    return nullptr;
}

bool IsTablePathProp(const TPropInfo &prop)
{
    return TablePath(ByInfo(prop));
}
bool IsFieldNameProp(const TPropInfo &prop)
{
    return FieldName(ByInfo(prop));
}
bool IsFieldNamesProp(const TPropInfo &prop)
{
    return FieldNames(ByInfo(prop));
}
bool IsProcNameProp(const TPropInfo &prop)
{
    return ProcName(ByInfo(prop));
}
bool IsPasswordProp(const TPropInfo &prop)
{
    return Password(ByInfo(prop));
}
bool IsPassword2Prop(const TPropInfo &prop)
{
    return Password2(ByInfo(prop));
}
bool IsDirNameProp(const TPropInfo &prop)
{
    return DirName(ByInfo(prop));
}
bool IsFileNameProp(const TPropInfo &prop)
{
    return FileName(ByInfo(prop));
}
bool IsPrinterNameProp(const TPropInfo &prop)
{
    return ByInfo(prop).TypeIs("TPrinterName");
}
bool IsComPortNameProp(const TPropInfo &prop)
{
    return ByInfo(prop).TypeIs("TComPortName");
}
bool IsLCIDProp(const TPropInfo &prop)
{
    return ByInfo(prop).TypeIs("TLCID");
}
bool IsScriptLangProp(const TPropInfo &prop)
{
    return ByInfo(prop).TypeIs("TScriptLang");
}

bool IsTablePathProp(const QString &n, const QString &t)
{
    return TablePath(ByName(n, t));
}
bool IsFieldNameProp(const QString &n, const QString &t)
{
    return FieldName(ByName(n, t));
}
bool IsFieldNamesProp(const QString &n, const QString &t)
{
    return FieldNames(ByName(n, t));
}
bool IsProcNameProp(const QString &n, const QString &t)
{
    return ProcName(ByName(n, t));
}
bool IsPasswordProp(const QString &n, const QString &t)
{
    return Password(ByName(n, t));
}
bool IsPassword2Prop(const QString &n, const QString &t)
{
    return Password2(ByName(n, t));
}
bool IsDirNameProp(const QString &n, const QString &t)
{
    return DirName(ByName(n, t));
}
bool IsFileNameProp(const QString &n, const QString &t)
{
    return FileName(ByName(n, t));
}
bool IsPrinterNameProp(const QString &n, const QString &t)
{
    return ByName(n, t).TypeIs("TPrinterName");
}
bool IsComPortNameProp(const QString &n, const QString &t)
{
    return ByName(n, t).TypeIs("TComPortName");
}
bool IsLCIDProp(const QString &n, const QString &t)
{
    return ByName(n, t).TypeIs("TLCID");
}
bool IsScriptLangProp(const QString &n, const QString &t)
{
    return ByName(n, t).TypeIs("TScriptLang");
}
