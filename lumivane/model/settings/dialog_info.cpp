/*
 * Keeps window and dialog placements as thousandths of the screen, so that a placement taken at
 * one screen size can be applied at another, and declares the streamed properties of the dialog
 * settings. SaveFrom turns a form's bounds into a relative rectangle, and ApplyTo turns the stored
 * one back into bounds. The rectangle lives either in the settings object or behind the shared
 * PersonalFrameSlots, which have to be filled before such placements can be kept. Descendants add
 * properties, report edits through Changed and refine how window state is handled. TInfoList finds
 * or creates auxiliary dialog settings by name.
 */
#include "lumivane/model/settings/dialog_info.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/tasks/pro_task.h"
#include "platform/classes/filer.h"
#include "platform/classes/reader.h"
#include "platform/classes/writer.h"
#include "platform/rtl/streams.h"

#include <QtEndian>

LV_DEFINE_ENUM(TDlgRepetition, drpAuto, drpInfinite, drpOneShot, drpPersistent);

namespace {

// value * numerator / denominator rounded to the nearest integer, halves to even.
qint32 ScaleRounded(qint64 value, qint64 numerator, qint64 denominator)
{
    // The product is formed in 64 bits and narrowed only at the end. The denominator must be
    // positive: callers pass either a checked screen size or 1000.
    const qint64 n = value * numerator;
    qint64 q = n / denominator;
    qint64 r = n % denominator;
    // C++ division truncates toward zero, so a negative remainder is shifted to turn q into the
    // floor; the rounding below then works alike for both signs. For -3 * 1000 / 2000, q = -1 and
    // r = -1000 become q = -2 and r = 1000.
    if (r < 0) {
        r += denominator;
        --q;
    }
    // On an exact tie only an odd q moves up: with a screen width of 2000, 1 pixel gives 0.5 and
    // stays 0, while 3 pixels give 1.5 and become 2.
    if (2 * r > denominator || (2 * r == denominator && (q & 1))) ++q;
    return qint32(q);
}

} // namespace

bool FormToRelativeRect(const QRect &bounds, const QSize &screen, TRelativeRect &rect)
{
    // Both checks come before the first write, so rect is untouched when the result is false. The
    // size check also keeps zero out of the divisions.
    if (screen.width() <= 0 || screen.height() <= 0) return false;
    if (bounds.left() < 0 || bounds.top() < 0) return false;
    rect.Left = ScaleRounded(bounds.left(), 1000, screen.width());
    rect.Top = ScaleRounded(bounds.top(), 1000, screen.height());
    rect.Width = ScaleRounded(bounds.width(), 1000, screen.width());
    rect.Height = ScaleRounded(bounds.height(), 1000, screen.height());
    return true;
}

// The round trip may shift a pixel, since a thousandth of a wide screen is more than one pixel: on
// a width of 1920, left 101 is stored as 53 and comes back as 102.
QRect ApplyRelativeRect(const TRelativeRect &rect, const QSize &screen)
{
    return QRect(ScaleRounded(rect.Left, screen.width(), 1000),
                 ScaleRounded(rect.Top, screen.height(), 1000),
                 ScaleRounded(rect.Width, screen.width(), 1000),
                 ScaleRounded(rect.Height, screen.height(), 1000));
}

TPersonalFrameSlots &PersonalFrameSlots()
{
    // Built on the first call, so the slots can be filled from any initialisation code regardless
    // of the order in which source files are initialised.
    static TPersonalFrameSlots frameSlots;
    return frameSlots;
}

// ---- TDialogInfo --------------------------------------------------------------------------------

LV_PUBLISHED(TDialogInfo, TOwnedAssignable) {}

bool TDialogInfo::UsesPersonalFrame() const
{
    auto *bus = dynamic_cast<TDatabus *>(Owner());
    // The owner itself must be the bus; the null test has to precede the use of bus->URL() below.
    if (!m_personalFrame || !bus) return false;
    return ClipboardMode || !IsZqmFile(bus->URL()->FullPath());
}

bool TDialogInfo::IsHashing() const
{
    TDatabus *bus = BusOfComponent(Owner());
    // Without a bus the answer is false, so the properties are then written by their ordinary
    // conditions.
    return bus && bus->HasState(bsHashing);
}

void TDialogInfo::SaveFrom(const TFormPlacement &form)
{
    if (IsShuttingDown() || !form.Live || form.State != fpNormal) return;
    // Converted into a local first, so bounds that cannot be expressed leave the earlier placement
    // as it was.
    TRelativeRect rect;
    if (!FormToRelativeRect(form.Bounds, form.Screen, rect)) return;
    if (UsesPersonalFrame()) {
        if (PersonalFrameSlots().Write) PersonalFrameSlots().Write(form.FormName, rect);
        // Returns even when no Write slot is set: a personal placement must not end up in m_rect,
        // which is streamed with the bus.
        return;
    }
    m_rect = rect;
}

bool TDialogInfo::ApplyTo(TFormPlacement &form) const
{
    TRelativeRect rect = m_rect;
    // A rectangle held by the object wins, even if UsesPersonalFrame is true; the personal frame
    // is asked only when there is none. Each false return leaves form unchanged.
    if (IsPlacementEmpty()) {
        if (!UsesPersonalFrame() || !PersonalFrameSlots().Read) return false;
        if (!PersonalFrameSlots().Read(form.FormName, rect) || rect.Width <= 0) return false;
    }
    form.Bounds = ApplyRelativeRect(rect, form.Screen);
    return true;
}

void TDialogInfo::Assign(TPersistent *source)
{
    auto *other = dynamic_cast<TDialogInfo *>(source);
    // The rectangle is not a published property, so it is copied by hand here.
    if (other && other != this) m_rect = other->m_rect;
    TOwnedAssignable::Assign(source);
}

void TDialogInfo::DefineProperties(TFiler *filer)
{
    TOwnedAssignable::DefineProperties(filer);
    auto *ancestor = dynamic_cast<TDialogInfo *>(filer->Ancestor());
    // While the bus computes its content hash the placement is left out: moving a window is
    // not a change of the bus.
    const bool hashing = IsHashing();
    // Against an ancestor only a difference counts, so even an empty rectangle is written if the
    // ancestor has a placement. Without one, a width above 0 is required, the counterpart of
    // IsPlacementEmpty.
    const bool rectStored = ancestor ? !(ancestor->m_rect == m_rect) : m_rect.Width > 0;
    filer->DefineBinaryProperty(
        QStringLiteral("Rect"),
        [this](TStream *stream) {
            if (stream->Size() < 16) return; // a short block is no placement
            char bytes[16];
            stream->ReadBuffer(bytes, 16);
            // Four 32-bit little-endian values in the order left, top, width, height, independent
            // of the host's byte order. The writer below must keep the same offsets.
            m_rect.Left = qFromLittleEndian<qint32>(bytes);
            m_rect.Top = qFromLittleEndian<qint32>(bytes + 4);
            m_rect.Width = qFromLittleEndian<qint32>(bytes + 8);
            m_rect.Height = qFromLittleEndian<qint32>(bytes + 12);
        },
        [this](TStream *stream) {
            char bytes[16];
            qToLittleEndian<qint32>(m_rect.Left, bytes);
            qToLittleEndian<qint32>(m_rect.Top, bytes + 4);
            qToLittleEndian<qint32>(m_rect.Width, bytes + 8);
            qToLittleEndian<qint32>(m_rect.Height, bytes + 12);
            stream->WriteBuffer(bytes, 16);
        },
        rectStored && !hashing);
    // 3000 repeats the initial value of m_balance. As that value is not written, changing one
    // without the other would alter what older streams mean.
    const bool balanceStored = ancestor ? ancestor->m_balance != m_balance : m_balance != 3000;
    filer->DefineProperty(
        QStringLiteral("Balance"), [this](TReader *reader) { m_balance = reader->ReadInteger(); },
        [this](TWriter *writer) { writer->WriteInteger(m_balance); }, balanceStored && !hashing);
}

// ---- The dialog kinds ---------------------------------------------------------------------------

LV_PUBLISHED(TIndentation, TAssignable)
{
    c.Prop("Top", &Self::Top, &Self::SetTop).Default(0);
    c.Prop("Left", &Self::Left, &Self::SetLeft).Default(0);
}

LV_PUBLISHED(TBanner, TAssignable)
{
    c.Prop("URL", &Self::URL, &Self::SetURL);
    ColorTypeInfo();
    c.Prop("Color", &Self::Color, &Self::SetColor).As("TColor").Default(clDefault);
    c.Prop("Visible", &Self::Visible, &Self::SetVisible).Default(false);
    c.Prop("Height", &Self::Height, &Self::SetHeight).Default(100);
}

LV_PUBLISHED(TTunerStyle, TControlInfo)
{
    c.Prop("Balance1", &Self::Balance1, &Self::SetBalance1).Default(100);
    c.Prop("Balance2", &Self::Balance2, &Self::SetBalance2).Default(100);
}

LV_PUBLISHED(TDesinerRule, TAssignable)
{
    c.Prop("Options", &Self::Options, &Self::SetOptions).Default(TDesignOptions());
}

LV_PUBLISHED(TZQConstraints, TAssignable)
{
    c.Prop("MaxHeight", &Self::MaxHeight, &Self::SetMaxHeight).Default(0);
    c.Prop("MaxWidth", &Self::MaxWidth, &Self::SetMaxWidth).Default(0);
    c.Prop("MinHeight", &Self::MinHeight, &Self::SetMinHeight).Default(0);
    c.Prop("MinWidth", &Self::MinWidth, &Self::SetMinWidth).Default(0);
}

LV_PUBLISHED(TCyclicDialog, TDialogInfo)
{
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
    c.Prop("Sound", &Self::Sound, &Self::SetSound);
    c.Prop("Repetition", &Self::Repetition, &Self::SetRepetition).Default(drpAuto);
}

TCyclicDialog::TCyclicDialog(TProtected *owner)
    : TDialogInfo(owner), m_sound(std::make_unique<TFormSound>(owner))
{}

TCyclicDialog::~TCyclicDialog() = default;

bool TCyclicDialog::IsOwnerStreaming() const
{
    // With no owner this is false, so the setters report their changes.
    return Owner() && Owner()->IsStreaming();
}

void TCyclicDialog::SetCaption(const QString &value)
{
    if (m_caption == value) return;
    m_caption = value;
    // Values set while the owner is being streamed are not edits, so they are stored without a
    // report.
    if (!IsOwnerStreaming()) Changed();
}

void TCyclicDialog::SetSound(TFormSound *value)
{
    // Copies into the existing object; the caller keeps its own. There is no comparison, so
    // outside streaming each call reports a change.
    m_sound->Assign(value);
    if (!IsOwnerStreaming()) Changed();
}

void TCyclicDialog::SetRepetition(TDlgRepetition value)
{
    if (m_repetition == value) return;
    m_repetition = value;
    if (!IsOwnerStreaming()) Changed();
}

LV_PUBLISHED(TEditDialogInfo, TCyclicDialog)
{
    c.Prop("Indents", &Self::Indents, &Self::SetIndents);
    c.Prop("Tasks", &Self::Tasks, &Self::SetTasks).Stored(&Self::IsTasksStored);
    c.Prop("Panels", &Self::Panels, &Self::SetPanels)
        .Default(TEditDlgPanels{edpToolBar, edpStatus});
    c.Prop("Buttons", &Self::Buttons, &Self::SetButtons).Default(TEditDlgButtons::FromBits(127));
}

TEditDialogInfo::TEditDialogInfo(TProtected *owner)
    : TCyclicDialog(owner), m_tasks(std::make_unique<TTaskCollection>(owner))
{}

TEditDialogInfo::~TEditDialogInfo() = default;

void TEditDialogInfo::SetPanels(TEditDlgPanels value)
{
    m_panels = value;
    Changed();
}

void TEditDialogInfo::SetButtons(TEditDlgButtons value)
{
    m_buttons = value;
    Changed();
}

// The events sit in m_events as 0 load, 1 show, 2 close, 3 activate, whereas FireFormEvent numbers
// activate 2 and close 3. Its kind must therefore not be used as an index into the array.
LV_PUBLISHED(TTaskDialog, TCyclicDialog)
{
    c.Prop("OnLoad", &Self::OnLoad, &Self::SetOnLoad);
    c.Prop("OnShow", &Self::OnShow, &Self::SetOnShow);
    c.Prop("OnClose", &Self::OnClose, &Self::SetOnClose);
    c.Prop("OnActivate", &Self::OnActivate, &Self::SetOnActivate);
}

void TTaskDialog::CollectTasks(QList<TProTask *> &list) const
{
    CollectPropertyTasks(this, list);
}

void TTaskDialog::ForgetTask(const TComponent *task)
{
    if (!task) return;
    // The events do not own their tasks. One task may serve several events, so the loop runs
    // through all four, and only addresses are compared because the task is being freed.
    for (TProTask *&event : m_events)
        if (event && static_cast<const TComponent *>(event) == task) event = nullptr;
}

LV_PUBLISHED(TWizardDialog, TTaskDialog)
{
    c.Prop("Standalone", &Self::Standalone, &Self::SetStandalone).Default(false);
    c.Prop("Banner", &Self::Banner, &Self::SetBanner);
    c.Prop("TipBar", &Self::TipBar, &Self::SetTipBar);
    c.Prop("DoitPrompt", &Self::DoitPrompt, &Self::SetDoitPrompt);
    c.Prop("ToolBar", &Self::ToolBar, &Self::SetToolBar);
    c.Prop("Silent", &Self::Silent, &Self::SetSilent).Default(false);
    c.Prop("CheckForm", &Self::CheckForm, &Self::SetCheckForm);
    c.Prop("AutoFocus", &Self::AutoFocus, &Self::SetAutoFocus).Default(false);
    c.Prop("SkipCheckPage", &Self::SkipCheckPage, &Self::SetSkipCheckPage).Default(false);
}

TWizardDialog::TWizardDialog(TProtected *owner) : TTaskDialog(owner) {}
TWizardDialog::~TWizardDialog() = default;

LV_PUBLISHED(TAuxDialog, TWizardDialog)
{
    // The constructor sets SkipCheckPage to true, so the default of false declared by
    // TWizardDialog would not describe a new object of this class.
    c.Redeclare("SkipCheckPage").Default(true);
}

LV_PUBLISHED(TGroupDialog, TWizardDialog)
{
    // Matches the constructor, which starts with drpInfinite instead of the inherited drpAuto.
    c.Redeclare("Repetition").Default(drpInfinite);
}

LV_PUBLISHED(TDesignerStyle, TDialogInfo)
{
    c.Prop("Rule", &Self::Rule, &Self::SetRule);
    // The Stored conditions combine the hashing test with the comparison against the initial
    // values 5000 and 7000. Rule has no such condition.
    c.Prop("TreeBalance", &Self::TreeBalance, &Self::SetTreeBalance)
        .Stored(&Self::IsTreeBalanceStored);
    c.Prop("TunerBalance", &Self::TunerBalance, &Self::SetTunerBalance)
        .Stored(&Self::IsTunerBalanceStored);
    c.Prop("TunerStyle", &Self::TunerStyle, &Self::SetTunerStyle).Stored(&Self::IsTunerStyleStored);
}

LV_PUBLISHED(TWindowInfo, TDialogInfo)
{
    c.Prop("Constraints", &Self::Constraints, &Self::SetConstraints);
    c.Prop("Position", &Self::Position, &Self::SetPosition).Default(fpNormal);
}

bool TWindowInfo::ApplyTo(TFormPlacement &form) const
{
    // The bounds are set first, so a minimised or maximised form also receives its normal
    // rectangle. Those two states yield true even without a stored rectangle; for other positions
    // form.State is left alone.
    const bool placed = TDialogInfo::ApplyTo(form);
    if (Position() == fpMinimized || Position() == fpMaximized) {
        form.State = Position();
        return true;
    }
    return placed;
}

void TWindowInfo::SaveFrom(const TFormPlacement &form)
{
    if (IsShuttingDown() || !form.Live) return;
    // Borderless is tested first, so a borderless form counts as full screen even while the
    // application is minimised.
    if (form.Borderless)
        SetPosition(fpFullScreen);
    else if (form.AppMinimized)
        SetPosition(fpMinimized);
    else
        SetPosition(form.State == fpFullScreen ? fpNormal : form.State);
    // In other states the last normal rectangle is kept. A bordered form in fpFullScreen gets
    // Position fpNormal, yet its rectangle is not stored, because the inherited method tests
    // form.State itself.
    if (Position() == fpNormal) TDialogInfo::SaveFrom(form);
}

// ---- Named dialog settings ----------------------------------------------------------------------

LV_PUBLISHED(TSetupItem, TCollectionItem)
{
    c.Prop("Name", &Self::Name, &Self::SetName);
    c.Prop("Dialog", &Self::Dialog, &Self::SetDialog);
}

// The dialog gets the list's owner as its own, not the item, so its streaming and hashing tests
// look at that object. In any other kind of collection it has no owner.
TSetupItem::TSetupItem(TCollection *collection)
    : TCollectionItem(collection), m_dialog(std::make_unique<TAuxDialog>(
                                       dynamic_cast<TInfoList *>(collection)
                                           ? static_cast<TInfoList *>(collection)->OwnerObject()
                                           : nullptr))
{}

TSetupItem::~TSetupItem() = default;

void TSetupItem::Assign(TPersistent *source)
{
    if (auto *item = dynamic_cast<TSetupItem *>(source)) {
        m_name = item->m_name;
        // Copies the contents, so each item keeps its own dialog and pointers obtained from
        // Dialog() stay valid.
        m_dialog->Assign(item->m_dialog.get());
        return;
    }
    TCollectionItem::Assign(source);
}

LV_PUBLISHED(TInfoList, TOwnedCollection) {}

TInfoList::TInfoList(TProtected *owner)
    : TOwnedCollection(owner, TSetupItem::StaticClassInfo()), m_ownerObject(owner)
{}

TSetupItem *TInfoList::FindItem(const QString &name) const
{
    if (name.isEmpty()) return nullptr;
    // The first match wins. SetName does not check for duplicates, so a later item of the same
    // name is not reached from here.
    for (int i = 0; i < Count(); ++i)
        if (Item(i)->Name().compare(name, Qt::CaseInsensitive) == 0) return Item(i);
    return nullptr;
}

TAuxDialog *TInfoList::DialogForName(const QString &name)
{
    TSetupItem *item = FindItem(name);
    if (!item) {
        // The cast relies on the item class passed to TOwnedCollection in the constructor. Asking
        // for an unknown name thus extends the list; the returned dialog belongs to its item.
        item = static_cast<TSetupItem *>(Add());
        item->SetName(name);
    }
    return item->Dialog();
}

TAuxDialog *TInfoList::DialogForClass(const TComponent *component)
{
    return DialogForName(component ? component->ClassName() : QString());
}

void RegisterDialogInfoClasses()
{
    RegisterSoundClasses();
    RegisterLinkCollectionClasses();
    // Each class published above has its entry here; a new one needs to be added as well.
    RegisterClasses({TDialogInfo::StaticClassInfo(), TIndentation::StaticClassInfo(),
                     TBanner::StaticClassInfo(), TTunerStyle::StaticClassInfo(),
                     TDesinerRule::StaticClassInfo(), TZQConstraints::StaticClassInfo(),
                     TCyclicDialog::StaticClassInfo(), TEditDialogInfo::StaticClassInfo(),
                     TTaskDialog::StaticClassInfo(), TWizardDialog::StaticClassInfo(),
                     TAuxDialog::StaticClassInfo(), TGroupDialog::StaticClassInfo(),
                     TDesignerStyle::StaticClassInfo(), TWindowInfo::StaticClassInfo(),
                     TSetupItem::StaticClassInfo(), TInfoList::StaticClassInfo()});
}
