#pragma once
// Shared enumerations, sets and property alias types of the model, the settings objects, the
// views and the main window, registered with the component layer's type info. Value names are
// stored in bus and configuration files, so the names and their order never change: a stored
// name that is not a value of its type fails to read.

#include "platform/classes/type_info.h"

#include <QString>
#include <QStringList>

#include <vector>

/// Names of an enumeration type declared with LV_SHARED_ENUM.
template <class E>
struct TSharedEnumTraits;

/// Declares an enumeration with its type info for published properties.
#define LV_SHARED_ENUM(Name, ...)                                                                  \
    enum Name : int { __VA_ARGS__ };                                                               \
    LV_DECLARE_ENUM(Name);                                                                         \
    template <>                                                                                    \
    struct TSharedEnumTraits<Name> {                                                               \
        static constexpr const char *TypeName = #Name;                                             \
        static constexpr const char *ValueList = #__VA_ARGS__;                                     \
    }

LV_SHARED_ENUM(TExchangeStyle, exsForm, exsFolder);
LV_SHARED_ENUM(TZoomItems, azStretch, azShrink);
LV_SHARED_ENUM(TFormPosition, fpNormal, fpMinimized, fpMaximized, fpFullScreen);
LV_SHARED_ENUM(TDataContext, dcDefault, dcBrowse, dcEdit, dcInsert, dcInactive);
LV_SHARED_ENUM(TDataDeleteMode, ddmDefault, ddmUnlink);
LV_SHARED_ENUM(TWorkFlowEvent, wfeForward, wfeOpen, wfeEdit, wfeInsert, wfeDelete, wfeMultiEdit,
               wfeMultiIns, wfeMultiDel);
LV_SHARED_ENUM(TBlobMediaType, bmtUnknown, bmtRichText, bmtOle, bmtMMedia, bmtObject, bmtBinary,
               bmtZQMObject);
LV_SHARED_ENUM(TMainMenuItem, mmiFile, mmiEdit, mmiView, mmiData, mmiTools, mmiProps, mmiHelp,
               mmiDebug);
LV_SHARED_ENUM(TErrorAction, eraRaise, eraAbort, eraIgnore, eraReload, eraRestart, eraReconcile,
               eraShutdown);
LV_SHARED_ENUM(TMasterPage, mpgDataTree, mpgMasterGrid, mpgMasterRoster, mpgMasterForm, mpgCalendar,
               mpgDetailizer, mpgFlatFilter, mpgSecDetGrid, mpgBriefcase, mpgMarkList, mpgVCIView);
LV_SHARED_ENUM(TDetailPage, dpgDetailGrid, dpgDetailRoster, dpgDetailForm);
LV_SHARED_ENUM(TRefreshTrigger, rtByTimer, rtAfterEdit, rtAfterInsert, rtAfterDelete, rtOnApplyEdit,
               rtOnApplyInsert, rtOnFinishEdit, rtOnFinishInsert, rtAfterPushData, rtOnEnter);
LV_SHARED_ENUM(TSelectorBlock, slbSingle, slbMultiple);
LV_SHARED_ENUM(TOrientation, orVertical, orHorizontal);
LV_SHARED_ENUM(TSplitPanels, spBoth, spFirst, spSecond);
LV_SHARED_ENUM(TTraversal, trFromCursor, trEntireScope);
LV_SHARED_ENUM(TDirection, dirForward, dirBackward);
LV_SHARED_ENUM(TReportDataModel, rdmDefault, rdmForm, rdmOne2Many, rdmTable);
LV_SHARED_ENUM(TDefaultParam, prmNone, prmNow, prmDate, prmTime, prmTomorrow, prmDomain,
               prmComputer, prmUser, prmGUID, prmGUID1, prmRandom);
LV_SHARED_ENUM(TDragTaskMethod, dtmMove, dtmCopy, dtmMoveDlg, dtmCopyDlg, dtmSkipDet, dtmSkipList,
               dtmInverseEdit, dtmUDF);
LV_SHARED_ENUM(TNumeration, numNone, numSimple, numFull);
LV_SHARED_ENUM(TStrCharCase, ccNormal, ccUpperCase, ccLowerCase, ccFirstUpper, ccEachFirstUpper);
LV_SHARED_ENUM(TSpaceRule, sptTrimLeft, sptTrimRight, sptShrink, sptInsert);
LV_SHARED_ENUM(TEditDlgButton, edbUndo, edbTest, edbSetPatt, edbClearPatt, edbPatBook,
               edbFieldFilter, edbCalculator);
LV_SHARED_ENUM(TEditDlgPanel, edpToolBar, edpBottomBar, edpStatus);
LV_SHARED_ENUM(TDesignOption, dopOpenHere, dopCreateHere, dopNoActivate);
LV_SHARED_ENUM(TGlyphPlace, gpNone, gpLeft, gpRight);
LV_SHARED_ENUM(TStdIconID, siiNone, siiApplication, siiQuestion, siiWarning, siiError,
               siiInformation);
LV_SHARED_ENUM(TRefreshRuleMode, rrmDefault, rrmBrute);
LV_SHARED_ENUM(TArchiveMode, amAppend, amUpdate);
LV_SHARED_ENUM(TDataCardAction, dcaPreviewTest, dcaReadyMadeTest, dcaPrint);

LV_DECLARE_SET(TAutoZoom, TZoomItems);
LV_DECLARE_SET(TWorkFlowEvents, TWorkFlowEvent);
LV_DECLARE_SET(TMainMenuItems, TMainMenuItem);
LV_DECLARE_SET(TMasterPages, TMasterPage);
LV_DECLARE_SET(TDetailPages, TDetailPage);
LV_DECLARE_SET(TRefreshTriggers, TRefreshTrigger);
LV_DECLARE_SET(TSpaceTyping, TSpaceRule);
LV_DECLARE_SET(TEditDlgButtons, TEditDlgButton);
LV_DECLARE_SET(TEditDlgPanels, TEditDlgPanel);
LV_DECLARE_SET(TDesignOptions, TDesignOption);
LV_DECLARE_SET(TDataCardActions, TDataCardAction);

/// Registers every shared enumeration, set and property alias type with the component layer,
/// so that streams and editors find them by name. Called on first use of the functions below;
/// the program also calls it at start. Safe to call again.
void RegisterKestromTypes();

/// One shared set type: its name and the name of its enumeration.
struct TSharedSetType {
    QString Name;
    QString EnumName;
};

/// Every shared enumeration type, in declaration order.
const std::vector<const TTypeInfo *> &SharedEnumTypes();
/// Every shared set type.
const std::vector<TSharedSetType> &SharedSetTypes();
/// Every property alias type (TLCID of Integer; TTablePath ... TScriptLang of String).
const std::vector<const TTypeInfo *> &PropertyAliasTypes();
/// The alias type of that name (one of PropertyAliasTypes, or "TFileName"), or null.
const TTypeInfo *PropertyAliasType(const QString &name);

/// The name of a value of a shared enumeration ("" outside the type).
template <class E>
QString EnumValueName(E value)
{
    const QStringList &names = TTypeInfoOf<E>::Get()->EnumNames;
    const int ordinal = static_cast<int>(value);
    return ordinal >= 0 && ordinal < names.size() ? names[ordinal] : QString();
}

/// Reads a value name (without regard to case, as the stream reader does); false when the name
/// is not a value of the type.
template <class E>
bool TryEnumValue(const QString &name, E &value)
{
    const int ordinal = TTypeInfoOf<E>::Get()->EnumValue(name);
    if (ordinal < 0) return false;
    value = static_cast<E>(ordinal);
    return true;
}

/// The member names of a set, in ordinal order.
template <class E>
QStringList SetMemberNames(TSet<E> set)
{
    const QStringList &names = TTypeInfoOf<E>::Get()->EnumNames;
    QStringList members;
    for (int i = 0; i < names.size(); ++i) {
        if (set.Contains(static_cast<E>(i))) members << names[i];
    }
    return members;
}

// ---- Property editor predicates ------------------------------------------------------------
// Each tells, for a published property, which editor applies. A test by type compares the
// identity of the property's type (an alias type is not its base); a test by name ignores case.
// The name-and-type-name forms serve callers that hold no type info.

bool IsTablePathProp(const TPropInfo &prop);
bool IsFieldNameProp(const TPropInfo &prop);
bool IsFieldNamesProp(const TPropInfo &prop);
bool IsProcNameProp(const TPropInfo &prop);
bool IsPasswordProp(const TPropInfo &prop);
bool IsPassword2Prop(const TPropInfo &prop);
bool IsDirNameProp(const TPropInfo &prop);
bool IsFileNameProp(const TPropInfo &prop);
bool IsPrinterNameProp(const TPropInfo &prop);
bool IsComPortNameProp(const TPropInfo &prop);
bool IsLCIDProp(const TPropInfo &prop);
bool IsScriptLangProp(const TPropInfo &prop);

bool IsTablePathProp(const QString &propName, const QString &typeName);
bool IsFieldNameProp(const QString &propName, const QString &typeName);
bool IsFieldNamesProp(const QString &propName, const QString &typeName);
bool IsProcNameProp(const QString &propName, const QString &typeName);
bool IsPasswordProp(const QString &propName, const QString &typeName);
bool IsPassword2Prop(const QString &propName, const QString &typeName);
bool IsDirNameProp(const QString &propName, const QString &typeName);
bool IsFileNameProp(const QString &propName, const QString &typeName);
bool IsPrinterNameProp(const QString &propName, const QString &typeName);
bool IsComPortNameProp(const QString &propName, const QString &typeName);
bool IsLCIDProp(const QString &propName, const QString &typeName);
bool IsScriptLangProp(const QString &propName, const QString &typeName);
