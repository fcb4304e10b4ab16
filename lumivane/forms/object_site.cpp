/*
 * Keeps the one component stored in a BLOB field on a canvas and carries it between field and
 * screen. The link's events drive it: new data calls LoadObject, a change of the editing state
 * switches the tool bar, and a request for the data calls WriteObject. Loading, deleting and
 * creating go through SetObject, which frees the old object and marks the record as changed unless
 * a load is running. m_loading and m_writing keep these paths from setting each other off, and
 * m_place holds the position to write while the object shows at the corner.
 */
#include "lumivane/forms/object_site.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/forms/stretch_handle.h"
#include "lumivane/forms/vci_controls.h"
#include "lumivane/forms/vci_stream.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/window_messages.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/data_set_utils.h"
#include "lumivane/model/data/error_qualifier.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/settings/settings.h"
#include "lumivane/model/nodes/data_node.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"
#include "platform/gui/image_list.h"
#include "platform/rtl/strings.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

constexpr int kMsgFieldUnreadable = 50009;

// Clicks on a shown object do nothing of their own.
class TSwallowClicks : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        return event->type() == QEvent::MouseButtonRelease ||
               event->type() == QEvent::MouseButtonDblClick;
    }
};

} // namespace

std::function<void(TObjectSite *, TFieldExt *)> TObjectSite::ShowInInspector;
std::function<void(TObjectSite *, TComponent *)> TObjectSite::EditObject;

TObjectSite::TObjectSite(QWidget *parent)
    : QFrame(parent), m_owner(std::make_unique<TComponent>(nullptr))
{
    resize(206, 128);
    setFocusPolicy(Qt::StrongFocus);
    TVCIMetaData::RegisterClasses();
    TStringList names;
    TVCIMetaData::ClassNames(names);
    for (int i = 0; i < names.Count(); ++i) m_classNames << names.Strings(i);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("ToolBar"));
    m_toolBar->setIconSize(QSize(24, 24));
    m_insert = m_toolBar->addAction(QStringLiteral("Insert"));
    m_insert->setObjectName(QStringLiteral("Insert"));
    m_edit = m_toolBar->addAction(QStringLiteral("Edit"));
    m_edit->setObjectName(QStringLiteral("Edit"));
    m_delete = m_toolBar->addAction(QStringLiteral("Delete"));
    m_delete->setObjectName(QStringLiteral("Delete"));
    // The buttons show the program's pictures 11, 12 and 13 when it has them.
    if (ZQ && ZQ->AImages24() && ZQ->AImages24()->Count() > 13) {
        int index = 11;
        for (QAction *action : {m_insert, m_edit, m_delete})
            action->setIcon(QIcon(QPixmap::fromImage(ZQ->AImages24()->Image(index++))));
        m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    }
    m_combo = new QComboBox(m_toolBar);
    m_combo->setObjectName(QStringLiteral("Combo"));
    TDictionary *dictionary = GetDictionary();
    // The items show translated names but keep the order of m_classNames, so an item's index is
    // also the index of its class.
    for (const QString &name : m_classNames)
        m_combo->addItem(dictionary && !name.isEmpty() ? dictionary->Translate(name) : name);
    m_combo->installEventFilter(this);
    m_toolBar->addWidget(m_combo);
    m_toolBar->hide();
    layout->addWidget(m_toolBar);
    m_scroller = new TBaseScroller(this);
    m_scroller->setObjectName(QStringLiteral("SiteScroller"));
    m_canvas = new QWidget;
    m_scroller->setWidget(m_canvas);
    m_scroller->setWidgetResizable(false);
    m_scroller->viewport()->installEventFilter(this);
    layout->addWidget(m_scroller, 1);

    connect(m_insert, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (TFieldExt *ext = Extension(); ext && ext->HasHandBook()) ext->RunHandBook();
        });
    });
    connect(m_edit, &QAction::triggered, this, [this] {
        RunGuarded([this] {
            if (m_link.IsEditing() && m_object && EditObject) {
                EditObject(this, m_object);
            }
        });
    });
    connect(m_delete, &QAction::triggered, this,
            [this] { RunGuarded([this] { SetObject(nullptr); }); });
    // activated comes only from a choice by the user, not from setCurrentIndex, so SetObject can
    // set the box without creating an object again.
    connect(m_combo, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        RunGuarded([this, index] {
            if (m_loading) return;
            CreateObjectOf(m_classNames.value(index));
        });
    });
    m_link.OnDataChange = [this] { RunGuarded([this] { LoadObject(); }); };
    m_link.OnActiveChange = [this] { RunGuarded([this] { LoadObject(); }); };
    m_link.OnEditingChange = [this] { EditingChanged(); };
    // Called without RunGuarded, so an exception from the write goes on to the code that asked for
    // the data.
    m_link.OnUpdateData = [this] { WriteObject(); };
    UpdateActions();
}

TObjectSite::~TObjectSite()
{
    // The callbacks go first, so that detaching the source cannot call back into a site that is
    // being torn down.
    m_link.OnDataChange = nullptr;
    m_link.OnActiveChange = nullptr;
    m_link.OnEditingChange = nullptr;
    m_link.OnUpdateData = nullptr;
    m_link.SetDataSource(nullptr);
    m_owner.reset();
}

void TObjectSite::SetDataSource(TDataSource *source)
{
    m_link.SetDataSource(source);
}

void TObjectSite::SetDataField(const QString &name)
{
    m_link.SetFieldName(name);
    LoadObject();
}

TFieldExt *TObjectSite::Extension() const
{
    return m_link.Field() ? FieldExtOf(m_link.Field()) : nullptr;
}

void TObjectSite::UpdateActions()
{
    TFieldExt *ext = Extension();
    m_insert->setEnabled(ext && ext->HasHandBook());
    m_edit->setEnabled(m_object && EditObject);
    m_delete->setEnabled(m_object != nullptr);
}

void TObjectSite::LoadObject()
{
    // If writing the field reports a data change, a reload at that moment would free the object
    // being written.
    if (m_loading || m_writing) return;
    TField *field = m_link.Field();
    TFieldExt *ext = Extension();
    if (!field || !ext || !field->IsBlob()) return;
    if (auto *node = ext->Node(); node && node->HasNodeState(nsPosting)) return;
    m_loading = true;
    m_scroller->SetScrollBarsVisible(false);
    // Done puts the scroll bars, the flag and the buttons back on every way out, the rethrown
    // abort included.
    struct Done {
        TObjectSite *site;
        ~Done()
        {
            site->m_scroller->SetScrollBarsVisible(true);
            site->m_loading = false;
            site->UpdateActions();
        }
    } done{this};
    try {
        // The old object goes first, so a null field or a failed read leaves the site empty.
        // m_loading is up, so neither call marks the record as changed.
        SetObject(nullptr);
        if (!field->IsNull()) SetObject(ReadStoredObject(field, m_owner.get(), m_canvas));
    } catch (const EAbort &) {
        throw;
    } catch (const Exception &error) {
        GetPrompter()->Fail({kMsgFieldUnreadable, field->DisplayLabel()},
                            TErrorQualifier::FormatDBErrorDetails(&error));
    }
}

void TObjectSite::SetObject(TComponent *object)
{
    // Setting the same object again must stop here, or the next line would free the object that is
    // to be shown.
    if (object == m_object) return;
    delete m_object;
    m_object = object;
    m_place = {};
    if (auto *control = dynamic_cast<TVCIControl *>(object)) {
        // The stored place is kept aside at full width; the object shows at the corner.
        m_place.Parked = true;
        // The place is read before the move to the corner. An object at (300, 200) gets Stored =
        // (300, 200) and then shows at (0, 0); WriteObject moves it back for the time of the
        // write.
        m_place.Stored = QPoint(control->Left(), control->Top());
        control->move(0, 0);
        // The filter is a child of the control and is deleted with it.
        control->installEventFilter(new TSwallowClicks(control));
        m_canvas->resize(control->size().expandedTo(QSize(1, 1)));
    }
    // No object selects entry 0; a class missing from the list gives -1 and leaves the box as it
    // was.
    const int index = object ? int(m_classNames.indexOf(object->ClassName())) : 0;
    if (index >= 0) m_combo->setCurrentIndex(index);
    if (!m_loading) Modified();
    UpdateActions();
}

void TObjectSite::Modified()
{
    m_link.Edit();
    m_modified = true;
}

void TObjectSite::CreateObjectOf(const QString &className)
{
    if (!m_link.Active() || !m_link.Field() || !m_link.Field()->IsBlob() || !m_link.IsEditing())
        return;
    if (className.isEmpty()) {
        SetObject(nullptr);
        return;
    }
    TClass cls = FindClass(className);
    if (!IsStoredObjectClass(cls))
        throw EClassNotFound(QStringLiteral("Class %1 not found").arg(className));
    auto *object = static_cast<TComponent *>(cls->NewComponent(m_owner.get()));
    if (auto *control = dynamic_cast<TVCIControl *>(object)) {
        control->setParent(m_canvas);
        TFieldExt *ext = Extension();
        // The control is moved before SetObject, which takes its current position as the one to
        // store. Without a bus it keeps the position it was created with.
        if (TDatabus *bus = ext ? ext->Bus() : nullptr) control->move(bus->VCIViewCentre());
        control->show();
    }
    SetObject(object);
}

void TObjectSite::WriteObject()
{
    if (!m_modified || !m_link.Active() || !m_link.Field() || !m_link.Field()->IsBlob()) return;
    m_writing = true;
    auto *control = dynamic_cast<TVCIControl *>(m_object);
    // Done also runs when the write throws: the control returns to the corner and writing ends,
    // while m_modified stays set so that the next request writes again.
    struct Done {
        TObjectSite *site;
        TVCIControl *control;
        ~Done()
        {
            site->m_writing = false;
            if (control) control->move(0, 0);
        }
    } done{this, control};
    // The stored place is part of what is written, so the control must stand there during the
    // write.
    if (control && m_place.Parked) control->move(m_place.Stored);
    WriteComponentToBlob(m_link.Field(), m_object);
    m_modified = false;
}

void TObjectSite::EditingChanged()
{
    if (NoToolBar) return;
    m_toolBar->setVisible(m_link.IsEditing());
    if (m_link.IsEditing()) AdjustCombo();
    // The end of editing drops the mark, so a change that was cancelled is not written with a
    // later edit.
    if (!m_link.IsEditing()) m_modified = false;
}

void TObjectSite::AdjustCombo()
{
    // The class box takes the rest of the tool bar's width.
    m_combo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_combo->setMinimumWidth(60);
    m_toolBar->updateGeometry();
}

void TObjectSite::resizeEvent(QResizeEvent *event)
{
    QFrame::resizeEvent(event);
    AdjustCombo();
}

void TObjectSite::contextMenuEvent(QContextMenuEvent *event)
{
    setFocus();
    QFrame::contextMenuEvent(event);
}

bool TObjectSite::ShowFieldInInspector()
{
    TFieldExt *ext = Extension();
    if (!ShowInInspector || !ext) return false;
    ShowInInspector(this, ext);
    return true;
}

bool TObjectSite::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_combo && event->type() == QEvent::KeyPress) {
        // The arrows never change the class while the list is closed; Alt+Down opens it.
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) &&
            !(key->modifiers() & Qt::AltModifier))
            return true;
        if (key->key() == Qt::Key_Down && (key->modifiers() & Qt::AltModifier)) {
            m_combo->showPopup();
            return true;
        }
    }
    // The press only sets the focus and goes on to the scroller. The scroller is tested for null
    // because the class box gets its filter before the scroller exists.
    if (m_scroller && watched == m_scroller->viewport() &&
        event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        setFocus();
    return QFrame::eventFilter(watched, event);
}

QWidget *CreateObjectSite(QWidget *page, TFieldExt *ext, TField *field, TDataSource *source)
{
    // The pointer frees the site if binding throws; after release the page owns it as its parent.
    auto site = std::make_unique<TObjectSite>(page);
    site->setObjectName(QStringLiteral("Object_") + field->FieldName());
    // At the default height of 128 this is y = -256, so the site starts out of sight above the
    // page.
    site->move(0, -2 * site->height());
    if (TFieldWinStyle *style = ext->GetWindowStyle();
        style && style->Width() > 0 && style->Height() > 0)
        site->resize(style->Width(), style->Height());
    // The source comes first because SetDataField loads the object at once.
    site->SetDataSource(source);
    site->SetDataField(field->FieldName());
    return site.release();
}
