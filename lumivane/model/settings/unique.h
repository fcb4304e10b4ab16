#pragma once
// Unique and protected objects. TUnique gives a component an identity text that survives saving
// and loading; TProtected adds rights (view, set up, remove, read or write a published property)
// answered by the object itself and by an optional access list (TACL) that a password latch
// (TLatch) freezes and activates. Refusals raise ESafeguardMeasure with a lexicon caption.

#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/rtl/exceptions.h"

#include <QByteArray>
#include <QString>

class QEvent;
class QObject;

class TACL;
class TLatch;

/// A refusal of the rights and latch machinery.
LV_DECLARE_EXCEPTION(ESafeguardMeasure, Exception);

/// Lexicon captions of the refusals.
inline constexpr int kCaptionForbidden = 229;   // "%s" - Forbidden
inline constexpr int kCaptionLatchLocked = 230; // Latch "%s" is locked
inline constexpr int kCaptionItemExists = 231;  // Item with the name of "%s" already exists.
inline constexpr int kCaptionCannotOpen = 232;  // Cannot open %s. Your user name and password...

/// Raises ESafeguardMeasure with the lexicon caption formatted with name.
[[noreturn]] void RaiseSafeguard(int caption, const QString &name);

enum TACEItem { aceRead, aceWrite };
LV_DECLARE_ENUM(TACEItem);
LV_DECLARE_SET(TACEAccess, TACEItem);

/// The rights interface of every protected object; an object without it is unrestricted.
class IProtected {
public:
    virtual ~IProtected() = default;
    /// Refuses (229) when this object is latched and other does not share its latch.
    virtual void CheckSameLatch(TObject *other) = 0;
    /// The latch of the object's access list, or null.
    virtual TLatch *GetLatch() const = 0;
    virtual bool CanView() = 0;
    virtual bool CanSetup() = 0;
    virtual bool CanRemove() = 0;
    virtual bool CanReadProperty(const TPropInfo *prop) = 0;
    virtual bool CanWriteProperty(const TPropInfo *prop) = 0;
    virtual bool IsPropertyExempt(const TPropInfo *prop) = 0;
};

/// A component with a persistent identity (published GUID, set only by streaming and copying).
class TUnique : public TComponent {
    LV_CLASS(TUnique)

public:
    explicit TUnique(TComponent *owner);

    /// The identity text.
    virtual QString GetGUID() const { return m_guid; }
    /// Stores the value only while IsStreaming holds.
    void SetGUID(const QString &value);
    /// A new identity: the CRC-32 of a fresh GUID text as 8 upper-case hexadecimal digits.
    virtual void NewGUID();
    /// A new identity: a fresh GUID in its braced text form.
    void NewGUIDText();
    void ClearGUID() { m_guid.clear(); }
    /// Loading, reading or writing, or the assigning flag is set.
    bool IsStreaming() const;
    /// After the inherited step an empty identity gets NewGUID.
    void Loaded() override;

    /// When set, the next latch guard on this object is skipped (and the flag cleared).
    bool SkipGuard = false;
    /// Set by the bus while it clones the object.
    bool Copying = false;
    /// Set by an owner while it copies published properties into the object.
    bool Assigning = false;

protected:
    /// Clears the skip flag and answers true when it was set.
    bool TakeSkipGuard();

private:
    QString m_guid;
};

/// A unique object with rights; the base of buses, nodes, field extensions and tasks.
class TProtected : public TUnique, public IProtected {
    LV_CLASS(TProtected)

public:
    explicit TProtected(TComponent *owner);
    ~TProtected() override;

    TACL *ACL() const { return m_acl; }
    /// Guards the old and the new list (unless the skip flag is set), then re-points the
    /// free notification.
    void SetACL(TACL *acl);

    void CheckSameLatch(TObject *other) override;
    TLatch *GetLatch() const override;
    bool CanView() override { return true; }
    bool CanSetup() override { return true; }
    bool CanRemove() override { return true; }
    bool CanReadProperty(const TPropInfo *prop) override;
    bool CanWriteProperty(const TPropInfo *prop) override;
    bool IsPropertyExempt(const TPropInfo *) override { return false; }

    /// The object has an ACL whose latch is locked.
    bool IsLatched() const;
    /// The class name without its first letter ("Unknown" when empty), translated.
    virtual QString GetClassCaption() const;

    void Notification(TComponent *component, TOperation operation) override;

private:
    TACL *m_acl = nullptr;
};

/// The IProtected of an object, or null.
IProtected *ProtectionOf(TObject *object);
/// False for null; true without IProtected; else CanView.
bool CanViewObject(TComponent *component);
/// False for null; true without IProtected; else CanSetup.
bool CanSetupObject(TComponent *component);
/// True for null; true without IProtected; else CanRemove.
bool CanRemoveObject(TComponent *component);

/// A password latch that freezes an access list. Created locked and read from streams locked;
/// the user name enciphered with the password streams as the hidden value "b".
class TLatch : public TUnique {
    LV_CLASS(TLatch)

public:
    explicit TLatch(TComponent *owner);
    ~TLatch() override;

    bool Locked() const { return m_locked; }
    /// Locking asks for name and password (AskLock); unlocking asks for them (AskUnlock) and
    /// raises 232 when they do not open the seal.
    void SetLocked(bool value);
    /// Raises 230 while locked, unless loading, reading or destroying (or the skip flag).
    void Guard();
    /// Raises 230 when the latch is locked and its owner is not being destroyed: a locked latch
    /// cannot be deleted by itself. Call it before freeing the latch.
    void CheckFree() const;

    bool AskLock();
    bool AskUnlock();
    /// The sealed user name (empty when never sealed).
    const QByteArray &SealedName() const { return m_sealed; }

    void DefineProperties(TFiler *filer) override;

private:
    QByteArray Remember(const QString &text) const;
    QString Recall(const QByteArray &data) const;

    bool m_locked = true;
    QByteArray m_sealed;
    QByteArray m_rememberedPassword;
    QByteArray m_rememberedName;
};

/// One entry of an access list: a published property name and what may be done with it.
class TACE : public TCollectionItem {
    LV_CLASS(TACE)

public:
    /// Guards the owning list before the item is created.
    explicit TACE(TCollection *collection);

    TACEAccess Access() const { return m_access; }
    void SetAccess(TACEAccess value);
    const QString &Name() const { return m_name; }
    /// Guards; raises 231 when the list already has an entry of that name (any case, the entry
    /// itself included).
    void SetName(const QString &value);
    void Assign(TPersistent *source) override;
    QString DisplayName() const override;
    /// The access list holding the entry, or null.
    TACL *ACL() const;

private:
    static TCollection *Guarded(TCollection *collection);
    TACEAccess m_access;
    QString m_name;
};

/// The entries of an access list; removing one through Delete is guarded.
class TACEList : public TOwnedCollection {
    LV_CLASS(TACEList)

public:
    explicit TACEList(TACL *owner);
    TACL *ACL() const { return m_acl; }
    TACE *Items(int index) const { return static_cast<TACE *>(TCollection::Items(index)); }

protected:
    void Notify(TCollectionItem *item, TCollectionNotification action) override;

private:
    TACL *m_acl;
};

/// An access control list over published properties.
class TACL : public TUnique {
    LV_CLASS(TACL)

public:
    explicit TACL(TComponent *owner);
    ~TACL() override;

    TLatch *Latch() const { return m_latch; }
    void SetLatch(TLatch *latch);
    TACEList *Props() const { return m_props; }
    /// Guards, then assigns the entries.
    void SetProps(TACEList *list);
    TACL *ExtraACL() const { return m_extra; }
    void SetExtraACL(TACL *list);
    bool Negative() const { return m_negative; }
    void SetNegative(bool value);

    /// No latch, or the latch is locked.
    bool IsActive() const;
    /// The latch's guard, when there is a latch.
    void Guard();
    /// Guards unless the owner is being destroyed. Call it before freeing the list.
    void CheckFree();
    /// The first entry of that name (any case), or null.
    TACE *FindEntry(const QString &name) const;
    bool Allows(const TPropInfo *prop, TACEItem kind) const;

    void Notification(TComponent *component, TOperation operation) override;

private:
    static constexpr int kMaxExtraChain = 64;
    bool AllowsAt(const TPropInfo *prop, TACEItem kind, int depth) const;

    TLatch *m_latch = nullptr;
    TACEList *m_props;
    TACL *m_extra = nullptr;
    bool m_negative = false;
};

/// A protected object that receives messages: events posted to its utility receiver (made on
/// first request) are dispatched to WndProc. Exceptions never leave the event loop: they go to
/// the program's exception handler.
class TProWinComp : public TProtected {
    LV_CLASS(TProWinComp)

public:
    explicit TProWinComp(TComponent *owner);
    ~TProWinComp() override;

    /// The receiver of the object's messages, made on the first call.
    QObject *GetHandle();
    bool HandleAllocated() const { return m_handle != nullptr; }

    /// Dispatches a message; the default passes it to DefaultHandler. True when handled.
    virtual bool WndProc(QEvent *message);
    /// What happens to a message nobody handles: the receiver's default processing.
    virtual bool DefaultHandler(QEvent *message);

private:
    friend class TUtilityReceiver;
    QObject *m_handle = nullptr;
};

/// Frees a component after the refusal checks of latches and access lists (CheckFree); the
/// refusal raises ESafeguardMeasure and leaves the component in place.
void FreeGuarded(TComponent *component);
