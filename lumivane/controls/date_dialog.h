#pragma once
// The program's date and time prompt: a date menu on the left, an analogue clock and a time
// edit on the right. The record grid's and the record form's date editors ask through it.

#include "lumivane/controls/flat_menu.h"

#include <QString>

class QMenu;
class QAction;
class QPushButton;
class QFrame;
class TClock;
class TDateMenu;
class TTimeEdit;
class Variant;

/// The kinds of value the dialog asks for, numbered as the field types.
enum : int { kDateKind = 9, kTimeKind = 10, kDateTimeKind = 11 };

class TDateDlg : public TDlgForm {
    LV_CLASS(TDateDlg)

public:
    explicit TDateDlg(TComponent *owner);

    TDateMenu *DateMenu() const { return m_dateMenu; }
    TClock *Clock() const { return m_clock; }
    TTimeEdit *TimeEdit() const { return m_timeEdit; }
    QPushButton *DoItButton() const { return m_doIt; }
    QPushButton *CancelButton() const { return m_cancel; }
    QMenu *GridMenu() const { return m_gridMenu; }
    QAction *ViewItem() const { return m_miView; }

    /// 9 date, 10 time, 11 date and time.
    int Kind() const { return m_kind; }
    /// Fills the controls from the value for the kind; an empty or null value leaves them.
    void SetValue(int kind, const Variant &value);
    /// The result for the kind as a date-time.
    double Result() const;
    /// Sets the visibility of the View item as the grid menu does when it opens.
    void UpdateGridMenu();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TDateMenu *m_dateMenu = nullptr;
    QFrame *m_timeFrame = nullptr;
    TClock *m_clock = nullptr;
    TTimeEdit *m_timeEdit = nullptr;
    QPushButton *m_doIt = nullptr;
    QPushButton *m_cancel = nullptr;
    QMenu *m_gridMenu = nullptr;
    QAction *m_miView = nullptr;
    int m_kind = kDateKind;
};

/// Asks for a date (kind 9), a time (10) or both (11) in a modal dialog captioned so. True on
/// OK, and value then holds the result as a date-time; on cancel value is left as it was.
bool ExecuteDateDialog(const QString &caption, int kind, Variant &value);
