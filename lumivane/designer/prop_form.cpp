/*
 * Turns the published properties of an object into editor rows on a display widget, lays them out
 * and moves values between editors and object. Rebuild walks Instance with the proxy list's
 * iterator; WalkHandler passes each property to MakeRow, where RowClassFor picks the kind of
 * editor, and the finished row joins m_rows. Rows read the form's shared state, such as ReadOnly,
 * Instant and the display, and report edits through Changed, which makes the form validate its
 * rows and call OnValid or OnInvalid. LoadAll and StoreAll then run over the rows in order.
 */
#include "lumivane/designer/prop_form.h"

#include "lumivane/controls/labels_status.h"
#include "lumivane/designer/prop_iterator.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/proc_queue.h"
#include "lumivane/foundation_gui/clip_util.h"
#include "lumivane/foundation_gui/control_helpers.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/settings.h"
#include "platform/classes/persistent.h"
#include "platform/gui/guarded.h"
#include "platform/graphics/graphics.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

LV_PUBLISHED(TPropForm, TComponent) {}

namespace {

constexpr int kLexApplyToAll = 379;
constexpr int kButtonSize = 25;

void RepaintIdentity() {}

bool ClassIs(TClass cls, TClass base)
{
    return cls && base && cls->InheritsFrom(base);
}

TClass DeclaredClass(const TPropInfo *prop)
{
    const TTypeInfo *type = prop->PropType();
    return type->ClassType ? type->ClassType() : nullptr;
}

bool IsType(const TPropInfo *prop, const char *name)
{
    return PropTypeIs(prop, name);
}

} // namespace

// Follows the declared type down its chain of base types and last tries the resolved type,
// ignoring case. A property whose type is TColor over Integer therefore matches both names, which
// lets RowClassFor tell it from a plain integer.
bool PropTypeIs(const TPropInfo *prop, const char *name)
{
    for (const TTypeInfo *t = prop->Type; t; t = t->BaseType)
        if (t->Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) return true;
    return prop->PropType()->Name.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// The order of the tests decides where a property fits several: a string that counts as both a
// helper string and a password gets a Combo, as that test comes first. Kinds without a case,
// tkInt64 among them, give None.
ERowClass RowClassFor(const TPropInfo *prop)
{
    const TPropInfo &p = *prop;
    switch (prop->Kind()) {
        case tkInteger:
            return IsType(prop, "TColor") ? ERowClass::Color : ERowClass::Scale;
        case tkEnumeration:
            return prop->PropType() == TTypeInfoOf<bool>::Get() || IsType(prop, "Boolean")
                       ? ERowClass::Bool
                       : ERowClass::Radio;
        case tkFloat:
            return IsType(prop, "TDateTime") ? ERowClass::String : ERowClass::Numeric;
        case tkString:
        case tkLString:
        case tkWString:
        case tkVariant:
            if (IsType(prop, "THelperString") || IsFieldNameProp(p) || IsPrinterNameProp(p) ||
                IsComPortNameProp(p))
                return ERowClass::Combo;
            if (IsFieldNamesProp(p)) return ERowClass::FieldList;
            if (IsPasswordProp(p) || IsPassword2Prop(p)) return ERowClass::Password;
            return ERowClass::String;
        case tkSet:
            return ERowClass::Set;
        case tkClass: {
            const TClass cls = DeclaredClass(prop);
            if (ClassIs(cls, TFont::StaticClassInfo()) ||
                ClassIs(cls, TFontInfo::StaticClassInfo()))
                return ERowClass::Font;
            if (ClassIs(cls, TStringsClass())) return ERowClass::Memo;
            if (ClassIs(cls, TDataNode::StaticClassInfo())) return ERowClass::Node;
            if (ClassIs(cls, TPicture::StaticClassInfo()) ||
                ClassIs(cls, TBitmap::StaticClassInfo()))
                return ERowClass::Image;
            // Has to follow the tests for specific classes, since it turns away whatever component
            // is still left; the remaining classes become folders.
            if (ClassIs(cls, TComponent::StaticClassInfo())) return ERowClass::None;
            return ERowClass::Folder;
        }
        default:
            return ERowClass::None;
    }
}

// ---- TPropDef -------------------------------------------------------------------------------

TPropDef::TPropDef(TPropForm *form, TPropProxy *parentProxy, const QString &caption,
                   const QString &extra, quint8 option, bool required, const TPropInfo *prop,
                   TObject *object)
    : Option(option), Required(required), CaptionText(caption), Extra(extra), m_form(form)
{
    // A row made without object or property has no proxy, as for a check box over a plain
    // variable, so the methods here test m_proxy before using it.
    if (object && prop) {
        m_proxy.reset(form->Proxies()->MakeProxy(object, prop));
        m_proxy->Parent = parentProxy;
    }
}

TPropDef::~TPropDef()
{
    // Queued calls go first, so that none can reach the freed row. The sample control is spared
    // below because the form only borrows it and hands it back in ReleaseSample.
    CancelQueuedCalls(this);
    delete m_button.data();
    delete m_label.data();
    if (m_control && m_control != m_form->Sample()) delete m_control.data();
}

// The second step after construction. SetReadOnly comes last because it works on the control just
// made and takes ForceReadOnly into account. The sample control keeps its own object name.
void TPropDef::Init(bool forceReadOnly)
{
    CreateControl();
    if (m_control && m_proxy && m_control != m_form->Sample())
        m_control->setObjectName(m_proxy->GetPath());
    ForceReadOnly = forceReadOnly;
    SetReadOnly(m_form->ReadOnly());
}

QString TPropDef::GetCaption() const
{
    if (!CaptionText.isEmpty() || !m_proxy) return CaptionText;
    return m_proxy->GetDisplayPath();
}

void TPropDef::CreateControl()
{
    if (m_control) {
        m_control->setParent(m_form->Display());
        m_control->show();
        Load();
    }
}

void TPropDef::SetReadOnly(bool flag)
{
    if (!m_proxy) return;
    m_proxy->ReadOnlyFlag = flag || ForceReadOnly;
    const bool readOnly = m_proxy->IsReadOnly();
    if (m_control) SetControlReadOnly(m_control, readOnly);
    if (m_button && m_form->ReadOnly()) m_button->setVisible(!readOnly);
}

void TPropDef::CreateLabel()
{
    auto *label = new TMyLabel(m_form->Display());
    label->SetShowAccelChar(false);
    label->setAttribute(Qt::WA_OpaquePaintEvent, false);
    QString text = GetCaption() + QStringLiteral(" :");
    if (Required) text.prepend(QStringLiteral("* "));
    label->SetCaption(text);
    label->AdjustBounds();
    label->move(0, -label->height());
    label->show();
    m_label = label;
}

QAbstractButton *TPropDef::AddButton(std::function<void()> click, QAbstractButton *button)
{
    if (!button) button = new QPushButton(QStringLiteral("..."), m_form->Display());
    button->setParent(m_form->Display());
    button->setObjectName(QStringLiteral("Button"));
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setFocusPolicy(Qt::TabFocus);
    if (click)
        QObject::connect(button, &QAbstractButton::clicked, button,
                         [click] { RunGuarded([&] { click(); }); });
    button->show();
    m_button = button;
    return button;
}

void TPropDef::Changed()
{
    m_form->CheckValid();
}

// Loading fills the editors, and their change signals must not write the values back. Otherwise a
// store set off by an edit (trigger) is allowed only in an instant form, while StoreAll passes
// false and does not depend on Instant.
bool TPropDef::CanStore(bool trigger) const
{
    if (IsLoading()) return false;
    return !(trigger && !m_form->Instant);
}

void TPropDef::GuardedStore(const std::function<void()> &store)
{
    try {
        store();
    } catch (...) {
        // Puts the editor back to the loaded value after a refused store, then lets the caller see
        // the error.
        Load();
        throw;
    }
}

void TPropDef::ReloadAfterDialog()
{
    Load();
    if (m_form->Instant) m_form->LoadAll();
}

// Places the row at y, moves y below it and returns the label's right edge, or 0 without a visible
// label. With margin 8, spacing 6, a label of 90 and a display of 400, the label ends at 98 and
// the control starts at 104 with a width of 400 - 104 - 8 = 288, or 260 beside a 25 pixel button
// and its gap of 3. A fixed-width control keeps its own width. Without a control y does not move
// past the button.
int TPropDef::Layout(int &y)
{
    const int margin = m_form->Margin;
    int x = margin;
    int right = 0;
    if (m_label && !m_label->isHidden()) {
        m_label->move(x, y);
        right = m_label->width() + margin;
        if (CaptionAbove)
            y += m_label->height() + 3;
        else
            x = right + m_form->Spacing;
    }
    const bool button = m_button && !m_button->isHidden();
    if (m_control) {
        QWidget *display = m_form->Display();
        int width = m_control->width();
        if (!FixedWidth) {
            width = display->width() - x - margin;
            if (button) width -= m_button->width() + 3;
            width = qMax(width, m_control->minimumWidth());
        }
        m_control->setGeometry(x, y, width, m_control->height());
    }
    if (button) {
        // QRect's right() is the last pixel inside, hence the + 1 before the gap of 3. The next
        // lines centre the button on the control: 25 against 21 pixels puts it 2 above y.
        const int bx = m_control ? m_control->geometry().right() + 1 + 3 : margin + 3;
        int by = y;
        if (m_control) by = y - (m_button->height() - m_control->height()) / 2;
        m_button->move(bx, by);
    }
    if (m_control) y = m_control->geometry().bottom() + 1 + m_form->Spacing;
    return right;
}

// ---- TPropForm ------------------------------------------------------------------------------

TPropForm::TPropForm(TComponent *owner) : TComponent(owner), m_proxies(new TProxyList)
{
    TPropIterator *it = m_proxies->Iterator();
    it->KindMask = {tkInteger, tkEnumeration, tkFloat,   tkString,  tkSet,
                    tkClass,   tkLString,     tkWString, tkVariant, tkInt64};
    it->FilterExcludes = true;
    it->ClassFilter.Add(TComponent::StaticClassInfo());
    it->OnProperty = [this](TObject *object, const TPropInfo *prop, void *&node, int depth) {
        WalkHandler(object, prop, node, depth);
    };
}

TPropForm::~TPropForm()
{
    // Queued calls and the sample go before the rows are freed, and the callbacks are cleared so
    // that a row reporting a change while it is torn down cannot call into a dialog that is being
    // destroyed.
    CancelQueuedCalls(this);
    ReleaseSample();
    OnValid = nullptr;
    OnInvalid = nullptr;
    try {
        m_rows.clear();
    } catch (...) {
        // Freeing the rows of a closing form: nothing is left to tell.
    }
}

void TPropForm::SetReadOnly(bool flag)
{
    if (flag == m_readOnly) return;
    m_readOnly = flag;
    // Instant is off during the switch, so a change signal from a control being switched does not
    // count as an edit to store.
    const bool instant = Instant;
    Instant = false;
    for (auto &row : m_rows) row->SetReadOnly(flag);
    Instant = instant;
    Layout();
}

// The layout lock holds back the Layout call inside AddCheckBox, so the rows are placed once, in
// EndLayout. The flag behind applyToAll is reset even for a read-only form, and it must outlive
// the row that edits it.
void TPropForm::Rebuild(bool *applyToAll)
{
    BeginLayout();
    Clear();
    TPropIterator *it = m_proxies->Iterator();
    it->Depth = -1;
    it->Walk(Instance, nullptr);
    it->Depth = -1;
    if (applyToAll) {
        *applyToAll = false;
        if (!m_readOnly) AddApplyToAllBox(applyToAll);
    }
    EndLayout();
}

// The node carries the last row made along the walk. At the same depth the new property is its
// sibling and shares its parent proxy; at another depth the last row's proxy becomes the parent. A
// property at depth 2 after one at depth 1 is thus its child. A skipped property leaves the node
// as it was.
void TPropForm::WalkHandler(TObject *object, const TPropInfo *prop, void *&node, int depth)
{
    auto *previous = static_cast<TPropDef *>(node);
    TPropProxy *parent = nullptr;
    if (previous && previous->Proxy())
        parent = previous->Depth == depth ? static_cast<TPropProxy *>(previous->Proxy()->Parent)
                                          : previous->Proxy();
    TPropDef *row = MakeRow(prop, object, parent, {}, {}, 0, false, false);
    if (row) {
        row->Depth = depth;
        node = row;
    }
}

void TPropForm::Clear()
{
    // Must come before the rows and the display's children are deleted, or the sweep below would
    // destroy the borrowed sample too.
    ReleaseSample();
    m_rows.clear();
    if (auto *area = qobject_cast<QScrollArea *>(m_display ? m_display->parentWidget() : nullptr)) {
        area->horizontalScrollBar()->setValue(0);
        area->verticalScrollBar()->setValue(0);
    }
    if (m_display)
        for (QWidget *child : m_display->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            delete child;
    ContentHeight = 0;
}

TPropDef *TPropForm::MakeRow(const TPropInfo *prop, TObject *object, TPropProxy *parentProxy,
                             const QString &caption, const QString &extra, quint8 option,
                             bool forceReadOnly, bool required)
{
    if (!prop || !m_display) return nullptr;
    for (const QString &name : Excluded)
        if (name.compare(prop->Name, Qt::CaseInsensitive) == 0) return nullptr;
    // A font has an editor row of its own, so its sub-properties get none.
    if (dynamic_cast<TFontProxy *>(parentProxy)) return nullptr;
    auto row = CreateRowFor(RowClassFor(prop), this, parentProxy, caption, extra, option, required,
                            prop, object);
    if (!row) return nullptr;
    row->Init(forceReadOnly);
    return AppendRow(std::move(row));
}

TPropDef *TPropForm::AppendRow(std::unique_ptr<TPropDef> row)
{
    // The list owns the rows through unique_ptr, so the raw pointers handed out stay valid as it
    // grows, until Clear or the destructor frees them.
    m_rows.push_back(std::move(row));
    return m_rows.back().get();
}

TPropDef *TPropForm::AddProperty(const QString &name, bool required, const QString &caption,
                                 const QString &extra, quint8 option, bool forceReadOnly)
{
    if (!Instance) return nullptr;
    const TPropInfo *prop = GetPropInfo(Instance, name);
    if (!prop || !m_proxies->Iterator()->KindMask.Contains(prop->Kind())) return nullptr;
    TPropDef *row =
        MakeRow(prop, Instance, nullptr, caption, extra, option, forceReadOnly, required);
    Layout();
    return row;
}

TPropDef *TPropForm::AddCheckBox(bool *variable, const QString &caption)
{
    if (!m_display) return nullptr;
    auto row = std::make_unique<TBoolPhantom>(this, variable, caption);
    row->Init(false);
    TPropDef *added = AppendRow(std::move(row));
    added->Load();
    Layout();
    return added;
}

TPropDef *TPropForm::AddApplyToAllBox(bool *variable)
{
    return AddCheckBox(variable, LexiconText(kLexApplyToAll));
}

// Detaches the sample without deleting it. With no parent it is no longer destroyed along with the
// display.
void TPropForm::ReleaseSample()
{
    if (m_sample) {
        m_sample->hide();
        m_sample->setParent(nullptr);
    }
    m_sample = nullptr;
}

void TPropForm::LoadAll()
{
    for (auto &row : m_rows) row->Load();
}

// Stores in row order and stops at the first exception, so earlier rows are already written by
// then. A read-only form stores nothing.
void TPropForm::StoreAll()
{
    if (m_readOnly) return;
    for (auto &row : m_rows) row->Store(false);
}

// Stops at the first row that fails; a form without rows is valid.
bool TPropForm::IsValid() const
{
    for (const auto &row : m_rows)
        if (!row->Validate()) return false;
    return true;
}

void TPropForm::CheckValid()
{
    if (IsValid()) {
        if (OnValid) OnValid(this);
    } else if (OnInvalid) {
        OnInvalid(this);
    }
}

// Layout itself returns while the lock is held, so with nested pairs only the outermost call
// places the rows.
void TPropForm::EndLayout()
{
    if (m_layoutLock > 0) --m_layoutLock;
    Layout();
}

void TPropForm::Layout()
{
    if (m_layoutLock > 0 || !m_display) return;
    int y = Margin;
    int widest = 0;
    for (auto &row : m_rows) widest = qMax(widest, row->Layout(y));
    ContentHeight = y;
    // The widest label plus 170 pixels for the editors: a label edge at 98 gives 268, which the
    // dialog takes as its minimum width.
    ContentWidth = widest + 170;
    // The display of a scroll area is as high as the rows need.
    if (qobject_cast<QScrollArea *>(m_display->parentWidget()) ||
        m_display->parentWidget() == nullptr)
        m_display->setMinimumHeight(ContentHeight);
}

// Reads positions set by the last Layout, so that has to run first. Stretching rows are left out
// because their right edge merely follows the display's width.
int TPropForm::MaxFixedRight() const
{
    int right = 0;
    for (const auto &row : m_rows) {
        if (!row->FixedWidth) continue;
        if (row->Button() && !row->Button()->isHidden())
            right = qMax(right, row->Button()->geometry().right() + 1);
        else if (row->Control())
            right = qMax(right, row->Control()->geometry().right() + 1);
    }
    return right;
}

bool TPropForm::HasFocus() const
{
    QWidget *focus = QApplication::focusWidget();
    return focus && m_display && (focus == m_display || m_display->isAncestorOf(focus));
}

void TPropForm::FocusFirst()
{
    if (!m_display) return;
    // isHidden looks at the control's own state, so this also works while the window is not yet on
    // screen.
    for (QWidget *child : m_display->findChildren<QWidget *>())
        if (child->focusPolicy() & Qt::TabFocus && child->isEnabled() && !child->isHidden()) {
            child->setFocus();
            return;
        }
}

QString TPropForm::GetCopyText() const
{
    QStringList parts;
    for (const auto &row : m_rows) {
        const QString text = row->GetCopyText();
        if (!text.isEmpty()) parts << text;
    }
    return parts.join(QStringLiteral("\r\n\r\n"));
}

void TPropForm::CopyToClipboard() const
{
    CopyTextToClipboard(GetCopyText());
}

// Also accepts a direct child of a row's control, such as the line edit inside an editable combo
// box. The result is null for a row without a proxy as well as for an unknown control.
TPropProxy *TPropForm::FindRowProxy(const QWidget *control) const
{
    if (!control) return nullptr;
    for (const auto &row : m_rows)
        if (row->Control() == control || row->Button() == control ||
            (row->Control() && row->Control() == control->parentWidget()))
            return row->Proxy();
    return nullptr;
}

// Outside the display the key is the control's object name and the section names its window's
// class, as in "MiniHelp,en,TPropDialog". Inside it the key is the property name under
// "MiniHelp,en,Properties," and the class of Instance, which is used for nested properties too.
bool TPropForm::GetHelpKeys(const QWidget *control, QString &section, QString &key) const
{
    if (!control) return false;
    const QString language = UILanguage();
    if (!m_display || !(control == m_display || m_display->isAncestorOf(control))) {
        key = control->objectName();
        const QWidget *form = control->window();
        const TObject *owner = dynamic_cast<const TObject *>(form);
        section = QStringLiteral("MiniHelp,") + language + QLatin1Char(',') +
                  (owner ? ClassOfObject(owner)->ClassName
                         : QString::fromLatin1(form->metaObject()->className()));
        return true;
    }
    if (!Instance) return false;
    TPropProxy *proxy = FindRowProxy(control);
    if (!proxy) return false;
    key = proxy->GetName();
    section = QStringLiteral("MiniHelp,") + language + QStringLiteral(",Properties,") +
              ClassOfObject(Instance)->ClassName;
    return true;
}

void TPropForm::RefreshDisplay()
{
    if (!m_display) return;
    // A visible display is painted at once. Otherwise the update is queued, and the captured
    // pointer is tested when it runs because the display may be gone by then; the form's
    // destructor cancels the call if the form goes first.
    if (m_display->isVisible())
        m_display->repaint();
    else
        GetProcQueue()->PostCall(this, &RepaintIdentity, [display = m_display] {
            if (display) display->update();
        });
}
