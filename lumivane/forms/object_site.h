#pragma once
// TObjectSite: the record form's editor of an object field (a BLOB field that stores one control
// as a binary component stream, its place in the picture navigator included). The site shows
// the object at its top-left corner; while the record is edited a tool bar offers the field's
// look-up task, the object's properties, deleting it and a choice of the picture family's
// classes, and posting the record writes the object back with its stored place.

#include "lumivane/forms/db_editors.h"

#include <QFrame>
#include <QPoint>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QToolBar;
class TBaseScroller;
class TComponent;
class TDataSource;
class TField;
class TFieldExt;
class TObjectSite;

/// The place of a shown object: the one it is stored with, kept at full width while the object
/// shows at the site's corner.
struct TParkedPlace {
    bool Parked = false;
    QPoint Stored;
};

class TObjectSite : public QFrame {
public:
    explicit TObjectSite(QWidget *parent = nullptr);
    ~TObjectSite() override;

    void SetDataSource(TDataSource *source);
    TDataSource *DataSource() const { return m_link.DataSource(); }
    void SetDataField(const QString &name);
    TField *Field() const { return m_link.Field(); }
    TEditorLink &Link() { return m_link; }
    /// Set by the record form: the tool bar stays hidden.
    bool NoToolBar = false;

    TComponent *Object() const { return m_object; }
    /// Replaces the object (the old one is freed); not while loading, the link is modified.
    void SetObject(TComponent *object);
    /// An object of the named class (registered stored-object classes only), placed at the
    /// picture navigator's view centre of the field's bus; an empty name removes the object.
    /// Only while the record is edited.
    void CreateObjectOf(const QString &className);
    /// Reads the field's object (a failure shows 50009 and leaves the site empty).
    void LoadObject();
    /// Writes the object into the field with its stored place (post).
    void WriteObject();
    /// The object changed (the tuner's change callback): the record goes into edit and the
    /// object is written at post.
    void Modified();
    /// Where the object is stored, while it shows at the corner.
    QPoint StoredPlace() const { return m_place.Stored; }

    QToolBar *ToolBar() const { return m_toolBar; }
    QComboBox *Combo() const { return m_combo; }
    QAction *InsertAction() const { return m_insert; }
    QAction *EditAction() const { return m_edit; }
    QAction *DeleteAction() const { return m_delete; }
    TBaseScroller *Scroller() const { return m_scroller; }
    void UpdateActions();

    /// The program's property inspector for the bound field (the request to show the current
    /// item in the inspector); the site does nothing with that request while this is empty.
    static std::function<void(TObjectSite *site, TFieldExt *ext)> ShowInInspector;
    /// The object tuner for the object, shown modally over the site; "Edit" is disabled while
    /// this is empty. The callback reports changes through the site's link (Modified).
    static std::function<void(TObjectSite *site, TComponent *object)> EditObject;
    /// Answers the request to show the bound field in the inspector; false without an inspector.
    bool ShowFieldInInspector();
    /// The extension of the bound field, or null.
    TFieldExt *Extension() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void EditingChanged();
    void AdjustCombo();

    TEditorLink m_link;
    QToolBar *m_toolBar = nullptr;
    QAction *m_insert = nullptr;
    QAction *m_edit = nullptr;
    QAction *m_delete = nullptr;
    QComboBox *m_combo = nullptr;
    TBaseScroller *m_scroller = nullptr;
    QWidget *m_canvas = nullptr;
    std::unique_ptr<TComponent> m_owner;
    TComponent *m_object = nullptr;
    TParkedPlace m_place;
    QStringList m_classNames;
    bool m_loading = false;
    bool m_writing = false;
    bool m_modified = false;
};

/// The record form's object site for the field, bound to the source, sized by the field's
/// window style.
QWidget *CreateObjectSite(QWidget *page, TFieldExt *ext, TField *field, TDataSource *source);
