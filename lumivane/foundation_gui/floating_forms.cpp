/*
 * Moves the application's top-level windows out of sight and back, and cancels or frees them in
 * groups. Hiding records each moved window with its y in m_items; restoring walks that list
 * backwards and empties it, so the two calls work as a pair. The release routines go through a
 * guarded snapshot of the windows, because handling one form can destroy others. A single list
 * object, made on first use, holds the main form, the hook and the remembered positions.
 */
#include "lumivane/foundation_gui/floating_forms.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation_gui/update_lock.h"

#include <QApplication>
#include <QDialog>

#include <memory>

namespace {

std::unique_ptr<TZQFormList> g_formList;

// Window updates stay locked while forms move, so nothing is painted half-way.
class UpdateLock {
public:
    UpdateLock() { LockUpdates(); }
    ~UpdateLock() { UnlockUpdates(); }
    UpdateLock(const UpdateLock &) = delete;
    UpdateLock &operator=(const UpdateLock &) = delete;
};

// Cancels a modal form as its modal result would.
void Cancel(QWidget *form)
{
    if (auto *dialog = qobject_cast<QDialog *>(form))
        dialog->reject();
    else
        form->close();
}

// The screen's forms, last made first (Qt lists top-level widgets in creation order). Guarded,
// as freeing a form frees the forms it owns.
QList<QPointer<QWidget>> FormsLastFirst()
{
    QList<QPointer<QWidget>> forms;
    const QList<QWidget *> all = QApplication::topLevelWidgets();
    for (auto it = all.crbegin(); it != all.crend(); ++it) forms.append(*it);
    return forms;
}

} // namespace

bool TZQFormList::IsFloating(const QWidget *form)
{
    if (!form || !form->isWindow()) return false;
    const Qt::WindowType type = form->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Drawer ||
           type == Qt::Tool;
}

void TZQFormList::HideFloatingForms()
{
    m_items.clear();
    {
        UpdateLock lock;
        for (QWidget *form : QApplication::topLevelWidgets()) {
            if (!form->isVisible() || !IsFloating(form)) continue;
            m_items.append({form, form->y()});
            // A form at y 100 with a frame 600 high goes to -10700, which puts its lower edge at
            // -10100. Its x is kept, so y is all that has to be remembered.
            form->move(form->x(), -form->y() - form->frameGeometry().height() - 10000);
        }
    }
    // Stands outside the block above, so window updates are unlocked again before the main form is
    // minimised.
    if (m_mainForm) m_mainForm->showMinimized();
}

void TZQFormList::RestoreFloatingForms()
{
    {
        UpdateLock lock;
        const QList<QWidget *> screenForms = QApplication::topLevelWidgets();
        for (auto it = m_items.crbegin(); it != m_items.crend(); ++it) {
            QWidget *form = it->Form;
            // The guarded pointer is null for a form destroyed in the meantime; the lookup also
            // skips one that has since become a child of another widget.
            if (form && screenForms.contains(form)) form->move(form->x(), it->Top);
        }
    }
    m_items.clear();
    if (m_mainForm && m_mainForm->isMinimized()) m_mainForm->showNormal();
}

void TZQFormList::ReleaseFloatingForms(bool all)
{
    for (const QPointer<QWidget> &form : FormsLastFirst()) {
        if (!form || form == m_mainForm || !IsFloating(form) || (!all && !form->isVisible()))
            continue;
        // A modal form may still have its exec() on the stack, so it is cancelled and not deleted.
        // For the others deleteLater waits for the event loop, so a form may be released from its
        // own handler.
        if (form->isModal())
            Cancel(form);
        else
            form->deleteLater();
    }
}

void TZQFormList::CloseAll()
{
    // Calling an empty std::function throws, so an unset hook is skipped.
    if (CloseWaitDialogs) CloseWaitDialogs();
    ReleaseFloatingForms(true);
}

void TZQFormList::ReleaseOwnedForms(QWidget *owner)
{
    for (const QPointer<QWidget> &form : FormsLastFirst()) {
        // Without the test for a null owner, every form without a parent would match it.
        if (!form || form == m_mainForm || form == owner || !owner ||
            form->parentWidget() != owner || !IsFloating(form))
            continue;
        // A visible form that is not modal stays open. The delete takes effect at once, so no code
        // of that form may still be running.
        if (form->isModal())
            Cancel(form);
        else if (!form->isVisible())
            delete form;
    }
}

TZQFormList &GetZQFormList()
{
    // After FreeZQFormList this makes a fresh list, with no main form, hook or remembered
    // positions.
    if (!g_formList) g_formList = std::make_unique<TZQFormList>();
    return *g_formList;
}

void FreeZQFormList()
{
    g_formList.reset();
}
