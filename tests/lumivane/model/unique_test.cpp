/*
 * Checks how an object's identity, its property access list and the latch that locks this list
 * work together. One root component owns the object, list and latch of a test, and the usual path
 * is BuildLocked: attach the open latch, fill the list, give it to the object, then lock through
 * scripted dialogs. From then on changes raise ESafeguardMeasure, whose text is compared with the
 * lexicon's. The dialog hooks are shared by all latches, so a script holds them just for its
 * scope. The last test stands apart and sends posted events through a component's handle.
 */
#include "lumivane/model/settings/unique.h"

#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/settings/services.h"
#include "platform/classes/filer.h"
#include "platform/rtl/format.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QRegularExpression>

#include <memory>

namespace {

// A protected object with one published string property and a bus-like exemption.
class TGuarded : public TProtected {
    LV_CLASS(TGuarded)

public:
    explicit TGuarded(TComponent *owner) : TProtected(owner) {}
    QString Caption;
    QString Secret;
    bool IsPropertyExempt(const TPropInfo *prop) override
    {
        // Exempt means refused, not allowed: with no list at all Caption can be read and Secret
        // cannot.
        return prop->Name == QLatin1String("Secret");
    }
};

// Makes the two strings findable by name, which the checks need because they take a TPropInfo.
// GUID and ACL, also looked up by name in the tests, are not listed here and come with the
// TProtected base.
LV_PUBLISHED(TGuarded, TProtected)
{
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    c.Prop("Secret", &Self::Secret, &Self::Secret);
}

const TPropInfo *Prop(TObject *obj, const char *name)
{
    const TPropInfo *p = GetPropInfo(obj, QString::fromLatin1(name));
    // A failed EXPECT is recorded and the null pointer is still returned, since gtest's fatal
    // assertions cannot be used in a function that returns a value.
    EXPECT_NE(p, nullptr) << name;
    return p;
}

// Builds the expected message from the same lexicon text as the model, so a reworded caption does
// not break the tests while a wrong caption number or name does.
QString Refusal(int caption, const QString &name)
{
    return Format(LexiconText(caption), {name});
}

// Replaces the latch dialogs for one test.
struct DialogScript {
    DialogScript(QString user, QString password, bool ok)
    {
        // The strings are captured by value, so the hook does not depend on the constructor's
        // arguments. Returning false plays the user's cancel. The password goes into both p and c,
        // so the two always agree.
        InputLatchLockHook = [=](QString &u, QString &p, QString &c) {
            if (!ok) return false;
            u = user;
            p = password;
            c = password;
            return true;
        };
        InputLatchUnlockHook = [=](QString &u, QString &p) {
            if (!ok) return false;
            u = user;
            p = password;
            return true;
        };
    }
    ~DialogScript()
    {
        // The hooks are set to null and not to their former values. Scripts must therefore not
        // overlap: the end of an inner one would also remove the outer one's answers.
        InputLatchLockHook = nullptr;
        InputLatchUnlockHook = nullptr;
    }
};

class UniqueTest : public ::testing::Test {
protected:
    // Also called by hand in the list table test. Assigning a new root then destroys the former
    // one with what it owns, and the raw pointers below are set again to the new objects.
    void SetUp() override
    {
        RegisterClasses(
            {TGuarded::StaticClassInfo(), TLatch::StaticClassInfo(), TACL::StaticClassInfo()});
        root = std::make_unique<TComponent>(nullptr);
        root->SetName(QStringLiteral("Root"));
        obj = new TGuarded(root.get());
        obj->SetName(QStringLiteral("Obj"));
        acl = new TACL(root.get());
        acl->SetName(QStringLiteral("Acl"));
        latch = new TLatch(root.get());
        latch->SetName(QStringLiteral("Latch1"));
    }
    // Unlocks the (never sealed) latch, builds the list, locks it again.
    void BuildLocked(bool negative,
                     std::initializer_list<std::pair<const char *, TACEAccess>> entries)
    {
        // The order matters, because a list whose latch is locked refuses a new latch, new entries
        // and a changed Negative. All of this has to be done before the lock at the end.
        latch->SetLocked(false);
        acl->SetLatch(latch);
        acl->SetNegative(negative);
        for (const auto &[name, access] : entries) {
            auto *e = static_cast<TACE *>(acl->Props()->Add());
            e->SetName(QString::fromLatin1(name));
            e->SetAccess(access);
        }
        obj->SetACL(acl);
        // Locking asks for a name and password through the hook. The script ends with this method,
        // so a test that unlocks later must bring its own.
        DialogScript dialogs(QStringLiteral("admin"), QStringLiteral("pw"), true);
        latch->SetLocked(true);
        // A fatal failure in a helper leaves just the helper; the calling test would go on with an
        // unlocked latch.
        ASSERT_TRUE(latch->Locked());
    }

    // Owns the three objects below, so their pointers are valid no longer than this root.
    std::unique_ptr<TComponent> root;
    TGuarded *obj = nullptr;
    TACL *acl = nullptr;
    TLatch *latch = nullptr;
};

TEST_F(UniqueTest, NewIdentityIsEightHexDigitsAndBusFormIsBracedGuid)
{
    obj->NewGUID();
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9A-F]{8}$")).match(obj->GetGUID()).hasMatch())
        << obj->GetGUID().toStdString();
    const QString first = obj->GetGUID();
    obj->NewGUID();
    // Two calls in a row must differ, which a constant or a value derived from the object would
    // not pass.
    EXPECT_NE(obj->GetGUID(), first);
    obj->NewGUIDText();
    EXPECT_TRUE(
        QRegularExpression(
            QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"))
            .match(obj->GetGUID())
            .hasMatch())
        << obj->GetGUID().toStdString();
    obj->ClearGUID();
    EXPECT_TRUE(obj->GetGUID().isEmpty());
}

TEST_F(UniqueTest, IdentityIsSetOnlyByStreamingAndCopying)
{
    obj->NewGUID();
    const QString id = obj->GetGUID();
    // Setting the property by its text is ignored without an error: the identity stays as it was.
    // The same setter takes the value once Assigning is true, the state that stands for copying
    // here.
    SetPropValueText(obj, QStringLiteral("GUID"), QStringLiteral("DEADBEEF"));
    EXPECT_EQ(obj->GetGUID(), id);
    obj->Assigning = true;
    obj->SetGUID(QStringLiteral("CAFEBABE"));
    obj->Assigning = false;
    EXPECT_EQ(obj->GetGUID(), QStringLiteral("CAFEBABE"));

    // Streaming carries the identity into a fresh object.
    TGuarded source(nullptr);
    source.NewGUID();
    TMemoryStream stream;
    WriteComponentToStream(&stream, &source);
    // Writing leaves the position at the end, so the stream has to be rewound before it is read.
    stream.SetPosition(0);
    TGuarded copy(nullptr);
    ReadComponentFromStream(&stream, &copy);
    EXPECT_EQ(copy.GetGUID(), source.GetGUID());
}

TEST_F(UniqueTest, LoadedGivesAnIdentityWhenTheStreamHadNone)
{
    TGuarded source(nullptr); // no identity
    TMemoryStream stream;
    WriteComponentToStream(&stream, &source);
    stream.SetPosition(0);
    TGuarded copy(nullptr);
    ReadComponentFromStream(&stream, &copy);
    // The source had no identity to carry over, so the eight characters can only have been made
    // while the copy was being read.
    EXPECT_EQ(copy.GetGUID().size(), 8);
}

TEST_F(UniqueTest, PropertyChecksWithoutList)
{
    EXPECT_TRUE(obj->CanReadProperty(Prop(obj, "Caption")));
    EXPECT_TRUE(obj->CanWriteProperty(Prop(obj, "Caption")));
    EXPECT_FALSE(obj->CanReadProperty(Prop(obj, "Secret"))); // exempt
}

TEST_F(UniqueTest, PositiveAndNegativeLists)
{
    // Under a locked latch a negative list allows what it does not name, and a positive list
    // refuses it. Once a property is named, both kinds grant exactly the entry's accesses: with
    // aceRead alone, reading is allowed and writing refused.
    struct Case {
        const char *Label;
        bool Negative;
        bool HasEntry;
        TACEAccess Access;
        bool Read, Write;
    };
    const Case cases[] = {
        {"negative, no entry", true, false, {}, true, true},
        {"negative, empty access", true, true, {}, false, false},
        {"negative, read only", true, true, {aceRead}, true, false},
        {"positive, no entry", false, false, {}, false, false},
        {"positive, read only", false, true, {aceRead}, true, false},
        {"positive, both", false, true, {aceRead, aceWrite}, true, true},
    };
    for (const Case &c : cases) {
        // Fresh objects are needed for each case, since the list of the case before is locked and
        // would refuse the next setup.
        SetUp();
        // In the cases without an entry the list still names another property with full access,
        // which shows that a foreign entry has no effect on Caption. Their Access value is not
        // used.
        if (c.HasEntry)
            BuildLocked(c.Negative, {{"Caption", c.Access}});
        else
            BuildLocked(c.Negative, {{"Other", {aceRead, aceWrite}}});
        EXPECT_EQ(obj->CanReadProperty(Prop(obj, "Caption")), c.Read) << c.Label;
        EXPECT_EQ(obj->CanWriteProperty(Prop(obj, "Caption")), c.Write) << c.Label;
        // The ACL property itself is never hidden by an active list.
        EXPECT_TRUE(obj->CanReadProperty(Prop(obj, "ACL"))) << c.Label;
    }
}

TEST_F(UniqueTest, ExtraListAndUnlockedLatchAllow)
{
    auto *extra = new TACL(root.get());
    auto *e = static_cast<TACE *>(extra->Props()->Add());
    // Written in lower case on purpose: the entry must still match the property Caption.
    e->SetName(QStringLiteral("caption"));
    e->SetAccess({aceWrite});
    latch->SetLocked(false);
    // Linked before BuildLocked locks the main list. That list stays empty and positive, so the
    // write access found below can come from the extra list alone.
    acl->SetExtraACL(extra);
    BuildLocked(false, {});
    EXPECT_FALSE(obj->CanReadProperty(Prop(obj, "Caption")));
    EXPECT_TRUE(obj->CanWriteProperty(Prop(obj, "Caption")));

    latch->SetLocked(false); // sealed now: without a dialog it stays locked
    EXPECT_TRUE(latch->Locked());
    DialogScript dialogs(QStringLiteral("admin"), QStringLiteral("pw"), true);
    latch->SetLocked(false);
    EXPECT_FALSE(latch->Locked());
    // No list grants reading, so this passes only because an open latch switches the lists off.
    EXPECT_TRUE(obj->CanReadProperty(Prop(obj, "Caption")));
}

TEST_F(UniqueTest, ExtraListsInALoopDoNotRecurseForever)
{
    auto *other = new TACL(root.get());
    acl->SetExtraACL(other);
    // Closes the ring acl, other, acl. The search must notice that it has been round and answer
    // no; following the links blindly would not end.
    other->SetExtraACL(acl);
    obj->SetACL(acl);
    EXPECT_FALSE(acl->Allows(Prop(obj, "Caption"), aceRead));
}

TEST_F(UniqueTest, FreeingOneOfTwoListsThatNameEachOtherClearsTheOthersLink)
{
    // Owned elsewhere, so only the free notification can tell the first list.
    auto *other = new TACL(nullptr);
    acl->SetExtraACL(other);
    other->SetExtraACL(acl);
    delete other;
    EXPECT_EQ(acl->ExtraACL(), nullptr);
}

TEST_F(UniqueTest, LockedLatchRefusesChangesWithItsCaption)
{
    BuildLocked(true, {{"Caption", {aceRead}}});
    // The text names the latch, although most of the changes below are made to the list, its
    // entries or the object.
    const QString locked = Refusal(kCaptionLatchLocked, QStringLiteral("Latch1"));
    // A change that goes through is reported without stopping the test, so one run shows all the
    // refusals that are missing. Exceptions of other types are not caught here and fail the test.
    auto expectRefused = [&](const std::function<void()> &change, const char *what) {
        try {
            change();
            ADD_FAILURE() << what << " was not refused";
        } catch (const ESafeguardMeasure &e) {
            EXPECT_EQ(e.Message(), locked) << what;
        }
    };
    expectRefused([&] { acl->SetNegative(false); }, "Negative");
    expectRefused([&] { acl->Props()->Add(); }, "adding an entry");
    expectRefused([&] { acl->Props()->Items(0)->SetName(QStringLiteral("Other")); },
                  "renaming an entry");
    expectRefused([&] { acl->Props()->Items(0)->SetAccess({}); }, "entry access");
    expectRefused([&] { acl->Props()->Delete(0); }, "deleting an entry");
    expectRefused([&] { acl->SetLatch(nullptr); }, "Latch");
    expectRefused([&] { obj->SetACL(nullptr); }, "an object's ACL");
    // The refused frees must leave both objects alive, because the checks after them still use acl
    // and latch.
    expectRefused([&] { FreeGuarded(latch); }, "freeing the latch");
    expectRefused([&] { FreeGuarded(acl); }, "freeing the list");
    // Nothing changed.
    EXPECT_TRUE(acl->Negative());
    // The refused Add must not leave an empty entry behind, nor the refused Delete take one away.
    EXPECT_EQ(acl->Props()->Count(), 1);
    EXPECT_EQ(obj->ACL(), acl);
    EXPECT_EQ(acl->Latch(), latch);

    // The skip flag lets exactly one change through.
    obj->SkipGuard = true;
    // The same call was refused above. The flag is used up by it and is false again afterwards, so
    // the next change would be guarded.
    obj->SetACL(nullptr);
    EXPECT_EQ(obj->ACL(), nullptr);
    EXPECT_FALSE(obj->SkipGuard);

    // Freeing the owner frees everything without a refusal.
    root.reset();
}

TEST_F(UniqueTest, DuplicateEntryNameIsRefusedEvenForItself)
{
    auto *e = static_cast<TACE *>(acl->Props()->Add());
    e->SetName(QStringLiteral("Caption"));
    try {
        // The name differs in case only and belongs to the same entry. It is refused because the
        // comparison ignores case and does not leave out the entry being renamed.
        e->SetName(QStringLiteral("CAPTION"));
        ADD_FAILURE() << "not refused";
    } catch (const ESafeguardMeasure &x) {
        EXPECT_EQ(x.Message(), Refusal(kCaptionItemExists, QStringLiteral("CAPTION")));
    }
    EXPECT_EQ(e->Name(), QStringLiteral("Caption"));
    auto *blank = static_cast<TACE *>(acl->Props()->Add());
    // An entry without a name is shown with a number; this one is the second in the list.
    EXPECT_EQ(blank->DisplayName(), QStringLiteral("Untitled 2"));
}

TEST_F(UniqueTest, UnlockingWithTheWrongPasswordIsRefused)
{
    BuildLocked(false, {});
    EXPECT_FALSE(latch->SealedName().isEmpty());
    {
        // A wrong password raises an error, while a cancelled dialog below leaves the latch locked
        // without one. Both scripts sit in their own blocks so that their hooks are gone before
        // the next script is made.
        DialogScript dialogs(QStringLiteral("admin"), QStringLiteral("wrong"), true);
        try {
            latch->SetLocked(false);
            ADD_FAILURE() << "not refused";
        } catch (const ESafeguardMeasure &x) {
            EXPECT_EQ(x.Message(), Refusal(kCaptionCannotOpen, QStringLiteral("Latch1")));
        }
    }
    EXPECT_TRUE(latch->Locked());
    {
        DialogScript cancel(QString(), QString(), false);
        latch->SetLocked(false);
        EXPECT_TRUE(latch->Locked());
    }
    DialogScript right(QStringLiteral("admin"), QStringLiteral("pw"), true);
    latch->SetLocked(false);
    EXPECT_FALSE(latch->Locked());
}

TEST_F(UniqueTest, LatchStreamsSealedNameAndIsReadLocked)
{
    BuildLocked(false, {});
    DialogScript dialogs(QStringLiteral("admin"), QStringLiteral("pw"), true);
    // The latch is open when it is written, yet the copy must come out locked: the open state does
    // not travel, the sealed name does.
    latch->SetLocked(false);
    TMemoryStream stream;
    WriteComponentToStream(&stream, latch);
    stream.SetPosition(0);
    TLatch copy(nullptr);
    ReadComponentFromStream(&stream, &copy);
    EXPECT_TRUE(copy.Locked());
    EXPECT_EQ(copy.SealedName(), latch->SealedName());
    copy.SetLocked(false); // the same name and password open the copy
    EXPECT_FALSE(copy.Locked());
}

TEST_F(UniqueTest, SameLatchCheck)
{
    auto *other = new TGuarded(root.get());
    auto *plain = new TComponent(root.get());
    obj->CheckSameLatch(plain); // not latched yet: nothing
    BuildLocked(true, {});
    obj->CheckSameLatch(obj);
    try {
        // Once obj is latched, a component that cannot carry a list is refused, and so is a
        // guarded object without one. The message names obj, the object that asks.
        obj->CheckSameLatch(plain);
        ADD_FAILURE() << "not refused";
    } catch (const ESafeguardMeasure &x) {
        EXPECT_EQ(x.Message(), Refusal(kCaptionForbidden, QStringLiteral("Obj")));
    }
    EXPECT_THROW(obj->CheckSameLatch(other), ESafeguardMeasure);
    // Lets the next assignment through although the list's latch is locked. After it both objects
    // hang on the same latch and the check passes.
    other->SkipGuard = true;
    other->SetACL(acl);
    obj->CheckSameLatch(other);
    EXPECT_TRUE(other->IsLatched());
}

TEST_F(UniqueTest, ObjectRightsFunctions)
{
    TComponent plain(nullptr);
    EXPECT_FALSE(CanViewObject(nullptr));
    EXPECT_FALSE(CanSetupObject(nullptr));
    // For a null object removal is allowed, while viewing and setup are refused.
    EXPECT_TRUE(CanRemoveObject(nullptr));
    EXPECT_TRUE(CanViewObject(&plain));
    EXPECT_TRUE(CanRemoveObject(obj));
    EXPECT_EQ(obj->GetClassCaption(), QStringLiteral("Guarded"));
}

TEST_F(UniqueTest, RemovedListAndLatchClearTheirReferences)
{
    obj->SetACL(acl);
    // The latch stays open here, so both frees are let through. What is tested is that the list
    // forgets the latch and the object forgets the list.
    latch->SetLocked(false);
    acl->SetLatch(latch);
    FreeGuarded(latch);
    EXPECT_EQ(acl->Latch(), nullptr);
    FreeGuarded(acl);
    EXPECT_EQ(obj->ACL(), nullptr);
}

} // namespace

namespace {

class TMessageCounter : public TProWinComp {
public:
    explicit TMessageCounter(TComponent *owner) : TProWinComp(owner) {}
    int Seen = 0;
    bool WndProc(QEvent *message) override
    {
        if (message->type() == QEvent::User + 7) {
            // Counted before the throw, so the failing message is included in Seen.
            ++Seen;
            if (Seen == 2) throw Exception(QStringLiteral("boom"));
            return true;
        }
        return TProWinComp::WndProc(message);
    }
};

TEST(ProWinComp, PostedMessagesReachWndProcAndExceptionsStayInside)
{
    TMessageCounter counter(nullptr);
    EXPECT_FALSE(counter.HandleAllocated());
    QObject *handle = counter.GetHandle();
    // The handle does not exist until it is first asked for; later calls return the same one.
    EXPECT_EQ(counter.GetHandle(), handle);
    // Qt takes ownership of posted events and deletes them after delivery.
    QCoreApplication::postEvent(handle, new QEvent(QEvent::Type(QEvent::User + 7)));
    QCoreApplication::postEvent(handle, new QEvent(QEvent::Type(QEvent::User + 7)));
    // Delivers both events at once without an event loop. The second throws inside WndProc; if
    // that exception came out here, the test would fail before the count is checked.
    QCoreApplication::sendPostedEvents(handle);
    EXPECT_EQ(counter.Seen, 2);
}

} // namespace
