#pragma once
// Property pages: fixed, ordered lists of published property names with per-row flags, added one
// by one to a property form. A name the edited object does not publish yields no row, so one
// list serves several classes. The lists are data (one table per page), read by one loader; the
// entry points load their object's page into a property dialog.

#include "platform/classes/component.h"

#include <QHash>
#include <QString>

#include <vector>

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

/// The rows of a page, read from its table ("Name*(ro)(m)[extra], ..."); empty for an unknown
/// page.
std::vector<TPageRow> PageRows(const QString &page);
/// Adds the page's rows to the form inside one layout pass; extras replace a row's extra by
/// name. A name the form's object lacks gives no row.
void AddPage(TPropForm *form, const QString &page, const QHash<QString, QString> &extras = {});

/// The view layout: caption lexicon 290, commit hidden, instant. The tool bar offers the bottom
/// bar only with fullToolBar; the master pages never offer the VCI view.
bool EditViewLayout(TViewAdapter *adapter, bool fullToolBar);
/// The search settings with the apply-to-all box; true on OK.
bool EditSearchSettings(const QString &caption, TLocatorSetup *settings, bool withFields,
                        bool &applyToAll);
/// The keyboard settings of a bus and its table.
bool EditKeyboardSettings(const QString &caption, TKBDAdapter &settings);

/// The mail settings page (caption lexicon 29, key preview); true on OK, with `settings`
/// holding what the user entered.
bool EditMailInfo(TMailSettings &settings);
