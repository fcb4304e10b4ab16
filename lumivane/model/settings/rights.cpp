/*
 * Decides who holds a right and when it ends. Each right is an account with a set of applicants,
 * which IsGranted compares with CurrentApplicant. Permission objects group such accounts, and
 * their common base lists them so that one ApplyExpiry can deny them all. In a data permission the
 * edit, insert and delete rights also carry a delay, whose Wait chooses its length from the time
 * since the last recorded wait.
 */
#include "lumivane/model/settings/rights.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/model/settings/services.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <algorithm>

LV_DEFINE_ENUM(TApplicant, dapORB, dapLocal, dapRemote);
LV_DEFINE_SET(TApplicants, TApplicant);

TApplicant CurrentApplicant()
{
    // Grant gives a right to dapLocal alone, so in a non-interactive process a right counts as
    // granted only when its Access also names dapORB.
    return IsInteractive ? dapLocal : dapORB;
}

std::function<bool(quint32)> DelayWaitHook;

quint32 TickCount()
{
    // The clock starts at the first call, which therefore answers about 0, and the cast below
    // wraps after 2^32 milliseconds, roughly 49.7 days.
    static QElapsedTimer timer = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return quint32(timer.elapsed());
}

// ---- Accounts --------------------------------------------------------------------------------

LV_PUBLISHED(TAccount, TPersistent)
{
    c.Prop("Access", &Self::Access, &Self::SetAccess).Default(TApplicants{dapLocal});
}

void TAccount::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TAccount *>(source)) {
        m_access = other->m_access;
        return;
    }
    TPersistent::Assign(source);
}

LV_PUBLISHED(TNegAccount, TAccount)
{
    // TNegAccount starts with an empty set, so the default declared for TAccount has to be
    // replaced to match it.
    c.Redeclare("Access").Default(TApplicants());
}

LV_PUBLISHED(TEditAccount, TAccount)
{
    c.Prop("Delay", &Self::Delay, &Self::SetDelay);
}

void TEditAccount::Assign(TPersistent *source)
{
    TAccount::Assign(source);
    if (auto *other = dynamic_cast<TEditAccount *>(source)) m_delay->Assign(other->Delay());
}

// ---- Delay -----------------------------------------------------------------------------------

LV_PUBLISHED(TDataDelay, TAssignable)
{
    c.Prop("MilliSec1", &Self::MilliSec1, &Self::SetMilliSec1).Default(quint32(0));
    c.Prop("MilliSec2", &Self::MilliSec2, &Self::SetMilliSec2).Default(quint32(0));
}

quint32 TDataDelay::CurrentDelay(quint32 nowTick) const
{
    if (!m_hasWaited) return m_MilliSec1;
    // Absolute difference, so that a tick count that wrapped around still measures a span.
    const quint32 passed = nowTick >= m_lastTick ? nowTick - m_lastTick : m_lastTick - nowTick;
    // With MilliSec1 2000 and MilliSec2 500, a wait that comes 3000 ms after the last one takes
    // 2000 ms. One that comes after 1500 ms takes 500 ms, and so does one after exactly 2000 ms.
    return passed > std::max(m_MilliSec1, m_MilliSec2) ? m_MilliSec1 : m_MilliSec2;
}

quint32 TDataDelay::CurrentDelay() const
{
    return CurrentDelay(TickCount());
}

void TDataDelay::MarkWaited(quint32 nowTick)
{
    m_lastTick = nowTick;
    m_hasWaited = true;
}

bool TDataDelay::Wait()
{
    if (!IsActive()) return false;
    // The delay can be 0 although the wait is active: with MilliSec1 0 and MilliSec2 500 the first
    // wait takes no time but is still recorded, so one that follows at once takes 500 ms.
    const quint32 delay = CurrentDelay();
    const bool hourglass = qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
    if (hourglass) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    bool broken = false;
    if (DelayWaitHook) {
        broken = DelayWaitHook(delay);
    } else {
        QDeadlineTimer deadline(delay);
        while (!deadline.hasExpired()) {
            // Events are served between sleeps of at most 10 ms, so handlers can run and change
            // state before Wait returns.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(std::min<qint64>(10, std::max<qint64>(0, deadline.remainingTime())));
        }
    }
    // The cursor goes back before Fail is called, so that an exception from there cannot leave the
    // hourglass behind.
    if (hourglass) QGuiApplication::restoreOverrideCursor();
    if (broken) GetPrompter()->Fail({m_message});
    MarkWaited(TickCount());
    return broken;
}

// ---- Permissions -----------------------------------------------------------------------------

LV_PUBLISHED(TOwnedAssignable, TAssignable) {}

LV_PUBLISHED(TProPermission, TOwnedAssignable)
{
    c.Prop("DenyTime", &Self::DenyTime, &Self::SetDenyTime).As("TDateTime");
    c.Prop("Setup", &Self::Setup, &Self::SetSetup);
    c.Prop("Remove", &Self::Remove, &Self::SetRemove);
}

TProPermission::TProPermission(TProtected *owner) : TOwnedAssignable(owner) {}

TProPermission::~TProPermission()
{
    // The accounts of derived classes are in this list too, since NewAccount enters each one, so
    // nothing else may delete them. The list is declared ahead of the account members because
    // their initialisers already append to it.
    for (TAccount *account : m_accountList) delete account;
}

bool TProPermission::IsExpired() const
{
    // A test task takes precedence: when the host supplies one, the deny time is not looked at.
    // Without one, a deny time of 0 means no limit.
    if (auto *host = dynamic_cast<IExpiryHost *>(Owner())) {
        if (IProTask *task = host->ExpireTestTask()) {
            task->SetResultValue(Variant(true));
            host->RunTaskFor(task);
            const Variant result = task->ResultValue();
            // A test that leaves no usable result reports expiry.
            if (result.IsNull() || result.IsEmpty()) return true;
            try {
                return result.AsBoolean();
            } catch (const Exception &) {
                return true;
            }
        }
    }
    return m_denyTime != 0 && Now() > m_denyTime;
}

bool TProPermission::ApplyExpiry()
{
    if (!IsExpired()) return false;
    // Setup and Remove are denied along with the rest. A later call that finds the permission
    // unexpired grants nothing back.
    for (TAccount *account : m_accountList) account->Deny();
    return true;
}

void TProPermission::SetDefaultRemove(const IPermissionBus *bus)
{
    if (bus && (bus->IsConfigurationBus() || DesignerMode || bus->IsDesignOrInspection()))
        m_remove->Deny();
    else
        m_remove->Grant();
}

LV_PUBLISHED(TVProPermission, TProPermission)
{
    c.Prop("View", &Self::View, &Self::SetView);
}

LV_PUBLISHED(TBusPermission, TVProPermission)
{
    c.Prop("Enter", &Self::Enter, &Self::SetEnter);
    c.Prop("Extend", &Self::Extend, &Self::SetExtend);
    c.Prop("Reshape", &Self::Reshape, &Self::SetReshape);
    c.Prop("DataCard", &Self::DataCard, &Self::SetDataCard);
    c.Prop("DataExport", &Self::DataExport, &Self::SetDataExport);
    c.Prop("Standalone", &Self::Standalone, &Self::SetStandalone).Default(true);
    c.Prop("LockMacros", &Self::LockMacros, &Self::SetLockMacros).Default(false);
    c.Prop("MaxInstance", &Self::MaxInstance, &Self::SetMaxInstance).Default(0);
}

void TBusPermission::SetLockMacros(bool value)
{
    if (value == m_lockMacros) return;
    m_lockMacros = value;
    if (value) {
        if (auto *bus = dynamic_cast<IPermissionBus *>(Owner()); bus && bus->TaskCount() > 0)
            bus->SwitchToReadOnly();
    }
}

bool TBusPermission::ApplyExpiry()
{
    // The base step runs first so that the owner is told only after the accounts are denied. Its
    // result is kept because asking IsExpired again would run the test task a second time.
    const bool expired = TVProPermission::ApplyExpiry();
    if (expired) {
        if (auto *host = dynamic_cast<IExpiryHost *>(Owner())) host->PermissionExpired();
    }
    return expired;
}

LV_PUBLISHED(TNodePermission, TVProPermission)
{
    c.Prop("Drop", &Self::Drop, &Self::SetDrop);
    c.Prop("TuneDrop", &Self::TuneDrop, &Self::SetTuneDrop);
    c.Prop("DataCardRoot", &Self::DataCardRoot, &Self::SetDataCardRoot);
}

LV_PUBLISHED(TDataPermission, TProPermission)
{
    c.Prop("Design", &Self::Design, &Self::SetDesign);
    c.Prop("Edit", &Self::Edit, &Self::SetEdit);
    c.Prop("Insert", &Self::Insert, &Self::SetInsert);
    c.Prop("Delete", &Self::Delete, &Self::SetDelete);
    c.Prop("Export", &Self::Export, &Self::SetExport);
    c.Prop("CascadeDel", &Self::CascadeDel, &Self::SetCascadeDel);
    c.Prop("MassInsert", &Self::MassInsert, &Self::SetMassInsert);
    c.Prop("MassEdit", &Self::MassEdit, &Self::SetMassEdit);
    c.Prop("MassDel", &Self::MassDel, &Self::SetMassDel);
    c.Prop("AddLevel", &Self::AddLevel, &Self::SetAddLevel);
    c.Prop("Extend", &Self::Extend, &Self::SetExtend);
    c.Prop("ChangeBooks", &Self::ChangeBooks, &Self::SetChangeBooks);
    c.Prop("ChangeGuide", &Self::ChangeGuide, &Self::SetChangeGuide);
    c.Prop("InplaceEdit", &Self::InplaceEdit, &Self::SetInplaceEdit);
    c.Prop("Sort", &Self::Sort, &Self::SetSort);
}

TDataPermission::TDataPermission(TProtected *owner) : TProPermission(owner)
{
    // Wait passes this number to Fail when the user breaks it off, so each of the three rights
    // gets its own message.
    m_Edit->Delay()->SetMessageNumber(50585);
    m_Insert->Delay()->SetMessageNumber(50584);
    m_Delete->Delay()->SetMessageNumber(50583);
}

void TDataPermission::DenyEditing()
{
    m_Edit->Deny();
    m_Insert->Deny();
    m_Delete->Deny();
}

void TDataPermission::GrantEditing()
{
    m_Edit->Grant();
    m_Insert->Grant();
    m_Delete->Grant();
}

bool TDataPermission::IsReadOnly() const
{
    // One right is enough to make this false: with Insert alone granted to the current applicant
    // the data is not read-only.
    return !m_Edit->IsGranted() && !m_Insert->IsGranted() && !m_Delete->IsGranted();
}

LV_PUBLISHED(TFieldPermission, TVProPermission)
{
    c.Prop("Undo", &Self::Undo, &Self::SetUndo);
    c.Prop("Edit", &Self::Edit, &Self::SetEdit);
    c.Prop("Insert", &Self::Insert, &Self::SetInsert);
    c.Prop("MassEdit", &Self::MassEdit, &Self::SetMassEdit);
    c.Prop("Scrambled", &Self::Scrambled, &Self::SetScrambled).Default(false);
    c.Prop("Key", &Self::Key, &Self::SetKey);
}

// Adds no right of its own; View, Setup, Remove and the deny time come from the base classes.
LV_PUBLISHED(TTaskPermission, TVProPermission) {}
