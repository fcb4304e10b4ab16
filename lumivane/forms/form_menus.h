#pragma once
// TDutyFormMenu: the record form's three context menus, on the form's background, on every
// editor and on every label. Each recomputes which of its items show and can run when it pops
// up, from the form's state, the current field and the control clicked.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QMenu;
class QPoint;
class TDataNode;
class TDFLabel;
class TDutyForm;
class TFieldExt;
class TMenuItem;
class TPopupMenu;

class TDutyFormMenu : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

public:
    explicit TDutyFormMenu(TDutyForm *form);
    ~TDutyFormMenu() override;

    QMenu *FormMenu() const { return m_formMenu; }
    QMenu *EditorMenu() const { return m_editorMenu; }
    QMenu *LabelMenu() const { return m_labelMenu; }
    /// The control whose menu opened last.
    QWidget *PopupComponent() const { return m_component; }
    /// An item of one of the menus by its object name (null when none).
    QAction *Item(const QString &name) const;
    /// The field of an editor in the property dialog (the editor's answer to the request that
    /// Properties posts); nothing while the program has no property dialog.
    void ShowFieldProperties(QWidget *editor);

    /// The menus open on the form, an editor, a label (none under the "ik" switch).
    void AttachForm();
    void AttachEditor(QWidget *editor);
    void AttachLabel(TDFLabel *label);
    /// The host's submenu in the form menu: a submenu captioned caption at index, holding the
    /// items of menu (they stay the host's: clicks and checks are theirs), with a separator
    /// after it when the form menu has other items. It takes the place of the one inserted
    /// before; without a menu or without items that one just goes.
    void InsertMenu(TPopupMenu *menu, int index, const QString &caption);
    /// Copies of the first four sub-items of item (caption, radio flag, action or click
    /// handler) at position of the form menu, parted from its other items by separators.
    /// Nothing when they are there already.
    void MergeMenuItems(const TMenuItem *item, int position);

    /// What a popup does before showing: the items follow the state.
    void PrepareFormMenu();
    void PrepareEditorMenu(QWidget *component);
    void PrepareLabelMenu(QWidget *component);

    /// Stands in for the file dialogs of Save to File and Load from File (tests); gives the
    /// chosen path, empty when none was chosen.
    static std::function<QString(const QString &title, const QString &filter, bool save)>
        FileNamePicker;
    /// Send: the program's wizard that makes a work flow of the node's bus for the node (filled
    /// at start-up); without it the item does not show.
    static std::function<void(TDataNode *node)> SendWorkFlow;

private:
    QAction *Add(QMenu *menu, const char *name, int caption, bool separator,
                 void (TDutyFormMenu::*command)());
    void Popup(QMenu *menu, QWidget *component, const QPoint &at);
    QString FilePicker(const QString &title, const QString &filter, bool save) const;
    // Form menu commands.
    void FormView();
    void TunePanels();
    void Expand();
    void AlignFields();
    void AlignForm();
    void UndoAlign();
    void SetPattern();
    void ClearPattern();
    void Print();
    void OpenFolder();
    void AutoSelectNextField();
    void AddToFavorites();
    void AddToMarkList();
    void Send();
    // Editor menu commands.
    void EditorView();
    void HandBook();
    void ToggleInitialField();
    void Undo();
    void Redo();
    void Cut();
    void Copy();
    void Paste();
    void Erase();
    void SelectAll();
    void EditPicture();
    void Size();
    void DefaultSize();
    void EqualizeToPrior();
    void RefreshList();
    void Explore();
    void SaveToFile();
    void LoadFromFile();
    void OpenWith();
    void OpenAsFile();
    void Spelling();
    /// Asks the current editor (else the focused control) to show its field's properties.
    void Properties();
    /// The picture or the memo of the control in a new file of the temporary folder, named
    /// "BLOB." and the picture's own extension or "rtf"; removed with the bus. "" for others.
    QString SaveBlobToTempFile(QWidget *component) const;
    // Label menu commands.
    void LabelView();
    /// The field editor settings of the current plain field; while editing, its look-up is
    /// prepared again and the form rebuilt.
    void EditStyle();
    void PrepareEditStyle(TFieldExt *ext);
    void EditCaption();
    void CopyLabel();

    TDutyForm *m_form;
    QMenu *m_formMenu;
    QMenu *m_editorMenu;
    QMenu *m_labelMenu;
    QPointer<QWidget> m_component;
    // What the host put into the form menu.
    QPointer<QMenu> m_hostMenu;
    QPointer<QAction> m_hostSeparator;
    std::vector<std::unique_ptr<TMenuItem>> m_merged;
};
