#pragma once
// The row classes of the property form: text edits with their "..." buttons, memos, number
// edits, drop-down lists, radio groups, check boxes, colour and font buttons, field lists, set
// check lists, password rows and the heading rows of object-valued properties.

#include "lumivane/designer/prop_form.h"

#include "platform/graphics/bitmaps.h"

#include <QCheckBox>
#include <QPushButton>

class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QListWidget;
class QPlainTextEdit;
class QButtonGroup;
class QGroupBox;
class TFloatEdit;
class TIntEdit;

/// A check box that does not toggle on clicks while ReadOnly.
class TPropCheckBox : public QCheckBox {
public:
    using QCheckBox::QCheckBox;
    bool ReadOnly = false;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

/// A button that shows a colour in its glyph and picks another in the colour dialog.
class TColorBtn : public QPushButton {
public:
    explicit TColorBtn(QWidget *parent = nullptr);
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    std::function<void()> OnChange;
    /// The colour dialog (replaceable for tests): true and the colour on OK.
    static std::function<bool(QWidget *button, QColor &color)> &PickHook();

private:
    void Pick();
    QColor m_color;
};

/// Base of text rows: valid when the control exists and, when required, its text is not empty.
class TTextControl : public TPropDef {
public:
    using TPropDef::TPropDef;
    bool Validate() const override;
    QString GetCopyText() const override;
};

/// A line edit; a "..." button by the property's kind.
class TStringControl : public TTextControl {
public:
    using TTextControl::TTextControl;
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    bool Validate() const override;
    QString RowText() const override;
    virtual void CreateButton();
    QLineEdit *Edit() const;

    /// A value chosen by the row's button: stored at once and every row reloaded in instant
    /// mode, else pending in the edit (modified) until the form stores.
    void TakeChosenText(const QString &text);

protected:
    /// The proxy's dialog: the chosen value stays pending in the edit outside instant mode.
    void RunProxyDialog();
    /// The address picker's address replaces the text (nothing without a picker or on cancel).
    void PickAddress();
};

/// The file button of a file-name row: a menu of Select, Open, Save As and Erase over the
/// row's file name.
class TFileButton : public QPushButton {
public:
    TFileButton(TStringControl *row, const QString &filter);
    /// The file dialogs' filter: the row's Extra, the bus file filter for a bus file name, else
    /// files of the current name's extension.
    QString Filter() const;
    /// The row's name as a path (its macros expanded); empty for an empty name.
    QString AbsolutePath() const;
    /// Enables the items for the row's current name.
    void UpdateItems();
    QMenu *Menu() const { return m_menu; }
    void Select();
    void Open();
    void SaveAs();
    void Erase();

private:
    bool IsBusFileName() const;
    TStringControl *m_row;
    QString m_filter;
    QMenu *m_menu;
};

/// The heading of an object-valued property whose own properties follow.
class TControlFolder : public TStringControl {
public:
    using TStringControl::TStringControl;
    void Load() override;
    void Store(bool) override {}
    void CreateButton() override {}
};

/// A node reference chosen in the node chooser (the object keeps the chosen node at once).
class TNodeControl : public TStringControl {
public:
    using TStringControl::TStringControl;
    void CreateButton() override;
};

/// Lines of text; a "ToAddress" list also gets a button that appends a picked address.
class TMemoControl : public TTextControl {
public:
    TMemoControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                 const QString &extra, quint8 option, bool required, const TPropInfo *prop,
                 TObject *object);
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    QString RowText() const override;
    QPlainTextEdit *Memo() const;
    /// Appends an address from the address picker as a new line.
    void AppendAddress();

private:
    bool m_modified = false;
};

class TNumericControl : public TTextControl {
public:
    TNumericControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                    const QString &extra, quint8 option, bool required, const TPropInfo *prop,
                    TObject *object);
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    bool Validate() const override;
    QString RowText() const override;
    TFloatEdit *FloatEdit() const;
};

class TScaleControl : public TPropDef {
public:
    TScaleControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                  const QString &extra, quint8 option, bool required, const TPropInfo *prop,
                  TObject *object);
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    QString GetCopyText() const override;
    TIntEdit *IntEdit() const;
};

class TComboControl : public TPropDef {
public:
    using TPropDef::TPropDef;
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    bool Validate() const override;
    QString GetCopyText() const override;
    QComboBox *Combo() const;
};

/// An enumeration: a radio group up to the threshold, a drop-down list above it.
class TRadioControl : public TPropDef {
public:
    using TPropDef::TPropDef;
    /// The largest number of values that still gets a radio group.
    static int Threshold(int choiceMode, int screenHeight);
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    QString GetCopyText() const override;
    QComboBox *Combo() const { return m_combo; }
    QGroupBox *Group() const { return m_group; }
    int ItemIndex() const;

private:
    QComboBox *m_combo = nullptr;
    QGroupBox *m_group = nullptr;
    QButtonGroup *m_buttons = nullptr;
};

class TBoolControl : public TPropDef {
public:
    using TPropDef::TPropDef;
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    QString GetCopyText() const override;
    TPropCheckBox *CheckBox() const;
};

/// A check box bound to a variable of the caller.
class TBoolPhantom : public TBoolControl {
public:
    TBoolPhantom(TPropForm *form, bool *target, const QString &caption);
    void Load() override;
    void Store(bool trigger) override;
    void SetReadOnly(bool flag) override;
    bool *Target;
};

class TColorControl : public TPropDef {
public:
    TColorControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                  const QString &extra, quint8 option, bool required, const TPropInfo *prop,
                  TObject *object);
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    QString GetCopyText() const override;
    TColorBtn *ColorButton() const;
};

class TFontControl : public TPropDef {
public:
    TFontControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                 const QString &extra, quint8 option, bool required, const TPropInfo *prop,
                 TObject *object);
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
};

/// A ";"-list of fields in a list, chosen in the field chooser.
class TFieldListControl : public TPropDef {
public:
    using TPropDef::TPropDef;
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    QString GetCopyText() const override;
    QString Value;
};

/// A set as a list of check boxes; Extra limits the elements offered.
class TSetControl : public TPropDef {
public:
    using TPropDef::TPropDef;
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    void SetReadOnly(bool flag) override;
    QString GetCopyText() const override;
    QListWidget *List() const;

private:
    bool m_hooked = false;
};

/// A picture (32 x 32, centred), edited in the picture dialog; stored when the form stores
/// (at once in instant mode).
class TImageControl : public TPropDef {
public:
    TImageControl(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                  const QString &extra, quint8 option, bool required, const TPropInfo *prop,
                  TObject *object);
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    /// The picture dialog on the shown picture.
    void EditPicture();
    QLabel *ImageLabel() const;
    const TPicture &Picture() const { return m_picture; }
    bool Dirty = false;

private:
    void ShowPicture();
    TPicture m_picture;
};

/// A password: shows "*****" or nothing, changed only through the password dialogs.
class TPwdControl : public TPropDef {
public:
    using TPropDef::TPropDef;
    void CreateControl() override;
    void Load() override;
    void Store(bool trigger) override;
    QString GetCopyText() const override { return {}; }
    QLineEdit *Edit() const;
    /// Runs the password dialog on Value.
    void RunDialog();
    /// The stored (enciphered) text.
    QString Value;

private:
    bool m_modified = false;
};

/// Makes the row of the class the property's type gives (null for none). The row is not yet
/// initialised (TPropDef::Init).
std::unique_ptr<TPropDef> CreateRowFor(ERowClass rowClass, TPropForm *form, TPropProxy *parentProxy,
                                       const QString &caption, const QString &extra, quint8 option,
                                       bool required, const TPropInfo *prop, TObject *object);
