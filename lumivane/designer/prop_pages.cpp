/*
 * Turns short text tables of property names into rows of a property form and shows that form,
 * mostly as a modal dialog. PageRows parses a table, AddPage feeds the parsed rows to a form, and
 * functions that must drop or adjust single rows loop over PageRows themselves. Settings that are
 * plain structs are first copied into a small adapter component with published properties and
 * copied back after OK. Dialogs shown here are freed by a scope guard, while the functions that
 * return a dialog unshown hand it to the caller.
 */
#include "lumivane/foundation/mail_settings.h"
#include "lumivane/designer/prop_pages.h"

#include "lumivane/controls/kbd_menu.h"
#include "lumivane/controls/shell_services.h"
#include "lumivane/controls/number_edits.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/view_adapter.h"
#include "lumivane/foundation_gui/component_helpers_gui.h"
#include "lumivane/model/bus/date_filter_info.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/settings.h"
#include "platform/db/dataset.h"
#include "platform/rtl/format.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QRegularExpression>

namespace {

// The ShowModal result that counts as OK; any other result is treated as a cancel.
constexpr int kModalOk = 1;
constexpr int kLexPanels = 290;
constexpr int kLexMyEMail = 29;
// Upper limit given to the integer editors on the search page; the lower limit is 0.
constexpr int kMaxSearchDelay = 3000;
constexpr int kLexAssociations = 332;
// Added to the hint memo's height in EditAssociations.
constexpr int kHintTaller = 25;

// The pages: names in row order; "*" required, "(ro)" read-only, "(m)" the row's option,
// "[a,b]" the row's extra text (element numbers of a set row).
const QHash<QString, QString> &PageTables()
{
    // Built once, on the first call, and shared from then on. Adjacent literals are joined into
    // one string, so a fragment that ends in the middle of a list must keep its trailing ", " or
    // the names on either side of the break merge into one unknown name.
    static const QHash<QString, QString> tables{
        {QStringLiteral("NodeLook"),
         QStringLiteral("Caption*, Glyph16, GlyphOpen, GlyphLeaf, Glyph32, FontColor, "
                        "BackgroundColor, PaintAllRow, UseNodeColor, HeadBarShow, "
                        "ExpandInNewWindow, TreeFetch")},
        {QStringLiteral("Task"),
         QStringLiteral("Title*, ActiveTitle, Hint, Glyph16, Glyph20, RunQuery, SkipCancel, "
                        "WaitForProgram, Directory, Parameters, ParamField, ParamCatRule, "
                        "FileField, Interactive, AutoPrint, Macros, ScriptFieldName*, Action, "
                        "Interval, Infinite, Countdown, ShowProgress, UserBreak")},
        {QStringLiteral("FieldExt"),
         QStringLiteral("Abridgments, DisplayLabel*, FieldName*(ro), DataField*, DatumField, "
                        "DateField1*, DateField2*, RateField*, UnitName*, ScaleMin*(ro), "
                        "ScaleMax*(ro), BaseColor, NegColor, RateColor, Scale*, Width, Height, "
                        "FieldNames*(ro), Delimiter, BarType*, BarModule, BarRatio, LineSize, "
                        "CheckMethod, Color, LineColor, LeftGap, RightGap, TopGap, BottomGap, "
                        "ShowText, Font, TextPos, DisplayFormat, DataNode*(ro)")},
        {QStringLiteral("Regression"), QStringLiteral("XField*, XLn, YField*, YLn")},
        {QStringLiteral("DateFilter"), QStringLiteral("Title*, FieldName*, FilterName*")},
        {QStringLiteral("SearchSettings"),
         QStringLiteral("Automation, SearchDelay(m), SearchFields, SSAction, SFAction, Effects")},
        {QStringLiteral("MailAgent"), QStringLiteral("Style, FileType, ToAddress*, Subject, Body")},
        {QStringLiteral("WorkFlow"), QStringLiteral("Acknowledges, ReturnAddress")},
        {QStringLiteral("SpyTask"),
         QStringLiteral("PortName, Automation, SSAction, SFAction, TraceData, TargetNode, "
                        "TargetField")},
        {QStringLiteral("Transfer"),
         QStringLiteral("SourceURL*(ro), TargetURL*(ro), Mode, DelInputRec, KeyFields")},
        {QStringLiteral("UpdaterImporter"),
         QStringLiteral("Mode*, IncSubdirs, SourceFile*(ro), EtalonPath*(ro), TargetPath*(ro)")},
        {QStringLiteral("NewTable"),
         QStringLiteral("DatabaseName*(ro), NewTableName*, PatternTable(ro)")},
        {QStringLiteral("NewTableFolder"), QStringLiteral("CreateFolder, FolderLevel")},
        {QStringLiteral("PasswordCache"), QStringLiteral("CacheDuty, RuleTime, RuleScope")},
        {QStringLiteral("IdleLimits"), QStringLiteral("LockLatency, ExitLatency, UnlockPassword")},
        {QStringLiteral("ViewLayout"),
         QStringLiteral("HeadBar, FolderBar, ToolBar[0,1,2,4,5], DataBar, PageBar1, PageBar2, "
                        "MasterPages[0,1,2,3,4,5,6,7,8,9], DetailPages, PanelReverse")},
        {QStringLiteral("FieldEditor"),
         QStringLiteral("Kind, AutoComplete, Constrained, ManualInput, MaxLength, CharCase, "
                        "SpaceTyping, PrefixOnEdit, Prefix, SuffixOnEdit, Suffix, DefaultFixed, "
                        "DefaultValue, DefaultParam, LookupNode(ro), LookupFieldLabel, Strings")},
        {QStringLiteral("FrameBar"),
         QStringLiteral("ShowFocusRect, Color, Font, UseColorScheme, ActiveColor, "
                        "ActiveFontColor")},
        {QStringLiteral("PersonalMail"),
         QStringLiteral("Address, CivilName, SMTPPort(m), SMTPHost, UserName, Password")},
        {QStringLiteral("CalendarLook"),
         QStringLiteral("WeekNumbers, TitleFont, WeekFont, Font, TrailFont, FixedColor, Color")},
        {QStringLiteral("KeyboardLayouts"),
         QStringLiteral("InitKBDL, AutoKBDL, UseTableKBDL, UseFieldKBDL")},
        {QStringLiteral("Associations"), QStringLiteral("AssnList, Hint")},
        {QStringLiteral("DataCard"),
         QStringLiteral("FlatApp, ThinApp, AppTemplate(ro), AppDirName, ProfileFat, ProfileThin, "
                        "OutputDir*(ro), Actions, PrinterName, UserFieldName, PwdFieldName, "
                        "UserName*, Password*")},
        {QStringLiteral("EditDialog"), QStringLiteral("Panels[0,2], Buttons")},
        {QStringLiteral("ViewLook"),
         QStringLiteral("FixedColor, TitleFont, SingleClickOpen, AutoCollapse")},
        {QStringLiteral("ViewColors"),
         QStringLiteral("ColColor, ColFont, TreeColor, NodeColor, NodeRowColor, PaintAllRow, "
                        "UseNodeColor, JointColor, UseJointColor, JointFont, UseJointFont")},
        {QStringLiteral("ViewShow"),
         QStringLiteral("ShowToolTip, ShowPicture, ShowTreeLines, ShowTreeButtons, PathSep, "
                        "Numeration, NumSep, Zebra, ZebraColor, CellHighlight, CellFrameColor, "
                        "SelectorBlock, LinesVert, LinesHorz, ColCount, Transparent, Stretch, "
                        "Center, ROP, Style, Color1, Color2, FormLayout, BoldSelect, WordWrap, "
                        "FitPage")},
    };
    return tables;
}

// The keyboard settings as published properties.
class TKBDPropAdapter : public TComponent {
    LV_CLASS(TKBDPropAdapter)
public:
    explicit TKBDPropAdapter(TComponent *owner) : TComponent(owner) {}
    // These names must stay equal to the strings in the "KeyboardLayouts" table and in the
    // published list below, because rows are found by name and a mismatch drops the row without an
    // error.
    bool InitKBDL = false, AutoKBDL = false, UseTableKBDL = false, UseFieldKBDL = false;
};

// The mail settings as published properties.
class TMailPropAdapter : public TComponent {
    LV_CLASS(TMailPropAdapter)
public:
    explicit TMailPropAdapter(TComponent *owner) : TComponent(owner) {}
    QString Address, CivilName, SMTPHost, UserName, Password;
    int SMTPPort = 0;
};

// The file-type settings as published properties: the types that open with the program and the
// hint shown beside them.
class TAssnPropAdapter : public TComponent {
    LV_CLASS(TAssnPropAdapter)
public:
    explicit TAssnPropAdapter(TComponent *owner) : TComponent(owner) {}
    TAssnList AssnList;
    // Gives out the adapter's own list; the adapter keeps ownership, so the pointer is valid only
    // as long as the adapter is.
    TStrings *Hint() const { return m_hint.get(); }
    // Copies the text instead of keeping the pointer, so the caller still owns `value`, which must
    // not be null.
    void SetHint(TStrings *value) { m_hint->Assign(*value); }

private:
    std::unique_ptr<TStringList> m_hint = std::make_unique<TStringList>();
};

// Frees the dialog when the scope ends, by return or by exception. A return expression is
// evaluated before the destructor runs, so results may still be read from the dialog or its
// adapter in the return statement. Do not copy the guard: each copy would free the same dialog.
struct TFreeDialog {
    TPropDialog *Dialog;
    ~TFreeDialog() { FreeFormSafely(Dialog); }
};

/// Shows one page of the object's rows modally; a read-only dialog has no commit. True on OK.
bool EditPage(const QString &caption, TObject *object, const QString &page, bool readOnly)
{
    // There is no owner here, so the guard on the next line is what ends the dialog's life.
    TPropDialog *dialog = CreatePropertyDialog(caption, object, nullptr);
    TFreeDialog free{dialog};
    if (readOnly) {
        dialog->PropForm()->SetReadOnly(true);
        dialog->HideCommit();
    }
    AddPage(dialog->PropForm(), page);
    return dialog->ShowModal() == kModalOk;
}

} // namespace

LV_PUBLISHED(TRegr1Adapter, TComponent)
{
    // As() gives the property a type name of its own in place of plain QString, as the mail
    // address and password properties also do below.
    c.Prop("XField", &Self::XField, &Self::SetXField).As("TNFieldName");
    c.Prop("YField", &Self::YField, &Self::SetYField).As("TNFieldName");
    c.Prop("XLn", &Self::XLn, &Self::SetXLn);
    c.Prop("YLn", &Self::YLn, &Self::SetYLn);
    // Published, but not named in the "Regression" table, so that page makes no row for it.
    c.Prop("DataSet", &Self::DataSet, &Self::SetDataSet);
}

LV_PUBLISHED(TKBDPropAdapter, TComponent)
{
    c.Prop("InitKBDL", &Self::InitKBDL, &Self::InitKBDL);
    c.Prop("AutoKBDL", &Self::AutoKBDL, &Self::AutoKBDL);
    c.Prop("UseTableKBDL", &Self::UseTableKBDL, &Self::UseTableKBDL);
    c.Prop("UseFieldKBDL", &Self::UseFieldKBDL, &Self::UseFieldKBDL);
}

// The file types' type information lives with the one page that edits them.
LV_DECLARE_ENUM(TFileExtItems);
LV_DECLARE_SET(TAssnList, TFileExtItems);
// The list box in EditAssociations carries these values as item data, and they also index the
// associator's state list, so the order here has to agree with the order of that list.
LV_DEFINE_ENUM(TFileExtItems, ext_zqm, ext_db, ext_dbf, ext_xml, ext_cds, ext_sql, ext_mdb);
LV_DEFINE_SET(TAssnList, TFileExtItems);

LV_PUBLISHED(TAssnPropAdapter, TComponent)
{
    c.Prop("AssnList", &Self::AssnList, &Self::AssnList);
    c.Prop("Hint", &Self::Hint, &Self::SetHint);
}

LV_PUBLISHED(TMailPropAdapter, TComponent)
{
    c.Prop("Address", &Self::Address, &Self::Address).As("TEMailAddress");
    c.Prop("CivilName", &Self::CivilName, &Self::CivilName);
    c.Prop("SMTPPort", &Self::SMTPPort, &Self::SMTPPort);
    c.Prop("SMTPHost", &Self::SMTPHost, &Self::SMTPHost);
    c.Prop("UserName", &Self::UserName, &Self::UserName);
    // Holds the enciphered form of the password, not the plain text; EditMailInfo converts in both
    // directions.
    c.Prop("Password", &Self::Password, &Self::Password).As("TPasswordStr");
}

// Reads one table into rows, keeping the table's order. An unknown page name looks up an empty
// string, which has no matches, so the result is an empty vector and not an error.
std::vector<TPageRow> PageRows(const QString &page)
{
    std::vector<TPageRow> rows;
    const QString table = PageTables().value(page);
    // Split at commas outside brackets.
    static const QRegularExpression item(QStringLiteral("([^,\\[]+(\\[[^\\]]*\\])?[^,]*)"));
    // An item is a run without comma or bracket, then an optional bracket group that may hold
    // commas, then whatever follows up to the next comma. "ToolBar[0,1,2,4,5], DataBar" therefore
    // gives two items, not six. The blank after a comma belongs to the next match and is trimmed
    // off.
    for (auto it = item.globalMatch(table); it.hasNext();) {
        QString text = it.next().captured(1).trimmed();
        if (text.isEmpty()) continue;
        TPageRow row;
        const int open = text.indexOf(QLatin1Char('['));
        // For "ToolBar[0,1,2,4,5]" the brackets are at 7 and 17: mid(8, 9) yields "0,1,2,4,5",
        // then remove(7, 11) leaves "ToolBar". The extra has to be copied out before the brackets
        // are cut, and the cut has to come before the name is taken.
        if (open >= 0) {
            row.Extra = text.mid(open + 1, text.indexOf(QLatin1Char(']')) - open - 1);
            text.remove(open, text.indexOf(QLatin1Char(']')) - open + 1);
        }
        // The marks are tested before they are stripped. "SourceURL*(ro)" sets ReadOnly and
        // Required and ends as the bare name "SourceURL", which is what the property lookup and
        // the callers' name comparisons need.
        row.ReadOnly = text.contains(QLatin1String("(ro)"));
        row.Option = text.contains(QLatin1String("(m)"));
        text.remove(QLatin1String("(ro)")).remove(QLatin1String("(m)"));
        row.Required = text.contains(QLatin1Char('*'));
        row.Name = text.remove(QLatin1Char('*')).trimmed();
        rows.push_back(row);
    }
    return rows;
}

// An entry in `extras` wins even when its text is empty, which is how callers lift a limit written
// in the table: an empty entry for "ToolBar" replaces "0,1,2,4,5". A row without an entry keeps
// the table's extra.
void AddPage(TPropForm *form, const QString &page, const QHash<QString, QString> &extras)
{
    // Layout passes nest: callers that add rows of their own open an outer pass around this one.
    form->BeginLayout();
    for (const TPageRow &row : PageRows(page))
        form->AddProperty(row.Name, row.Required, {}, extras.value(row.Name, row.Extra),
                          row.Option ? 1 : 0, row.ReadOnly);
    form->EndLayout();
}

// Fills a form the caller already has, and neither shows nor frees it. The order of the calls is
// the order of the rows on screen, with the colour and font rows placed between the two fixed
// blocks "ViewLook" and "ViewColors".
void ViewSettingsPage(TPropForm *form, bool *applyToAll, const QString *options,
                      const QString &names)
{
    // "-cf" sets both flags and "-f" only the second. Any other text, including an empty one,
    // leaves the colour and font rows in.
    const bool noColor = names == QLatin1String("-cf");
    const bool noFont = noColor || names == QLatin1String("-f");
    form->BeginLayout();
    AddPage(form, QStringLiteral("ViewLook"));
    if (!noColor) form->AddProperty(QStringLiteral("Color"));
    if (!noFont) form->AddProperty(QStringLiteral("Font"));
    AddPage(form, QStringLiteral("ViewColors"));
    // A null pointer means no options row at all, whereas a given text limits the row's elements.
    if (options) form->AddProperty(QStringLiteral("Options"), false, {}, *options);
    AddPage(form, QStringLiteral("ViewShow"));
    // The test on noFont keeps the switches "-cf" and "-f" from being taken for property names.
    // Otherwise "A, B;C" adds the rows A, B and C after the fixed ones; a "\r\n" pair leaves an
    // empty part between its two characters, which is skipped.
    if (!names.isEmpty() && !noFont) {
        static const QRegularExpression separators(QStringLiteral("[\\r\\n,;]"));
        for (const QString &name : names.split(separators, Qt::SkipEmptyParts))
            if (!name.trimmed().isEmpty()) form->AddProperty(name.trimmed());
    }
    // The box reports through this pointer after the function has returned, so the caller's
    // variable must outlive the form.
    if (applyToAll) form->AddApplyToAllBox(applyToAll);
    form->EndLayout();
}

// Does the same as EditPage but has an extra row to add, so it opens its own layout pass to bring
// the table's rows and FoliageView into one.
bool EditNodeLook(const QString &caption, TComponent *adapter, bool foliage, bool readOnly)
{
    TPropDialog *dialog = CreatePropertyDialog(caption, adapter, nullptr);
    TFreeDialog free{dialog};
    TPropForm *form = dialog->PropForm();
    form->SetReadOnly(readOnly);
    if (readOnly) dialog->HideCommit();
    form->BeginLayout();
    AddPage(form, QStringLiteral("NodeLook"));
    if (foliage) form->AddProperty(QStringLiteral("FoliageView"), false, {}, {}, 0, false);
    form->EndLayout();
    return dialog->ShowModal() == kModalOk;
}

// On success the dialog passes to the caller, or to `owner` when one is given. A scope guard would
// free it on the normal return too, so only the failure path frees it, and the exception is then
// passed on.
TPropDialog *CreateFieldExtDialog(const QString &caption, TObject *object, TComponent *owner)
{
    TPropDialog *dialog = CreatePropertyDialog(caption, object, owner);
    try {
        AddPage(dialog->PropForm(), QStringLiteral("FieldExt"));
    } catch (...) {
        FreeFormSafely(dialog);
        throw;
    }
    return dialog;
}

bool EditFieldExt(const QString &caption, TObject *object, bool readOnly)
{
    // Created without an owner, so this function has to free the dialog itself.
    TPropDialog *dialog = CreateFieldExtDialog(caption, object, nullptr);
    TFreeDialog free{dialog};
    if (readOnly) {
        dialog->PropForm()->SetReadOnly(true);
        dialog->HideCommit();
    }
    return dialog->ShowModal() == kModalOk;
}

bool EditViewLayout(TViewAdapter *adapter, bool fullToolBar)
{
    TPropDialog *dialog = CreatePropertyDialog(LexiconText(kLexPanels), adapter, nullptr);
    TFreeDialog free{dialog};
    dialog->HideCommit();
    dialog->PropForm()->Instant = true;
    QHash<QString, QString> extras;
    // The table offers tool bar elements 0, 1, 2, 4 and 5. The empty entry removes that limit, so
    // element 3 is offered as well.
    if (fullToolBar) extras.insert(QStringLiteral("ToolBar"), QString());
    AddPage(dialog->PropForm(), QStringLiteral("ViewLayout"), extras);
    return dialog->ShowModal() == kModalOk;
}

// Loops over the rows itself because AddPage can replace a row's extra but cannot leave a row out.
// The AddProperty arguments repeat those in AddPage and must be kept in step with it.
bool EditFieldEditorSettings(const QString &caption, TPersistent *editor, bool textField,
                             bool readOnly)
{
    TPropDialog *dialog = CreatePropertyDialog(caption, editor, nullptr);
    TFreeDialog free{dialog};
    TPropForm *form = dialog->PropForm();
    form->ChoiceMode = 2;
    form->SetReadOnly(readOnly);
    if (readOnly) dialog->HideCommit();
    form->BeginLayout();
    for (const TPageRow &row : PageRows(QStringLiteral("FieldEditor"))) {
        // Letter case and blanks are rules of typed text.
        if (!textField &&
            (row.Name == QLatin1String("CharCase") || row.Name == QLatin1String("SpaceTyping")))
            continue;
        form->AddProperty(row.Name, row.Required, {}, row.Extra, row.Option ? 1 : 0, row.ReadOnly);
    }
    form->EndLayout();
    return dialog->ShowModal() == kModalOk;
}

bool EditFrameBar(const QString &caption, TPersistent *settings, bool withApplyToAll)
{
    // Declared before the dialog's guard so that it outlives the dialog, which holds its address.
    // Without the box it stays false, and so does the result.
    bool applyToAll = false;
    TPropDialog *dialog = CreatePropertyDialog(caption, settings, nullptr);
    TFreeDialog free{dialog};
    dialog->HideCommit();
    TPropForm *form = dialog->PropForm();
    form->Instant = true;
    form->BeginLayout();
    AddPage(form, QStringLiteral("FrameBar"));
    if (withApplyToAll) form->AddApplyToAllBox(&applyToAll);
    form->EndLayout();
    dialog->ShowModal();
    // The box's state counts however the dialog closes: the changes are already made.
    return applyToAll;
}

bool EditSearchSettings(const QString &caption, TLocatorSetup *settings, bool withFields,
                        bool &applyToAll)
{
    TPropDialog *dialog = CreatePropertyDialog(caption, settings, nullptr);
    TFreeDialog free{dialog};
    TPropForm *form = dialog->PropForm();
    form->BeginLayout();
    for (const TPageRow &row : PageRows(QStringLiteral("SearchSettings"))) {
        // Leaves the field list out when the caller has no fields to offer; the other rows keep
        // their order.
        if (!withFields && row.Name == QLatin1String("SearchFields")) continue;
        TPropDef *made = form->AddProperty(row.Name, row.Required, {}, row.Extra,
                                           row.Option ? 1 : 0, row.ReadOnly);
        // AddProperty can give null when the object lacks the property, and the cast gives null
        // for any other kind of editor, so both cases are passed over. The range goes by the type
        // of the editor, not by name: an integer property added to this page would also be held to
        // 0 to 3000.
        if (auto *delay = made ? dynamic_cast<TIntEdit *>(made->Control()) : nullptr)
            delay->SetRange(0, kMaxSearchDelay);
    }
    // Cleared before its address goes to the box, so the result does not depend on what the
    // caller's variable held.
    applyToAll = false;
    form->AddApplyToAllBox(&applyToAll);
    form->EndLayout();
    return dialog->ShowModal() == kModalOk;
}

// The adapter stays the caller's, who reads the chosen fields back from it after a true result.
bool EditRegression(const QString &caption, TRegr1Adapter *adapter, bool readOnly)
{
    return EditPage(caption, adapter, QStringLiteral("Regression"), readOnly);
}

bool EditDateFilter(const QString &caption, TDTFilterInfo *info, bool readOnly)
{
    return EditPage(caption, info, QStringLiteral("DateFilter"), readOnly);
}

bool EditFilterFolderInfo(const QString &caption, TDTFilterInfo *info)
{
    // A new folder's filter has to be filled in, so the read-only form is never used here.
    return EditDateFilter(caption, info, false);
}

bool EditKeyboardSettings(const QString &caption, TKBDAdapter &settings)
{
    // Created without an object because the adapter needs the dialog as its owner first; the form
    // gets its object further down.
    TPropDialog *dialog = CreatePropertyDialog(caption, nullptr, nullptr);
    TFreeDialog free{dialog};
    dialog->EnableKeyPreview();
    // Owned by the dialog and freed with it, so its values must be copied out before this function
    // returns.
    auto *adapter = new TKBDPropAdapter(dialog);
    adapter->InitKBDL = settings.InitKBDL;
    adapter->AutoKBDL = settings.AutoKBDL;
    adapter->UseTableKBDL = settings.UseTableKBDL;
    adapter->UseFieldKBDL = settings.UseFieldKBDL;
    // Has to be set before rows are added, since AddProperty looks each name up on this object.
    dialog->PropForm()->Instance = adapter;
    TPropForm *form = dialog->PropForm();
    form->BeginLayout();
    // When the field option is not offered its row is left out, but the value still travels
    // through the adapter and is written back unchanged.
    for (const TPageRow &row : PageRows(QStringLiteral("KeyboardLayouts")))
        if (row.Name != QLatin1String("UseFieldKBDL") || settings.OfferFieldKBDL)
            form->AddProperty(row.Name);
    form->EndLayout();
    // Leaving here keeps `settings` exactly as it came in; nothing is written to it before this
    // point.
    if (dialog->ShowModal() != kModalOk) return false;
    settings.InitKBDL = adapter->InitKBDL;
    settings.AutoKBDL = adapter->AutoKBDL;
    settings.UseTableKBDL = adapter->UseTableKBDL;
    settings.UseFieldKBDL = adapter->UseFieldKBDL;
    return true;
}

// Works like EditKeyboardSettings: the adapter is owned by the dialog, becomes the form's object
// before the page is added, and is copied back only after OK.
bool EditMailInfo(TMailSettings &settings)
{
    TPropDialog *dialog = CreatePropertyDialog(LexiconText(kLexMyEMail), nullptr, nullptr);
    TFreeDialog free{dialog};
    dialog->EnableKeyPreview();
    auto *adapter = new TMailPropAdapter(dialog);
    adapter->Address = settings.Address;
    // Some names differ between the two sides: CivilName stands for SenderName, SMTPPort for Port
    // and SMTPHost for Host. The copy back below must use the same pairs.
    adapter->CivilName = settings.SenderName;
    adapter->SMTPPort = settings.Port;
    adapter->SMTPHost = settings.Host;
    adapter->UserName = settings.UserName;
    // The password row keeps a password's stored (enciphered) form; the settings hold it plain.
    adapter->Password =
        settings.Password.isEmpty() ? QString() : EncipherPassword(settings.Password, true);
    dialog->PropForm()->Instance = adapter;
    AddPage(dialog->PropForm(), QStringLiteral("PersonalMail"));
    if (dialog->ShowModal() != kModalOk) return false;
    settings.Address = adapter->Address;
    settings.SenderName = adapter->CivilName;
    settings.Port = adapter->SMTPPort;
    settings.Host = adapter->SMTPHost;
    settings.UserName = adapter->UserName;
    // Reverses the enciphering done above, with the same second argument. An empty password skips
    // the cipher both ways, so it comes back empty.
    settings.Password =
        adapter->Password.isEmpty() ? QString() : DecipherPassword(adapter->Password, true);
    return true;
}

bool EditAssociations(QWidget *mainWindow)
{
    // One associator serves the whole call: it supplies the current set and the state texts, and
    // takes the new choice after OK. The hint text comes through an optional hook and is empty
    // when no hook is installed.
    TAssociator associator;
    // The hint is the configuration's text with the program's name in it.
    const QString hint =
        ConfigMemoHook
            ? ConfigMemoHook(QStringLiteral("Hint"), QStringLiteral("Resources,") + UILanguage() +
                                                         QStringLiteral(",TAssociator"))
            : QString();
    TPropDialog *dialog = CreatePropertyDialog(LexiconText(kLexAssociations), nullptr, nullptr);
    TFreeDialog free{dialog};
    auto *adapter = new TAssnPropAdapter(dialog);
    // Start from the current registration, so that OK without a change hands back the same set.
    adapter->AssnList = associator.AssnList();
    adapter->Hint()->SetText(Format(hint, {ProgramName()}));
    dialog->PropForm()->Instance = adapter;
    dialog->StretchLastEdit = true;
    TPropForm *form = dialog->PropForm();
    AddPage(form, QStringLiteral("Associations"));
    // The controls exist only after AddPage, so they are adjusted here, after the rows are made.
    // The page has two rows, told apart by the class of their control: the list is AssnList and
    // the memo is Hint.
    for (const auto &row : form->Rows()) {
        if (!row->Proxy()) continue;
        if (auto *list = qobject_cast<QListWidget *>(row->Control())) {
            // Each type tells which program opens it now (nothing when it is this one).
            TStringList *states = associator.GetStateList();
            for (int i = 0; i < list->count(); ++i) {
                QListWidgetItem *item = list->item(i);
                // The type comes from the item's data and not from its position, so the labels
                // stay right if the list shows the types in another order.
                const int type = item->data(Qt::UserRole).toInt();
                // Guards the index: with 7 states, type 6 gets the new label and type 7 would keep
                // the text it had.
                if (type < states->Count())
                    item->setText(QLatin1Char('.') + FileExtText(TFileExtItems(type)) +
                                  QLatin1Char(' ') + states->Strings(type));
            }
        } else if (auto *memo = qobject_cast<QPlainTextEdit *>(row->Control())) {
            // The hint reads as part of the dialog, not as an input.
            memo->setReadOnly(true);
            memo->setFrameShape(QFrame::NoFrame);
            memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            memo->setBackgroundRole(QPalette::Window);
            memo->viewport()->setAutoFillBackground(false);
            memo->setFocusPolicy(Qt::NoFocus);
            memo->resize(memo->width(), memo->height() + kHintTaller);
        }
    }
    // The memo has grown since the rows were placed, so they are arranged again before the dialog
    // is shown.
    form->Layout();
    RestoreCursor(); // the caller's hourglass covers the loading only
    const bool ok = dialog->ShowModal() == kModalOk;
    // Runs after a cancel too; a null window is allowed and simply skips the repaint.
    if (mainWindow) mainWindow->update();
    if (ok) {
        // The set must be handed over before Apply, which registers what the associator then
        // holds.
        associator.SetAssnList(adapter->AssnList);
        associator.Apply();
    }
    return ok;
}

// Mind the order of the last two parameters: the target's option comes before the source's, and as
// both are bool a swapped call still compiles. As in CreateFieldExtDialog, the caller receives the
// dialog, and it is freed here only when building the page throws.
TPropDialog *CreateTransferDialog(const QString &caption, TObject *object, TComponent *owner,
                                  bool targetOption, bool sourceOption)
{
    TPropDialog *dialog = CreatePropertyDialog(caption, object, owner);
    try {
        TPropForm *form = dialog->PropForm();
        form->Instant = true;
        // The caller's options: an end it gave keeps its row without a "..." button.
        const QHash<QString, bool> options{{QStringLiteral("SourceURL"), sourceOption},
                                           {QStringLiteral("TargetURL"), targetOption}};
        form->BeginLayout();
        // The two address rows take their option from the hash; the others are not in it and fall
        // back to the table. With sourceOption true and targetOption false, SourceURL is added
        // with 1 and TargetURL with 0.
        for (const TPageRow &row : PageRows(QStringLiteral("Transfer")))
            form->AddProperty(row.Name, row.Required, {}, row.Extra,
                              options.value(row.Name, row.Option) ? 1 : 0, row.ReadOnly);
        form->EndLayout();
    } catch (...) {
        FreeFormSafely(dialog);
        throw;
    }
    return dialog;
}

void DataCardPage(TPropForm *form, bool creation)
{
    // Rows that only the wizard making a new card asks for.
    static const QStringList creationRows{
        QStringLiteral("FlatApp"),       QStringLiteral("ThinApp"),
        QStringLiteral("AppTemplate"),   QStringLiteral("AppDirName"),
        QStringLiteral("ProfileFat"),    QStringLiteral("ProfileThin"),
        QStringLiteral("UserFieldName"), QStringLiteral("PwdFieldName")};
    form->BeginLayout();
    // The comparison uses bare names, so the list above must not carry marks such as "(ro)".
    // Without `creation`, 8 of the 13 rows drop out and OutputDir, Actions, PrinterName, UserName
    // and Password remain.
    for (const TPageRow &row : PageRows(QStringLiteral("DataCard")))
        if (creation || !creationRows.contains(row.Name))
            form->AddProperty(row.Name, row.Required, {}, row.Extra, row.Option ? 1 : 0,
                              row.ReadOnly);
    form->EndLayout();
}

bool EditEditDialogInfo(TPersistent *settings, bool allPanels, bool limitedButtons)
{
    TPropDialog *dialog = CreatePropertyDialog(QString(), settings, nullptr);
    TFreeDialog free{dialog};
    dialog->HideCommit();
    dialog->PropForm()->Instant = true;
    QHash<QString, QString> extras;
    // The table limits Panels to elements 0 and 2, and the empty entry lifts that limit. Buttons
    // works the other way round: the table sets no limit, and the entry adds "1,6".
    if (allPanels) extras.insert(QStringLiteral("Panels"), QString());
    if (limitedButtons) extras.insert(QStringLiteral("Buttons"), QStringLiteral("1,6"));
    AddPage(dialog->PropForm(), QStringLiteral("EditDialog"), extras);
    return dialog->ShowModal() == kModalOk;
}

// Borrows the style's change handler for the time the dialog is open and puts the old one back on
// every way out. An empty `apply` is allowed.
bool EditCalendarLook(TCalendarStyle *style, const std::function<void()> &apply)
{
    TPropDialog *dialog = CreatePropertyDialog(QString(), style, nullptr);
    TFreeDialog free{dialog};
    dialog->HideCommit();
    dialog->PropForm()->Instant = true;
    // The calendar follows each change while the dialog is open.
    const auto saved = style->OnChange;
    // Both functions are captured by value, so the handler does not depend on this function's
    // locals. The earlier handler runs first, so `apply` sees whatever it has done.
    style->OnChange = [saved, apply](TObject *sender) {
        if (saved) saved(sender);
        if (apply) apply();
    };
    // Declared after the dialog's guard and therefore run before it: the old handler is back and
    // the last `apply` is done while the dialog still exists. It also runs after a cancel or an
    // exception. As it runs in a destructor, `apply` must not throw.
    const auto unlink = qScopeGuard([style, saved, apply] {
        style->OnChange = saved;
        if (apply) apply();
    });
    AddPage(dialog->PropForm(), QStringLiteral("CalendarLook"));
    return dialog->ShowModal() == kModalOk;
}
