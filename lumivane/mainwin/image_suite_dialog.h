#pragma once
// The image suite editor: the user replaces the pictures of the tool bars and menus by bitmaps
// of his own, opens and saves image suites (".zqi" files), goes back to the built-in pictures and
// writes every picture out as a bitmap file. All changes go straight into the resource module's
// lists; closing decides whether they are kept in the user's image file.

#include "lumivane/controls/uh_form.h"

#include <QString>
#include <functional>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabBar;
class TImageList;

/// Widgets by object name: TabSet, ListView, lbTheme, bxApply, btnOpen, btnSaveAs, btnRestore,
/// lbBmp, btnReplace, btnSaveSuite, btnClose, Status; actions actApply, actOpen, actSave,
/// actRestore, actChange, actSaveSuite.
class TWidgetDlg : public TUHForm {
    LV_CLASS(TWidgetDlg)

public:
    explicit TWidgetDlg(TComponent *owner = nullptr);
    ~TWidgetDlg() override;

    /// A tab of that name over the source list and its disabled list (or none).
    void AddSuite(const QString &name, TImageList *source, TImageList *disabled);
    void RebuildAll();
    /// Shows the current tab's pictures.
    void FillView();

    int SuiteCount() const { return int(m_suites.size()); }
    /// The pictures the list view of a tab shows.
    TImageList *WorkingList(int tab) const;
    QListWidget *ListView() const { return m_listView; }
    QTabBar *TabSet() const { return m_tabSet; }
    QCheckBox *ApplyBox() const { return m_bxApply; }

    /// Replaces the selected picture by the bitmap file; a bitmap of another size is refused
    /// (message 60002) and changes nothing.
    void ReplaceSelected(const QString &bitmapFile);
    /// Loads an image suite file into the lists (message 50143 when it does not fit).
    void OpenSuite(const QString &fileName);
    /// A file dropped on the list: a suite file opens, anything else is reported (60000).
    void DropFile(const QString &fileName);
    /// The built-in pictures again; the user's image file goes to the trash.
    void Restore();
    /// Runs the action handlers' state rules.
    void UpdateActions();
    /// Whether the dialog may close now (saves or discards per the user's answer).
    bool CanClose();

    /// Fired after each change of the resource module's lists while the dialog runs.
    std::function<void()> OnImagesChanged;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct TSuite {
        TImageList *Source;
        TImageList *Disabled;
        TImageList *Working;
    };
    void BuildSuite(int tab);
    void ReplaceClick();
    void OpenClick();
    void SaveClick();
    void SaveSuiteClick();
    static QString SuiteFilter();

    std::vector<TSuite> m_suites;
    QTabBar *m_tabSet;
    QListWidget *m_listView;
    QCheckBox *m_bxApply;
    QLabel *m_status;
    QAction *m_actApply;
    QAction *m_actChange;
};
