#pragma once
// The property form: the published properties of one object as a column of labelled editor rows
// inside a scrolling control (its Display). Each row holds one property proxy, an editing control
// and, where the property has a dialog, a "..." button. Rows are made by walking the object or
// one by one by name; the form loads, stores, validates and copies over all of them, either
// deferred (rows store when the dialog commits) or instant (every change is stored at once).

#include "lumivane/controls/labels_status.h"
#include "platform/classes/component.h"
#include "platform/classes/type_info.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class TPropDef;
class TPropForm;
class TPropProxy;
class TProxyList;

/// The row classes of the form, chosen by the property's type.
enum class ERowClass {
    None,
    Color,
    Scale,
    Bool,
    Radio,
    String,
    Numeric,
    Combo,
    FieldList,
    Password,
    Set,
    Font,
    Memo,
    Node,
    Image,
    Folder,
};
/// The row class of a property (None: the property gets no row).
ERowClass RowClassFor(const TPropInfo *prop);
/// The property's type, or a type it is an alias of, has the name (any case).
bool PropTypeIs(const TPropInfo *prop, const char *name);

/// The base of the rows.
class TPropDef {
public:
    TPropDef(TPropForm *form, TPropProxy *parentProxy, const QString &caption, const QString &extra,
             quint8 option, bool required, const TPropInfo *prop, TObject *object);
    virtual ~TPropDef();
    TPropDef(const TPropDef &) = delete;
    TPropDef &operator=(const TPropDef &) = delete;

    /// The second half of construction, where the row's own kind is known: the control, the
    /// forced read-only state and the form's read-only state.
    void Init(bool forceReadOnly);

    virtual QString GetCaption() const;
    /// Parents an existing control into Display and loads it (descendants make their own).
    virtual void CreateControl();
    virtual void Load() = 0;
    virtual void SetReadOnly(bool flag);
    /// Stores the control's value; trigger is true when a control's event asks.
    virtual void Store(bool trigger) = 0;
    virtual bool Validate() const { return true; }
    /// Places label, control and button from y on; y moves below the row. The label's right
    /// edge is returned.
    virtual int Layout(int &y);
    /// The row as text for the clipboard.
    virtual QString GetCopyText() const { return {}; }
    /// A text row's text (empty for other rows); paired rows compare it.
    virtual QString RowText() const { return {}; }

    TPropForm *Form() const { return m_form; }
    TPropProxy *Proxy() const { return m_proxy.get(); }
    TMyLabel *CaptionLabel() const { return m_label; }
    QWidget *Control() const { return m_control; }
    QAbstractButton *Button() const { return m_button; }

    quint8 Option = 0;
    bool Required = false;
    bool CaptionAbove = false;
    bool FixedWidth = false;
    bool ForceReadOnly = false;
    QString CaptionText;
    QString Extra;
    int Depth = 0;
    /// Another text row whose text must equal this one.
    TPropDef *Partner = nullptr;

protected:
    void CreateLabel();
    /// A "..." button (25 x 25) that runs click.
    QAbstractButton *AddButton(std::function<void()> click, QAbstractButton *button = nullptr);
    void SetControl(QWidget *control) { m_control = control; }
    void BeginLoad() { ++m_loading; }
    void EndLoad() { --m_loading; }
    bool IsLoading() const { return m_loading > 0; }
    /// The form checks its validity.
    void Changed();
    /// False while loading, and for a control's event when the form is not instant.
    bool CanStore(bool trigger) const;
    /// Runs store; a failure reloads the row and passes on.
    void GuardedStore(const std::function<void()> &store);
    /// Reloads this row, then (instant form) every row.
    void ReloadAfterDialog();

private:
    TPropForm *m_form;
    std::unique_ptr<TPropProxy> m_proxy;
    QPointer<TMyLabel> m_label;
    QPointer<QWidget> m_control;
    QPointer<QAbstractButton> m_button;
    int m_loading = 0;
};

class TPropForm : public TComponent {
    LV_CLASS(TPropForm)

public:
    explicit TPropForm(TComponent *owner);
    ~TPropForm() override;

    QWidget *Display() const { return m_display; }
    void SetDisplay(QWidget *display) { m_display = display; }
    TProxyList *Proxies() const { return m_proxies.get(); }
    const std::vector<std::unique_ptr<TPropDef>> &Rows() const { return m_rows; }
    QWidget *Sample() const { return m_sample; }

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool flag);
    bool Instant = false;
    TObject *Instance = nullptr;
    int Spacing = 7;
    int Margin = 17;
    int ContentHeight = 0;
    int ContentWidth = 0;
    /// Names that never get a row.
    QStringList Excluded{QStringLiteral("Name"), QStringLiteral("Tag")};
    /// 0 by screen height, 1 always a radio group, 2 always a list.
    quint8 ChoiceMode = 0;
    std::function<void(TPropForm *)> OnValid;
    std::function<void(TPropForm *)> OnInvalid;

    /// The rows of every listed property; with applyToAll, the "Set for all" box bound to it.
    void Rebuild(bool *applyToAll = nullptr);
    void Clear();
    /// The row of the named property of Instance, or null.
    TPropDef *AddProperty(const QString &name, bool required = false,
                          const QString &caption = QString(), const QString &extra = QString(),
                          quint8 option = 0, bool forceReadOnly = false);
    TPropDef *AddCheckBox(bool *variable, const QString &caption);
    TPropDef *AddApplyToAllBox(bool *variable);
    /// The instance (a control) as a sample row.
    TPropDef *AddSample();
    void ReleaseSample();

    void LoadAll();
    void StoreAll();
    bool IsValid() const;
    void CheckValid();
    bool IsEmpty() const { return m_rows.empty(); }

    void BeginLayout() { ++m_layoutLock; }
    void EndLayout();
    void Layout();
    /// The largest right edge among fixed-width rows.
    int MaxFixedRight() const;
    bool HasFocus() const;
    void FocusFirst();
    /// The rows' copy texts joined by CR LF CR LF.
    QString GetCopyText() const;
    void CopyToClipboard() const;
    /// The proxy of the row whose control or button is the control, or whose control is its
    /// parent.
    TPropProxy *FindRowProxy(const QWidget *control) const;
    /// Section and key of the mini help for a control.
    bool GetHelpKeys(const QWidget *control, QString &section, QString &key) const;
    void RefreshDisplay();

    /// Makes the row of a property (none for excluded names, a font's own properties, no
    /// Display, or a type without row). The row is appended to Rows.
    TPropDef *MakeRow(const TPropInfo *prop, TObject *object, TPropProxy *parentProxy,
                      const QString &caption, const QString &extra, quint8 option,
                      bool forceReadOnly, bool required);
    /// Takes a made row.
    TPropDef *AppendRow(std::unique_ptr<TPropDef> row);

private:
    void WalkHandler(TObject *object, const TPropInfo *prop, void *&node, int depth);

    QPointer<QWidget> m_display;
    QPointer<QWidget> m_sample;
    std::unique_ptr<TProxyList> m_proxies;
    std::vector<std::unique_ptr<TPropDef>> m_rows;
    bool m_readOnly = false;
    int m_layoutLock = 0;
};
