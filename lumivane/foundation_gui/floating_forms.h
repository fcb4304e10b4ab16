#pragma once
// The program's floating forms (top-level windows, not docked) handled as a group: hidden out
// of sight while the program is locked and put back afterwards, and closed or released when
// the program or an owning form goes away. A form's owner is its Qt parent widget.

#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

struct TFormListItem {
    QPointer<QWidget> Form;
    int Top = 0;
};

class TZQFormList {
public:
    // The main form is never released here; minimising and restoring the program act on it.
    void SetMainForm(QWidget *form) { m_mainForm = form; }
    QWidget *MainForm() const { return m_mainForm; }
    // Closes every open wait dialog; the dialog service fills it in.
    std::function<void()> CloseWaitDialogs;

    // Remembers every visible floating form with its Top, moves it out of sight above the
    // screen (Top := -Top - Height - 10000) and minimises the program.
    void HideFloatingForms();
    // Puts each remembered form that still exists back at its Top (last remembered first),
    // forgets them and restores the program.
    void RestoreFloatingForms();
    // From the last form to the first, every floating form but the main form (only the visible
    // ones unless all): a modal one is cancelled, any other released once its events are done.
    void ReleaseFloatingForms(bool all);
    // Closes the wait dialogs, then ReleaseFloatingForms(true).
    void CloseAll();
    // Forms owned by `owner` (not the main form, not the owner) that are hidden or modal: a
    // modal one is cancelled, any other freed at once.
    void ReleaseOwnedForms(QWidget *owner);

    int Count() const { return m_items.size(); }
    const TFormListItem &Items(int index) const { return m_items.at(index); }

    // True for a window of its own (not docked, not a popup or tool tip).
    static bool IsFloating(const QWidget *form);

private:
    QPointer<QWidget> m_mainForm;
    QList<TFormListItem> m_items;
};

TZQFormList &GetZQFormList();
// Frees the list (the program's end and tests).
void FreeZQFormList();
