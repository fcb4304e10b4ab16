/*
 * Decides whether a published property of a component may be read or written, and refuses changes
 * to those rules while a latch is locked. A question goes from TProtected to its TACL, which looks
 * at its entries and then asks its extra list. A change goes through a setter that calls Guard,
 * which ends in TLatch::Guard and raises before the setter modifies anything. The links to lists
 * and latches are plain pointers, kept valid by free notifications. The rest gives components
 * their identity text and routes Qt events to a component's WndProc.
 */
#include "lumivane/model/settings/unique.h"

#include "lumivane/foundation/checksums.h"
#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/model/settings/services.h"
#include "platform/classes/filer.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/format.h"

#include <QEvent>
#include <QObject>
#include <QUuid>

LV_DEFINE_ENUM(TACEItem, aceRead, aceWrite);
LV_DEFINE_SET(TACEAccess, TACEItem);

void RaiseSafeguard(int caption, const QString &name)
{
    throw ESafeguardMeasure(Format(LexiconText(caption), {name}));
}

namespace {

QString FreshGuidText()
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
}

} // namespace

// ---- TUnique ---------------------------------------------------------------------------------

LV_PUBLISHED(TUnique, TComponent)
{
    c.Prop("GUID", &Self::GetGUID, &Self::SetGUID);
}

TUnique::TUnique(TComponent *owner) : TComponent(owner) {}

void TUnique::SetGUID(const QString &value)
{
    // Outside streaming the value is dropped without an error; code that wants another identity
    // calls NewGUID or NewGUIDText.
    if (IsStreaming()) m_guid = value;
}

void TUnique::NewGUID()
{
    m_guid = StrCRC32Hex(FreshGuidText());
}

void TUnique::NewGUIDText()
{
    m_guid = FreshGuidText();
}

bool TUnique::IsStreaming() const
{
    return InState(csLoading) || InState(csReading) || InState(csWriting) || Assigning;
}

void TUnique::Loaded()
{
    TComponent::Loaded();
    // An object whose stream held no GUID gets its identity here, while a loaded one is kept.
    if (m_guid.isEmpty()) NewGUID();
}

// Reading the flag uses it up, so each guard to be skipped needs the flag set again.
bool TUnique::TakeSkipGuard()
{
    if (!SkipGuard) return false;
    SkipGuard = false;
    return true;
}

// ---- TProtected ------------------------------------------------------------------------------

LV_PUBLISHED(TProtected, TUnique)
{
    c.Prop("ACL", &Self::ACL, &Self::SetACL);
}

TProtected::TProtected(TComponent *owner) : TUnique(owner) {}

TProtected::~TProtected()
{
    // Otherwise the list would later notify an object that is gone. If the list was freed first,
    // Notification has already cleared the pointer.
    if (m_acl) m_acl->RemoveFreeNotification(this);
}

void TProtected::SetACL(TACL *acl)
{
    if (acl == m_acl) return;
    // Both guards run before any link changes, so a refusal leaves the old list and its
    // notification in place. Setting the same list again returns above and does not use up the
    // skip flag.
    if (!TakeSkipGuard()) {
        if (m_acl) m_acl->Guard();
        if (acl) acl->Guard();
    }
    if (m_acl) m_acl->RemoveFreeNotification(this);
    m_acl = acl;
    if (m_acl) m_acl->FreeNotification(this);
}

TLatch *TProtected::GetLatch() const
{
    return m_acl ? m_acl->Latch() : nullptr;
}

bool TProtected::IsLatched() const
{
    const TLatch *latch = GetLatch();
    return latch && latch->Locked();
}

// Passes for the object itself, and for any other object while this one has no locked latch.
// Otherwise both must have the same latch; a null object or one without IProtected is refused.
void TProtected::CheckSameLatch(TObject *other)
{
    if (other == this || !IsLatched()) return;
    if (IProtected *p = ProtectionOf(other); p && p->GetLatch() == GetLatch()) return;
    RaiseSafeguard(kCaptionForbidden, Name());
}

bool TProtected::CanReadProperty(const TPropInfo *prop)
{
    if (IsPropertyExempt(prop)) return false;
    return !m_acl || m_acl->Allows(prop, aceRead);
}

bool TProtected::CanWriteProperty(const TPropInfo *prop)
{
    if (IsPropertyExempt(prop)) return false;
    return !m_acl || m_acl->Allows(prop, aceWrite);
}

QString TProtected::GetClassCaption() const
{
    QString name = NameWithoutPrefix(ClassName());
    if (name.isEmpty()) name = QStringLiteral("Unknown");
    return GetDictionary()->Translate(name);
}

void TProtected::Notification(TComponent *component, TOperation operation)
{
    TUnique::Notification(component, operation);
    if (operation == opRemove && component == m_acl) m_acl = nullptr;
}

IProtected *ProtectionOf(TObject *object)
{
    return dynamic_cast<IProtected *>(object);
}

bool CanViewObject(TComponent *component)
{
    if (!component) return false;
    IProtected *p = ProtectionOf(component);
    return !p || p->CanView();
}

bool CanSetupObject(TComponent *component)
{
    if (!component) return false;
    IProtected *p = ProtectionOf(component);
    return !p || p->CanSetup();
}

bool CanRemoveObject(TComponent *component)
{
    IProtected *p = ProtectionOf(component);
    return !p || p->CanRemove();
}

// ---- TLatch ----------------------------------------------------------------------------------

LV_PUBLISHED(TLatch, TUnique)
{
    c.Prop("Locked", &Self::Locked, &Self::SetLocked).Stored(false);
}

TLatch::TLatch(TComponent *owner) : TUnique(owner) {}

// Refusing deletion here would end the program; CheckFree does it before removal instead.
TLatch::~TLatch() = default;

void TLatch::SetLocked(bool value)
{
    if (value == m_locked) return;
    // A stream never unlocks a latch: it is read locked whatever the stream holds.
    if (InState(csReading) || InState(csLoading)) return;
    // When the dialog is declined the state stays as it was: AskLock answers false and the latch
    // stays unlocked, AskUnlock answers false and it stays locked. When AskUnlock raises, the
    // assignment is not reached and the latch stays locked too.
    if (value)
        m_locked = AskLock();
    else
        m_locked = !AskUnlock();
}

void TLatch::Guard()
{
    // The skip flag is used up even when the latch is unlocked and would not have refused.
    if (TakeSkipGuard()) return;
    if (InState(csLoading) || InState(csReading) || InState(csDestroying)) return;
    if (m_locked) RaiseSafeguard(kCaptionLatchLocked, Name());
}

void TLatch::CheckFree() const
{
    // Unlike Guard, this does not look at the skip flag. A locked latch may go together with its
    // owner, so the owner's state is asked as well.
    if (!IsDestroying(Owner()) && m_locked && !InState(csDestroying))
        RaiseSafeguard(kCaptionLatchLocked, Name());
}

// The key comes from this object's address, so the bytes are meant for Recall on the same object
// and lose their meaning once it is gone. They must not be streamed.
QByteArray TLatch::Remember(const QString &text) const
{
    return EncipherText(text.toUtf8(), quint32(reinterpret_cast<quintptr>(this)));
}

QString TLatch::Recall(const QByteArray &data) const
{
    if (data.isEmpty()) return QString();
    return QString::fromUtf8(DecipherText(data, quint32(reinterpret_cast<quintptr>(this))));
}

bool TLatch::AskLock()
{
    // After a successful unlock the dialog starts with the name and password given then; without
    // one, Recall yields empty texts.
    QString name = Recall(m_rememberedName);
    QString password = Recall(m_rememberedPassword);
    QString confirmation = password;
    if (!InputLatchLock(name, password, confirmation)) return false;
    // The seal holds the name enciphered with the password. AskUnlock tests a password by
    // deciphering the seal and comparing the result with the name typed in.
    m_sealed = EncryptString(CodePageEncode(name), password);
    return true;
}

bool TLatch::AskUnlock()
{
    // A latch that was never sealed has nothing to compare with and opens without asking.
    if (m_sealed.isEmpty()) return true;
    QString name;
    QString password;
    const bool ok = InputLatchUnlock(name, password);
    // Raises before the remembered texts are touched, so a wrong answer keeps the earlier ones,
    // whereas a declined dialog clears them below.
    if (ok && CodePageDecode(DecryptString(m_sealed, password)) != name)
        RaiseSafeguard(kCaptionCannotOpen, Name());
    m_rememberedName = ok ? Remember(name) : QByteArray();
    m_rememberedPassword = ok ? Remember(password) : QByteArray();
    return ok;
}

void TLatch::DefineProperties(TFiler *filer)
{
    TUnique::DefineProperties(filer);
    // The seal is raw bytes and travels as hexadecimal text: the bytes 0x0A 0xFF are written as
    // "0AFF". A latch without a seal writes nothing.
    filer->DefineProperty(
        QStringLiteral("b"),
        [this](TReader *reader) {
            m_sealed = QByteArray::fromHex(reader->ReadString().toLatin1());
        },
        [this](TWriter *writer) {
            writer->WriteString(QString::fromLatin1(m_sealed.toHex().toUpper()));
        },
        !m_sealed.isEmpty());
}

// ---- TACE ------------------------------------------------------------------------------------

LV_PUBLISHED(TACE, TCollectionItem)
{
    c.Prop("Access", &Self::Access, &Self::SetAccess).Default(TACEAccess());
    c.Prop("Name", &Self::Name, &Self::SetName).As("TPropertyName");
}

// Runs while the argument of the base constructor is evaluated, so a refusal comes before any part
// of the entry exists. It is static because there is no object to call it on yet.
TCollection *TACE::Guarded(TCollection *collection)
{
    if (auto *list = dynamic_cast<TACEList *>(collection); list && list->ACL())
        list->ACL()->Guard();
    return collection;
}

TACE::TACE(TCollection *collection) : TCollectionItem(Guarded(collection)) {}

TACL *TACE::ACL() const
{
    auto *list = dynamic_cast<TACEList *>(Collection());
    return list ? list->ACL() : nullptr;
}

void TACE::SetAccess(TACEAccess value)
{
    if (value == m_access) return;
    if (TACL *acl = ACL()) acl->Guard();
    m_access = value;
}

void TACE::SetName(const QString &value)
{
    if (value == m_name) return;
    if (TACL *acl = ACL()) {
        acl->Guard();
        if (acl->FindEntry(value)) RaiseSafeguard(kCaptionItemExists, value);
    }
    m_name = value;
}

void TACE::Assign(TPersistent *source)
{
    if (auto *other = dynamic_cast<TACE *>(source)) {
        // Copying goes through the setters, so it is guarded and the name must be new to the
        // target list. The name comes first: when it is refused as a duplicate, the access is
        // still unchanged.
        SetName(other->Name());
        SetAccess(other->Access());
        return;
    }
    TCollectionItem::Assign(source);
}

QString TACE::DisplayName() const
{
    if (!m_name.isEmpty()) return m_name;
    // Index counts from 0, so an unnamed first entry shows as "Untitled 1".
    return Format(QStringLiteral("%s %d"), {QStringLiteral("Untitled"), Index() + 1});
}

// ---- TACEList --------------------------------------------------------------------------------

LV_PUBLISHED(TACEList, TOwnedCollection) {}

TACEList::TACEList(TACL *owner) : TOwnedCollection(owner, TACE::StaticClassInfo()), m_acl(owner) {}

void TACEList::Notify(TCollectionItem *item, TCollectionNotification action)
{
    TOwnedCollection::Notify(item, action);
    // Extraction is reported from the item's destructor, where a refusal cannot be raised;
    // additions are guarded by the entry's constructor before the item exists.
    if (action == cnDeleting && m_acl) m_acl->Guard();
}

// ---- TACL ------------------------------------------------------------------------------------

LV_PUBLISHED(TACL, TUnique)
{
    c.Prop("Latch", &Self::Latch, &Self::SetLatch);
    c.Prop("Props", &Self::Props, &Self::SetProps);
    c.Prop("ExtraACL", &Self::ExtraACL, &Self::SetExtraACL);
    c.Prop("Negative", &Self::Negative, &Self::SetNegative).Default(false);
}

TACL::TACL(TComponent *owner) : TUnique(owner), m_props(new TACEList(this)) {}

// Refusing deletion here would end the program; CheckFree does it before removal instead.
// The component destructor tells the latch and the extra list that this list goes; removing
// the links here first would keep that news from a list that names this one as its extra.
TACL::~TACL()
{
    // Deleting the entries can reach Guard through TACEList::Notify. Without a latch Guard does
    // nothing, so no refusal is raised inside this destructor.
    m_latch = nullptr;
    delete m_props;
}

void TACL::SetLatch(TLatch *latch)
{
    if (latch == m_latch) return;
    // Both latches are asked: a list can neither leave a locked latch nor be put under one, except
    // where that latch's own guard lets it pass, as while it is loading.
    if (!TakeSkipGuard()) {
        if (m_latch) m_latch->Guard();
        if (latch) latch->Guard();
    }
    if (m_latch) m_latch->RemoveFreeNotification(this);
    m_latch = latch;
    if (m_latch) m_latch->FreeNotification(this);
}

void TACL::SetProps(TACEList *list)
{
    Guard();
    m_props->Assign(list);
}

void TACL::SetExtraACL(TACL *list)
{
    if (list == m_extra) return;
    // Three lists are concerned and each must be free to change: this one, the new extra and the
    // old extra. The skip flag of this list is not consulted here.
    Guard();
    if (list) list->Guard();
    if (m_extra) m_extra->Guard();
    if (m_extra) m_extra->RemoveFreeNotification(this);
    m_extra = list;
    if (m_extra) m_extra->FreeNotification(this);
}

void TACL::SetNegative(bool value)
{
    if (value == m_negative) return;
    Guard();
    m_negative = value;
}

bool TACL::IsActive() const
{
    return !m_latch || m_latch->Locked();
}

void TACL::Guard()
{
    if (m_latch) m_latch->Guard();
}

void TACL::CheckFree()
{
    if (!IsDestroying(Owner()) && !InState(csDestroying)) Guard();
}

TACE *TACL::FindEntry(const QString &name) const
{
    for (int i = 0; i < m_props->Count(); ++i) {
        TACE *entry = m_props->Items(i);
        if (entry->Name().compare(name, Qt::CaseInsensitive) == 0) return entry;
    }
    return nullptr;
}

bool TACL::Allows(const TPropInfo *prop, TACEItem kind) const
{
    return AllowsAt(prop, kind, 0);
}

// The first list that allows ends the search, so an extra list can add permissions but not take
// them away. Take an entry "Width" with aceRead alone: in both modes reading is allowed and
// writing is left to the extra list. A property without an entry is allowed by a negative list and
// passed on by a plain one.
bool TACL::AllowsAt(const TPropInfo *prop, TACEItem kind, int depth) const
{
    // Extra lists may be chained into a loop; a chain longer than any sensible one is taken
    // as such a loop and allows nothing more.
    if (!prop || depth > kMaxExtraChain) return false;
    const TACE *entry = FindEntry(prop->Name);
    // An unlocked latch lifts the whole list. This holds for an extra list too, which then allows
    // the property for the lists that chain to it.
    if (!IsActive()) return true;
    // A property that holds a TACL stays open whatever the entries say. The class must be TACL
    // itself; a derived one does not match.
    const TTypeInfo *type = prop->PropType();
    if (type->Kind == tkClass && type->ClassType && type->ClassType() == TACL::StaticClassInfo())
        return true;
    if (m_negative) {
        if (!entry || entry->Access().Contains(kind)) return true;
    } else if (entry && entry->Access().Contains(kind)) {
        return true;
    }
    // When nothing allows the property, a list that is its own extra is asked at depths 0 to 64,
    // which is 65 times, and the call at depth 65 answers false.
    return m_extra && m_extra->AllowsAt(prop, kind, depth + 1);
}

void TACL::Notification(TComponent *component, TOperation operation)
{
    TUnique::Notification(component, operation);
    if (operation != opRemove) return;
    if (component == m_latch) m_latch = nullptr;
    if (component == m_extra) m_extra = nullptr;
}

void FreeGuarded(TComponent *component)
{
    if (!component) return;
    if (auto *latch = dynamic_cast<TLatch *>(component))
        latch->CheckFree();
    else if (auto *acl = dynamic_cast<TACL *>(component))
        acl->CheckFree();
    delete component;
}

// ---- TProWinComp -----------------------------------------------------------------------------

class TUtilityReceiver : public QObject {
public:
    explicit TUtilityReceiver(TProWinComp *owner) : m_owner(owner) {}
    // An exception must not pass through Qt's event dispatch. After one, the event counts as
    // handled.
    bool event(QEvent *e) override
    {
        try {
            return m_owner->WndProc(e);
        } catch (...) {
            HandleApplicationException(std::current_exception());
            return true;
        }
    }
    // Names QObject::event directly, because a call to event would lead back to WndProc and from
    // there to DefaultHandler without end.
    bool BaseEvent(QEvent *e) { return QObject::event(e); }

private:
    TProWinComp *m_owner;
};

LV_PUBLISHED(TProWinComp, TProtected) {}

TProWinComp::TProWinComp(TComponent *owner) : TProtected(owner) {}

TProWinComp::~TProWinComp()
{
    // Deleting the receiver also removes events still posted to it, so none reaches a destroyed
    // component.
    delete m_handle;
}

QObject *TProWinComp::GetHandle()
{
    // The receiver belongs to the thread that makes this first call, and posted events are
    // delivered in that thread.
    if (!m_handle) m_handle = new TUtilityReceiver(this);
    return m_handle;
}

bool TProWinComp::WndProc(QEvent *message)
{
    return DefaultHandler(message);
}

bool TProWinComp::DefaultHandler(QEvent *message)
{
    // The cast holds because GetHandle is the one place that sets m_handle. Before the first
    // GetHandle there is no receiver, and the message counts as not handled.
    return m_handle ? static_cast<TUtilityReceiver *>(m_handle)->BaseEvent(message) : false;
}
