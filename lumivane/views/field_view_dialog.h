#pragma once
// The field dialog: the fields of the bus's selected node in a list, with check boxes for one
// boolean property of theirs (which columns are visible, which are transliterated), their
// captions edited in place, their display and edit formats and their auxiliary flag.

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QAction;
class QToolBar;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class TDatabus;
class TDataNode;
class TField;

class TFieldDlg : public QDialog {
public:
    /// The node's fields in data set order; check boxes for checkProperty unless it is empty.
    TFieldDlg(TDataNode *node, const QString &checkProperty, QWidget *owner = nullptr);

    QListWidget *FieldView() const { return m_view; }
    QMenu *Pm() const { return m_pm; }
    QLabel *StatusPanel(int index) const { return m_status[index]; }
    /// A format was edited in the dialog.
    bool Modified() const { return m_modified; }
    /// Some item changed: a check box or a caption.
    bool ListChanged() const { return m_listChanged; }
    /// True when a field's display format differs from the one it had when the dialog opened.
    bool DisplayFormatsChanged() const;
    TField *SelectedField() const;
    /// "Set for All": every item takes the check state of the selected one.
    void SetForAll();
    /// The tool bar whose buttons put the selected field into the word processor's open
    /// document (AddField1: its name, AddField2: with its label). Asked for, it shows only
    /// while such a document is open.
    void SetToolBarVisible(bool value);
    QToolBar *ToolBar() const { return m_toolBar; }

    /// Choose mode picks one field: single selection; Enter or a left click in the list closes
    /// the dialog, accepted when it lands on a field, rejected on empty space; Esc cancels.
    /// Off again, the list selects several fields.
    void SetChooseMode(bool value);
    bool ChooseMode() const { return m_chooseMode; }
    /// Only these fields stay in the list (choose mode's offer).
    void Offer(const QList<TField *> &fields);
    /// "Color Scheme": the selected field's row colours in the collection editor.
    void EditColorScheme();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void UpdateStatus();
    void UpdateMenu();
    void ItemChanged(QListWidgetItem *item);
    void EditFormat(bool display);

    TDataNode *m_node;
    QString m_checkProperty;
    QListWidget *m_view;
    QLabel *m_status[3];
    QMenu *m_pm;
    QAction *m_miEdit;
    QAction *m_miScheme;
    QAction *m_miViewFmt;
    QAction *m_miEditFmt;
    QAction *m_miAux;
    QAction *m_miForAll;
    QAction *m_miProps;
    QToolBar *m_toolBar;
    QAction *m_addField1;
    QAction *m_addField2;
    QList<QPair<QString, TField *>> m_formats;
    bool m_modified = false;
    bool m_listChanged = false;
    bool m_filling = false;
    bool m_chooseMode = false;
};

/// The field dialog over the bus's selected node, captioned caption + ": " + the node's label.
/// False without a selected node; otherwise true when a format was edited so that a display
/// format differs. Any changed item makes the node's fields persistent; listChanged tells.
/// With toolBar, the dialog offers its tool bar (see TFieldDlg::SetToolBarVisible).
bool ExecuteFieldDialog(const QString &caption, const QString &checkProperty, TDatabus *bus,
                        bool *listChanged = nullptr, bool toolBar = false);
