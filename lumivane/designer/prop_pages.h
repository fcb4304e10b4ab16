#pragma once
// Property pages: fixed, ordered lists of published property names with per-row flags, added one
// by one to a property form. A name the edited object does not publish yields no row, so one
// list serves several classes. The lists are data (one table per page), read by one loader; the
// entry points load their object's page into a property dialog.

#include "platform/classes/component.h"

#include <QHash>
#include <functional>
#include <QString>

#include <vector>

class QWidget;
class TCalendarStyle;
class TDataSet;
class TDTFilterInfo;
class TObject;
class TPersistent;
class TPropDialog;
class TLocatorSetup;
class TPropForm;
class TViewAdapter;
struct TKBDAdapter;
struct TMailSettings;

/// One row of a page: the property, required, forced read-only, the row's option, its extra.
struct TPageRow {
    QString Name;
    bool Required = false;
    bool ReadOnly = false;
    bool Option = false;
    QString Extra;
};

/// The two axes of a regression: the x and y fields (by their labels, among the numeric fields
/// of `DataSet`) and whether each is taken by its logarithm.
class TRegr1Adapter : public TComponent {
    LV_CLASS(TRegr1Adapter)

public:
    explicit TRegr1Adapter(TComponent *owner = nullptr) : TComponent(owner) {}

    QString XField() const { return m_xField; }
    void SetXField(const QString &value) { m_xField = value; }
    QString YField() const { return m_yField; }
    void SetYField(const QString &value) { m_yField = value; }
    bool XLn() const { return m_xLn; }
    void SetXLn(bool value) { m_xLn = value; }
    bool YLn() const { return m_yLn; }
    void SetYLn(bool value) { m_yLn = value; }
    /// The data set whose numeric fields the field rows offer.
    TDataSet *DataSet() const { return m_dataSet; }
    void SetDataSet(TDataSet *value) { m_dataSet = value; }

private:
    QString m_xField, m_yField;
    bool m_xLn = false, m_yLn = false;
    TDataSet *m_dataSet = nullptr;
};

/// The rows of a page, read from its table ("Name*(ro)(m)[extra], ..."); empty for an unknown
/// page.
std::vector<TPageRow> PageRows(const QString &page);
/// Adds the page's rows to the form inside one layout pass; extras replace a row's extra by
/// name. A name the form's object lacks gives no row.
void AddPage(TPropForm *form, const QString &page, const QHash<QString, QString> &extras = {});

/// The view settings page: the look and behaviour settings views publish in a fixed order (no colour or font for names "-cf", no font for "-f"), the options
/// row limited to `options` (element numbers, "0,2") when given, then each of the further
/// names (split at line breaks, "," and ";") and, with `applyToAll`, the "Set for all" box.
void ViewSettingsPage(TPropForm *form, bool *applyToAll, const QString *options,
                      const QString &names);

/// The look of a data tree node (its adapter's caption, glyphs, colours, fetch, head bar, new
/// window), the foliage switch when asked; read-only hides the commit button. True on OK.
bool EditNodeLook(const QString &caption, TComponent *adapter, bool foliage, bool readOnly);
/// The property page of a field (label, name, the drawn and computed fields' own settings),
/// not yet shown; owner is the wizard when the page is docked into one.
TPropDialog *CreateFieldExtDialog(const QString &caption, TObject *object, TComponent *owner);
/// The field's property page as a dialog; read-only hides the commit button. True on OK.
bool EditFieldExt(const QString &caption, TObject *object, bool readOnly);
/// The view layout: caption lexicon 290, commit hidden, instant. The tool bar offers the bottom
/// bar only with fullToolBar; the master pages never offer the VCI view.
bool EditViewLayout(TViewAdapter *adapter, bool fullToolBar);
/// The field editor settings (kind, lists, input rules, prefix and suffix, defaults, look-up)
/// with enumerations as lists; letter case and blanks only for a text field; read-only hides
/// the commit button. True on OK.
bool EditFieldEditorSettings(const QString &caption, TPersistent *editor, bool textField,
                             bool readOnly);
/// The frame bar settings (focus rectangle, colours, font), commit hidden, changes made at
/// once; with withApplyToAll the "Set for all" box. Returns the box's state, also when the
/// dialog was cancelled.
bool EditFrameBar(const QString &caption, TPersistent *settings, bool withApplyToAll);
/// The search settings with the apply-to-all box; true on OK.
bool EditSearchSettings(const QString &caption, TLocatorSetup *settings, bool withFields,
                        bool &applyToAll);
/// The keyboard settings of a bus and its table.
bool EditKeyboardSettings(const QString &caption, TKBDAdapter &settings);

/// The regression axes (x field, its logarithm, y field, its logarithm); read-only hides the
/// commit button. True on OK.
bool EditRegression(const QString &caption, TRegr1Adapter *adapter, bool readOnly);

/// A date filter (title, date field, filter template); read-only hides the commit button. True
/// on OK.
bool EditDateFilter(const QString &caption, TDTFilterInfo *info, bool readOnly);
/// The date filter of a new period folder, to be edited; true on OK.
bool EditFilterFolderInfo(const QString &caption, TDTFilterInfo *info);

/// The look of a calendar (week numbers, fonts, colours), commit hidden, changes made at once:
/// apply runs after each change and when the dialog closes. True on OK.
bool EditCalendarLook(TCalendarStyle *style, const std::function<void()> &apply);

/// The transfer page of a replicator, not yet shown, changes made at once: source and target
/// (required; typing blocked, each picked through its "..." dialog unless its option is set, as
/// for an end the caller gave), mode, deletion of the source rows and key fields. owner is the
/// wizard when the page is docked into one.
TPropDialog *CreateTransferDialog(const QString &caption, TObject *object, TComponent *owner,
                                  bool targetOption, bool sourceOption);

/// The data card page: the program, template and profile rows and the user and password field
/// names only in the creation wizard; the output folder, actions, printer, user name and
/// password always.
void DataCardPage(TPropForm *form, bool creation);

/// The record dialog's panels and buttons, commit hidden, changes made at once. The bottom bar
/// is offered only with allPanels; limitedButtons offers only the test and the calculator.
bool EditEditDialogInfo(TPersistent *settings, bool allPanels, bool limitedButtons);

/// The program's file types (caption lexicon 332): which of them open with the program, each
/// with the program that opens it now, and a hint from the configuration texts. The window is
/// repainted when the dialog closes; on OK the choice is registered. True on OK.
bool EditAssociations(QWidget *mainWindow);

/// The mail settings page (caption lexicon 29, key preview); true on OK, with `settings`
/// holding what the user entered.
bool EditMailInfo(TMailSettings &settings);
