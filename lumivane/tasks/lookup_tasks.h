#pragma once
// Tasks bound to another bus by a URL, and the look-up task THandbook: the user picks a row in
// the bus at the URL (or, without a URL, in a record dialog over the own bus) and the picked
// values are copied into the current record through a field map. The windows belong to the
// main window: the task asks for them through the bus's OnNeedHandBook event, and the window
// calls ApplyPicks when the user confirms the pick.

#include "lumivane/model/settings/dialog_info.h"
#include "lumivane/tasks/pro_task.h"

#include <QList>
#include <QString>
#include <memory>

class TConcatenator;
class TDataNode;
class TFieldExt;

/// A task bound to a file or another bus by a URL.
class TURLTask : public TProTask {
    LV_CLASS(TURLTask)

public:
    explicit TURLTask(TComponent *owner) : TProTask(owner) {}

    QString URL() const { return m_url; }
    /// Outside loading, on a task with a bus, the URL is stored relative to the bus location.
    void SetURL(const QString &value);
    /// The URL resolved through the bus location (through the program's path macros without
    /// a bus); a web address is fetched into the internet cache once and its copy remembered
    /// while it exists (CheckURL fetches it afresh); empty without URL.
    QString GetLocalFile() const;
    /// The local file the task showed last: the fetched copy of a web address (empty before a
    /// fetch), else the resolved path. Nothing is fetched.
    QString ShownFile() const
    {
        if (m_url.trimmed().isEmpty()) return QString();
        return IsWebURL() ? m_localFile : AbsoluteURL(m_url);
    }
    /// The URL is a web address: what it names comes from outside the user's files.
    bool IsWebURL() const;
    /// The web address the URL names, its macros expanded, fetched by nobody; empty when the URL
    /// is no web address.
    QString WebAddress() const;
    /// text expanded through the bus location, or the program's path macros without a bus.
    QString AbsoluteURL(const QString &text) const;
    /// True when the URL names a file that exists. Otherwise message 50055 (no URL) or 50047
    /// (the URL) is shown with the title and name as detail, and the run is silently aborted.
    virtual bool CheckURL();

protected:
    /// The URL changed outside loading.
    virtual void URLChanged() {}

private:
    QString m_url;
    // The copy of a web address fetched last, and the flag that makes GetLocalFile fetch again.
    mutable QString m_localFile;
    bool m_fresh = false;
};

class THandBookDialog : public TTaskDialog {
    LV_CLASS(THandBookDialog)

public:
    explicit THandBookDialog(TProtected *owner = nullptr) : TTaskDialog(owner) {}
};

/// One line of a field map: the target field extension, the source field extension (null when
/// the look-up node has no field of that name) and the text gathered for concatenation.
struct TFieldmapItem {
    TFieldExt *Target = nullptr;
    TFieldExt *Source = nullptr;
    QString Text;
};

/// The items a look-up task builds from its target=source lines between a source node (the
/// picked node) and a target node.
class TFieldmap {
public:
    /// One item per line whose target field exists in the target node.
    void Rebuild(const TStrings &lines, TDataNode *source, TDataNode *target);
    /// One item for each field extension of target whose field name the source has; both
    /// nodes are opened first.
    void Bind(TDataNode *source, TDataNode *target);
    /// Every item copies its source field into its target (the gathered text when there is
    /// one, joined to the field's text with the separator).
    void Transfer();
    /// The target appends a record that takes every source value, posted (cancelled and the
    /// error passed on when it fails).
    void CopyAsNewRecord();
    /// Every target field is cleared.
    void ClearTargets();
    /// Every item appends its source field's text to its gathered text.
    void Gather();
    const QList<TFieldmapItem> &Items() const { return m_items; }
    QString Separator() const { return m_separator; }
    void SetSeparator(const QString &value) { m_separator = value; }

private:
    QList<TFieldmapItem> m_items;
    QString m_separator;
};

/// The look-up task.
class THandbook : public TURLTask {
    LV_CLASS(THandbook)

public:
    explicit THandbook(TComponent *owner);
    ~THandbook() override;

    // ---- Published
    TStrings *FieldMap() const { return m_fieldMap.get(); }
    void SetFieldMap(TStrings *value) { m_fieldMap->Assign(*value); }
    TStrings *FieldList() const { return m_fieldList.get(); }
    void SetFieldList(TStrings *value) { m_fieldList->Assign(*value); }
    THandBookDialog *Dialog() const { return m_dialog.get(); }
    void SetDialog(THandBookDialog *value) { m_dialog->Assign(value); }
    TConcatenator *Concatenator() const { return m_concatenator.get(); }
    void SetConcatenator(TConcatenator *value);
    bool FreeChoice() const { return m_freeChoice; }
    void SetFreeChoice(bool value) { m_freeChoice = value; }
    QString Tip() const { return m_tip; }
    void SetTip(const QString &value) { m_tip = value; }
    TProTask *OnValidate() const { return m_onValidate; }
    /// The task assigned becomes hidden.
    void SetOnValidate(TProTask *value);
    TProTask *OnCanDoRow() const { return m_onCanDoRow; }
    void SetOnCanDoRow(TProTask *value) { LinkTask(m_onCanDoRow, value); }
    TProTask *AfterDoRow() const { return m_afterDoRow; }
    void SetAfterDoRow(TProTask *value) { LinkTask(m_afterDoRow, value); }
    TProTask *BeforeDoRow() const { return m_beforeDoRow; }
    void SetBeforeDoRow(TProTask *value) { LinkTask(m_beforeDoRow, value); }
    TProTask *OnSynchronize() const { return m_onSynchronize; }
    void SetOnSynchronize(TProTask *value) { LinkTask(m_onSynchronize, value); }

    // ---- Run-time
    /// No URL: the pick runs as a record dialog over the own bus.
    bool IsLocal() const { return URL().trimmed().isEmpty(); }
    /// The task was made to pick a sample from a pattern book.
    bool PatternPick() const { return m_patternPick; }
    void SetPatternPick(bool value) { m_patternPick = value; }
    /// The bus the main window opened for the look-up (the bus at the URL).
    TDatabus *HandbookBus() const { return m_handbookBus; }
    void SetHandbookBus(TDatabus *bus);
    /// The look-up bus's selected node, unless it is an agile node.
    TDataNode *PickedNode() const;
    /// The picked node has marked rows.
    bool IsMultiPick() const;
    /// The picked node has data and one row is picked, or concatenation is on.
    bool CanPick() const;
    /// May the pick be applied: CanPick, then OnValidate's outcome when set, else FreeChoice
    /// or a picked node. Errors answer false.
    bool IsPickApplicable();
    /// Keep the look-up window open for another pick: always with drpInfinite; with drpAuto
    /// unless the sender is a field extension and concatenation is off.
    bool CanApply() const override;
    /// Copies the pick into the node the task runs for.
    void Apply();
    /// Apply, then starts the data context again (the window's Do it).
    void ApplyPicks();
    /// OnSynchronize, then the data context starts (the look-up window opens).
    void Synchronize();
    /// The node the pick goes to is put into (taken out of) the task's data context: used by
    /// the windows and wizard pages that show the look-up.
    void StartContext() { StartDataContext(); }
    void CancelContext() { CancelDataContext(); }
    /// The field leaves the field map and the field list.
    void ForgetField(TDataNode *node, const QString &fieldName) override;
    /// The dialog's caption when set, else the title.
    QString GetCaption() const override;
    bool CheckURL() override;
    void GetTasks(QList<IProTask *> &tasks) override;

protected:
    /// Asks the main window for the look-up through OnNeedHandBook; the data context edit is
    /// cancelled unless a pick was applied.
    void Perform() override;
    void UnlinkTask(TComponent *task) override;
    void URLChanged() override;

private:
    void LinkTask(TProTask *&slot, TProTask *value);
    /// The node the pick goes to: the node the task runs for.
    TDataNode *TargetNode() const;
    void PrepareMap(TFieldmap &map) const;
    void DoRow(TFieldmap &map);
    bool CanDoRow();
    /// The picked node reads its rows again when its refresh rule asks for it after data was
    /// pushed from it.
    void RequeryPicked();

    std::unique_ptr<TStringList> m_fieldMap;
    std::unique_ptr<TStringList> m_fieldList;
    std::unique_ptr<THandBookDialog> m_dialog;
    std::unique_ptr<TConcatenator> m_concatenator;
    bool m_freeChoice = false;
    bool m_patternPick = false;
    QString m_tip;
    TProTask *m_onValidate = nullptr;
    TProTask *m_onCanDoRow = nullptr;
    TProTask *m_afterDoRow = nullptr;
    TProTask *m_beforeDoRow = nullptr;
    TProTask *m_onSynchronize = nullptr;
    TDatabus *m_handbookBus = nullptr;
};

/// Registers the URL and look-up task classes for streaming.
void RegisterLookupTaskClasses();
