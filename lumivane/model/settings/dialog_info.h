#pragma once
// Dialog settings: where a window or dialog was placed (TDialogInfo, kept relative to the screen
// in thousandths of its width and height) and the settings of the program's dialog kinds
// (record edit dialogs, task dialogs, wizards, the designer), with the named list of auxiliary
// dialog settings a bus keeps.

#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/settings/sounds.h"
#include "platform/classes/collection.h"

#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>

class TDatabus;
class TProTask;

enum TDlgRepetition { drpAuto, drpInfinite, drpOneShot, drpPersistent };
LV_DECLARE_ENUM(TDlgRepetition);

/// A placement in thousandths of the screen: left and width of its width, top and height of its
/// height. A width below 1 means that no placement is stored.
struct TRelativeRect {
    qint32 Left = 0;
    qint32 Top = 0;
    qint32 Width = 0;
    qint32 Height = 0;
    bool operator==(const TRelativeRect &) const = default;
};

/// What a placement needs to know of a window: its name (the key of the personal frame), its
/// bounds, the screen size and its state.
struct TFormPlacement {
    QString FormName;
    QRect Bounds;
    QSize Screen;
    TFormPosition State = fpNormal;
    bool Live = true;          // a live screen form
    bool Borderless = false;   // a form without border
    bool AppMinimized = false; // the application is minimised
};

/// False when the screen size is not positive or left or top is negative; otherwise each value
/// times 1000 divided by the screen width (left, width) or height (top, height), rounded to the
/// nearest integer, halves to even.
bool FormToRelativeRect(const QRect &bounds, const QSize &screen, TRelativeRect &rect);
/// The bounds the relative rectangle gives on a screen, rounded the same way.
QRect ApplyRelativeRect(const TRelativeRect &rect, const QSize &screen);

/// Where placements go that belong to the user rather than to the bus (the personal
/// configuration fills these slots; without them such placements are neither kept nor read).
struct TPersonalFrameSlots {
    std::function<bool(const QString &formName, TRelativeRect &rect)> Read;
    std::function<void(const QString &formName, const TRelativeRect &rect)> Write;
};
TPersonalFrameSlots &PersonalFrameSlots();

/// The stored placement of a window or dialog and the balance of its split (hidden streamed
/// values "Rect", sixteen bytes, and "Balance"). Neither is written while the owning bus
/// computes its content hash, so moving a window is no change of the bus.
class TDialogInfo : public TOwnedAssignable {
    LV_CLASS(TDialogInfo)

public:
    explicit TDialogInfo(TProtected *owner = nullptr) : TOwnedAssignable(owner) {}

    const TRelativeRect &Rect() const { return m_rect; }
    void SetRect(const TRelativeRect &rect) { m_rect = rect; }
    qint32 Balance() const { return m_balance; }
    void SetBalance(qint32 value) { m_balance = value; }
    /// The placement belongs to the personal configuration (the bus sets it for its window).
    bool PersonalFrame() const { return m_personalFrame; }
    void SetPersonalFrame(bool value) { m_personalFrame = value; }
    /// The flag is set, the owner is a bus, and either the program runs in its clipboard mode
    /// or the bus's path is not a bus file.
    bool UsesPersonalFrame() const;
    bool IsPlacementEmpty() const { return m_rect.Width < 1; }

    /// Nothing while the program shuts down, for a form that is not live or not in its normal
    /// state; otherwise stores the form's relative rectangle (in the personal frame when
    /// UsesPersonalFrame).
    virtual void SaveFrom(const TFormPlacement &form);
    /// Gives the form the stored rectangle, else the personal frame's; true when the bounds
    /// changed.
    virtual bool ApplyTo(TFormPlacement &form) const;

    /// The generic copy plus the rectangle.
    void Assign(TPersistent *source) override;
    void DefineProperties(TFiler *filer) override;

protected:
    /// The owning bus computes its content hash.
    bool IsHashing() const;

private:
    TRelativeRect m_rect;
    qint32 m_balance = 3000;
    bool m_personalFrame = false;
};

class TIndentation : public TAssignable {
    LV_CLASS(TIndentation)
    LV_SETTING(qint32, Top, 0)
    LV_SETTING(qint32, Left, 0)
public:
    TIndentation() = default;
};

class TBanner : public TAssignable {
    LV_CLASS(TBanner)
    LV_SETTING(QString, URL, QString())
    LV_SETTING(TColor, Color, clDefault)
    LV_SETTING(bool, Visible, false)
    LV_SETTING(qint32, Height, 100)
public:
    TBanner() = default;
};

class TTunerStyle : public TControlInfo {
    LV_CLASS(TTunerStyle)
    LV_SETTING(qint32, Balance1, 100)
    LV_SETTING(qint32, Balance2, 100)
public:
    explicit TTunerStyle(TComponent *owner = nullptr) : TControlInfo(owner) {}
};

class TDesinerRule : public TAssignable {
    LV_CLASS(TDesinerRule)
    LV_SETTING(TDesignOptions, Options, {})
public:
    TDesinerRule() = default;
};

/// Size limits of a window (0: no limit).
class TZQConstraints : public TAssignable {
    LV_CLASS(TZQConstraints)
    LV_SETTING(qint32, MaxHeight, 0)
    LV_SETTING(qint32, MaxWidth, 0)
    LV_SETTING(qint32, MinHeight, 0)
    LV_SETTING(qint32, MinWidth, 0)
public:
    TZQConstraints() = default;
    bool IsEmpty() const { return !m_MaxHeight && !m_MaxWidth && !m_MinHeight && !m_MinWidth; }
};

/// A dialog shown again and again: caption, sounds and how it repeats.
class TCyclicDialog : public TDialogInfo {
    LV_CLASS(TCyclicDialog)

public:
    explicit TCyclicDialog(TProtected *owner = nullptr);
    ~TCyclicDialog() override;
    QString Caption() const { return m_caption; }
    /// A change outside streaming reports Changed.
    void SetCaption(const QString &value);
    TFormSound *Sound() const { return m_sound.get(); }
    /// Assigns into the sounds; outside streaming reports Changed.
    void SetSound(TFormSound *value);
    TDlgRepetition Repetition() const { return m_repetition; }
    /// A change outside streaming reports Changed.
    void SetRepetition(TDlgRepetition value);

protected:
    TDlgRepetition m_repetition = drpAuto;

private:
    /// The owner is being read, written or copied.
    bool IsOwnerStreaming() const;

    QString m_caption;
    std::unique_ptr<TFormSound> m_sound;
};

/// The record edit dialog of a node (insert, edit or view).
class TEditDialogInfo : public TCyclicDialog {
    LV_CLASS(TEditDialogInfo)

public:
    explicit TEditDialogInfo(TProtected *owner = nullptr);
    ~TEditDialogInfo() override;
    TIndentation *Indents() const { return m_indents.get(); }
    void SetIndents(TIndentation *value) { m_indents->Assign(value); }
    TTaskCollection *Tasks() const { return m_tasks.get(); }
    void SetTasks(TTaskCollection *value) { m_tasks->Assign(value); }
    TEditDlgPanels Panels() const { return m_panels; }
    void SetPanels(TEditDlgPanels value);
    TEditDlgButtons Buttons() const { return m_buttons; }
    void SetButtons(TEditDlgButtons value);
    /// Apply (insert or edit the next record) is offered: drpAuto or drpInfinite.
    bool AllowsApply() const { return m_repetition == drpAuto || m_repetition == drpInfinite; }

private:
    bool IsTasksStored() const { return m_tasks->Count() > 0; }
    std::unique_ptr<TIndentation> m_indents = std::make_unique<TIndentation>();
    std::unique_ptr<TTaskCollection> m_tasks;
    TEditDlgPanels m_panels{edpToolBar, edpStatus};
    TEditDlgButtons m_buttons = TEditDlgButtons::FromBits(127);
};

/// A dialog that runs tasks on its form events.
class TTaskDialog : public TCyclicDialog {
    LV_CLASS(TTaskDialog)

public:
    explicit TTaskDialog(TProtected *owner = nullptr) : TCyclicDialog(owner) {}
    TProTask *OnLoad() const { return m_events[0]; }
    void SetOnLoad(TProTask *task) { m_events[0] = task; }
    TProTask *OnShow() const { return m_events[1]; }
    void SetOnShow(TProTask *task) { m_events[1] = task; }
    TProTask *OnClose() const { return m_events[2]; }
    void SetOnClose(TProTask *task) { m_events[2] = task; }
    TProTask *OnActivate() const { return m_events[3]; }
    void SetOnActivate(TProTask *task) { m_events[3] = task; }

    /// Runs the form event's task with sender as its subject: 0 load (OnLoad), 1 show
    /// (OnShow, after starting the show sound), 2 activate (OnActivate, after starting the
    /// activation sound), 3 close (OnClose, then both sounds stop).
    void FireFormEvent(int kind, TObject *sender = nullptr);
    /// Adds the four event tasks, each with its chained tasks, to list.
    void CollectTasks(QList<TProTask *> &list) const;
    /// Clears every event that refers to task (the task is being freed).
    void ForgetTask(const TComponent *task);

private:
    TProTask *m_events[4] = {};
};

class TWizardDialog : public TTaskDialog {
    LV_CLASS(TWizardDialog)
    LV_SETTING(bool, Standalone, false)
    LV_SETTING(QString, DoitPrompt, QString())
    LV_SETTING(bool, Silent, false)
    LV_SETTING(bool, AutoFocus, false)

public:
    explicit TWizardDialog(TProtected *owner = nullptr);
    ~TWizardDialog() override;
    TBanner *Banner() const { return m_banner.get(); }
    void SetBanner(TBanner *value) { m_banner->Assign(value); }
    TWizardBarInfo *TipBar() const { return m_tipBar.get(); }
    void SetTipBar(TWizardBarInfo *value) { m_tipBar->Assign(value); }
    TControlInfo *ToolBar() const { return m_toolBar.get(); }
    void SetToolBar(TControlInfo *value) { m_toolBar->Assign(value); }
    TControlInfo *CheckForm() const { return m_checkForm.get(); }
    void SetCheckForm(TControlInfo *value) { m_checkForm->Assign(value); }
    bool SkipCheckPage() const { return m_skipCheckPage; }
    void SetSkipCheckPage(bool value) { m_skipCheckPage = value; }

protected:
    bool m_skipCheckPage = false;

private:
    std::unique_ptr<TBanner> m_banner = std::make_unique<TBanner>();
    std::unique_ptr<TWizardBarInfo> m_tipBar = std::make_unique<TWizardBarInfo>();
    std::unique_ptr<TControlInfo> m_toolBar = std::make_unique<TControlInfo>();
    std::unique_ptr<TControlInfo> m_checkForm = std::make_unique<TControlInfo>();
};

class TAuxDialog : public TWizardDialog {
    LV_CLASS(TAuxDialog)
public:
    explicit TAuxDialog(TProtected *owner = nullptr) : TWizardDialog(owner)
    {
        m_skipCheckPage = true;
    }
};

class TGroupDialog : public TWizardDialog {
    LV_CLASS(TGroupDialog)
public:
    explicit TGroupDialog(TProtected *owner = nullptr) : TWizardDialog(owner)
    {
        m_repetition = drpInfinite;
    }
};

/// The designer's window: its placement, rule, balances and tuner look. The balances and the
/// tuner look are not written while the owning bus computes its content hash.
class TDesignerStyle : public TDialogInfo {
    LV_CLASS(TDesignerStyle)
    LV_SETTING(qint32, TreeBalance, 5000)
    LV_SETTING(qint32, TunerBalance, 7000)

public:
    explicit TDesignerStyle(TProtected *owner = nullptr) : TDialogInfo(owner) {}
    TDesinerRule *Rule() const { return m_rule.get(); }
    void SetRule(TDesinerRule *value) { m_rule->Assign(value); }
    TTunerStyle *TunerStyle() const { return m_tunerStyle.get(); }
    void SetTunerStyle(TTunerStyle *value) { m_tunerStyle->Assign(value); }

private:
    bool IsTreeBalanceStored() const { return !IsHashing() && TreeBalance() != 5000; }
    bool IsTunerBalanceStored() const { return !IsHashing() && TunerBalance() != 7000; }
    bool IsTunerStyleStored() const { return !IsHashing(); }
    std::unique_ptr<TDesinerRule> m_rule = std::make_unique<TDesinerRule>();
    std::unique_ptr<TTunerStyle> m_tunerStyle = std::make_unique<TTunerStyle>();
};

/// A main window's placement: its size limits and its state.
class TWindowInfo : public TDialogInfo {
    LV_CLASS(TWindowInfo)
    LV_SETTING(TFormPosition, Position, fpNormal)

public:
    explicit TWindowInfo(TProtected *owner = nullptr) : TDialogInfo(owner) {}
    TZQConstraints *Constraints() const { return m_constraints.get(); }
    void SetConstraints(TZQConstraints *value) { m_constraints->Assign(value); }
    /// As the dialog placement, then fpMinimized minimises and fpMaximized maximises.
    bool ApplyTo(TFormPlacement &form) const override;
    /// Position from the form (fpFullScreen for a borderless form, fpMinimized while the
    /// application is minimised, else its state); the rectangle only in the normal state.
    void SaveFrom(const TFormPlacement &form) override;

private:
    std::unique_ptr<TZQConstraints> m_constraints = std::make_unique<TZQConstraints>();
};

/// One named auxiliary dialog setting of a bus.
class TSetupItem : public TCollectionItem {
    LV_CLASS(TSetupItem)

public:
    explicit TSetupItem(TCollection *collection);
    ~TSetupItem() override;
    QString Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }
    TAuxDialog *Dialog() const { return m_dialog.get(); }
    void SetDialog(TAuxDialog *value) { m_dialog->Assign(value); }
    QString DisplayName() const override { return m_name; }
    void Assign(TPersistent *source) override;

private:
    QString m_name;
    std::unique_ptr<TAuxDialog> m_dialog;
};

/// The named auxiliary dialog settings of a bus.
class TInfoList : public TOwnedCollection {
    LV_CLASS(TInfoList)

public:
    explicit TInfoList(TProtected *owner = nullptr);
    TProtected *OwnerObject() const { return m_ownerObject; }
    TSetupItem *Item(int index) const { return static_cast<TSetupItem *>(Items(index)); }
    /// The item of that name (any case); null for none or an empty name.
    TSetupItem *FindItem(const QString &name) const;
    /// The dialog of that name, added first when missing.
    TAuxDialog *DialogForName(const QString &name);
    /// DialogForName with the component's class name.
    TAuxDialog *DialogForClass(const TComponent *component);

private:
    TProtected *m_ownerObject;
};

/// Registers the dialog settings classes for streaming.
void RegisterDialogInfoClasses();
