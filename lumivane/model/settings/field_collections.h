#pragma once
// Companions of a data node that refer to its fields: collections of links to fields (the key
// fields `Anchor`, the pages of its work book), the work book itself, the move-on rule after an
// edit (`Antihunt`) and the field that names another data node (`TDataNodeField`). All are
// streamed as part of the node.

#include "lumivane/model/settings/settings.h"
#include "platform/classes/collection.h"
#include "platform/db/fields.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

class TDataNode;

/// One link of a link collection: a tag and a component. The node that owns the collection is
/// told when the component goes, and the link then forgets it.
class TObjectLink : public TCollectionItem {
    LV_CLASS(TObjectLink)

public:
    explicit TObjectLink(TCollection *collection);
    qint32 Tag() const { return m_tag; }
    void SetTag(qint32 value) { m_tag = value; }
    TComponent *Component() const { return m_component; }
    void SetComponent(TComponent *value);
    /// The linked component as a field, or null.
    TField *Field() const { return dynamic_cast<TField *>(m_component); }
    void Assign(TPersistent *source) override;

private:
    friend class TDataNodeFields;
    qint32 m_tag = 0;
    TComponent *m_component = nullptr;
};

/// Links to fields of a data node ("FieldName" and "DisplayLabel" name a link's field).
class TDataNodeFields : public TOwnedCollection {
    LV_CLASS(TDataNodeFields)

public:
    explicit TDataNodeFields(TDataNode *node = nullptr);
    TDataNode *Node() const { return m_node; }
    TObjectLink *Links(int index) const { return static_cast<TObjectLink *>(Items(index)); }
    /// The field of link i, or null.
    TField *FieldAt(int index) const { return Links(index)->Field(); }
    bool Contains(const TField *field) const;
    /// Copies the links, then keeps only those whose field the node's data set has (by name),
    /// pointed at that field. Without a node the collection ends up empty.
    void Assign(TPersistent *source) override;
    /// The linked fields' names joined by ";" (empty names skipped).
    QString GetFieldNames() const;
    /// Forgets every link to the component (it is being freed).
    void ForgetComponent(TComponent *component);

private:
    TDataNode *m_node;
};

/// Links to fields of the node: the node's key fields, a work book page's fields.
class TFieldCollection : public TDataNodeFields {
    LV_CLASS(TFieldCollection)

public:
    explicit TFieldCollection(TDataNode *node = nullptr) : TDataNodeFields(node) {}
    /// Links each named field of the node's data set that is not linked yet.
    void AddFieldsByName(const QStringList &names);
    void AddField(TField *field);
};

/// One page of a work book: a name and its fields.
class TFieldCluster : public TCollectionItem {
    LV_CLASS(TFieldCluster)

public:
    explicit TFieldCluster(TCollection *collection);
    ~TFieldCluster() override;
    QString Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }
    TFieldCollection *Fields() const { return m_fields.get(); }
    void SetFields(TFieldCollection *value) { m_fields->Assign(value); }
    /// Name, or "Untitled n" (n = index + 1).
    QString DisplayName() const override;
    void Assign(TPersistent *source) override;

private:
    QString m_name;
    std::unique_ptr<TFieldCollection> m_fields;
};

/// The work book of a data node: pages of fields, one of them shown.
class TFieldGroups : public TOwnedCollection {
    LV_CLASS(TFieldGroups)

public:
    explicit TFieldGroups(TDataNode *node = nullptr);
    TDataNode *Node() const { return m_node; }
    TFieldCluster *Clusters(int index) const { return static_cast<TFieldCluster *>(Items(index)); }
    TFieldCluster *AddCluster(const QString &name);
    /// The stored page, -1 when it is not a page index.
    qint32 Page() const { return m_page >= 0 && m_page < Count() ? m_page : -1; }
    /// Shows exactly the fields of that page (as far as their View right allows) and moves them
    /// to the front in page order. A page index that is not valid, or a node that is not ready,
    /// stores -1. While the node streams only the value is stored.
    void SetPage(qint32 value);
    bool Fixed() const { return m_fixed; }
    void SetFixed(bool value) { m_fixed = value; }
    void ReapplyPage() { SetPage(m_page); }
    /// An invalid stored page becomes 0 (not applied).
    void ValidatePage();
    /// Shows every field that some page links.
    void ShowAllGroupFields();
    TFieldCollection *PageFields(int index) const { return Clusters(index)->Fields(); }
    void ForgetComponent(TComponent *component);

private:
    TDataNode *m_node;
    qint32 m_page = 0;
    bool m_fixed = false;
};

/// The move-on rule of a data node after an edit. Before an edit it remembers the rows around
/// the current one; after the action the cursor steps on to one of them, or through the marked
/// rows in turn when the record dialog took the node with rows marked.
class TAntihunt : public TAssignable {
    LV_CLASS(TAntihunt)
    LV_SETTING(bool, Enabled, true)
    LV_SETTING(bool, Deselect, false)

public:
    TAntihunt() = default;

    /// The node whose cursor the rule moves; the node sets itself.
    TDataNode *Node() const { return m_node; }
    void SetNode(TDataNode *node) { m_node = node; }

    /// Run as an edit starts: remembers the rows before and after the current one (the cursor
    /// ends where it started), or with Deselect and marked rows unmarks the current row.
    void Prepare();
    /// Steps to the next (previous) row after an action; see the class comment.
    void GoNext();
    void GoPrior();
    /// An edit dialog takes the node: goes to the first marked row and keeps the marks to step
    /// through (fewer than two marks are dropped).
    void Reset();
    /// The edit dialog lets the node go.
    void Finish();
    void Suspend() { ++m_suspended; }
    /// True when the rule was suspended before this call.
    bool Resume();
    void ResetSuspend() { m_suspended = 0; }
    bool IsSuspended() const { return m_suspended > 0; }
    /// The bookmarks of the marked rows it steps through, and the place in them.
    const QList<QByteArray> &Marks() const { return m_marks; }
    int MarkIndex() const { return m_index; }

private:
    /// A remembered row: its bookmark, and its key for a data set whose bookmarks do not
    /// outlive the post (a re-read window).
    struct TRowRef {
        QByteArray Bookmark;
        QString KeyNames;
        QVariant KeyValues;
        bool IsEmpty() const { return Bookmark.isEmpty(); }
    };
    void Forget();
    void GoTo(const QByteArray &bookmark);
    void GoTo(const TRowRef &row);
    /// Steps one row (+1 forward, -1 back); true when that reached the remembered row.
    bool StepOnto(const TRowRef &row, int direction);
    TRowRef CurrentRow() const;
    void RepairLostRow();
    void ReloadMarks();

    TDataNode *m_node = nullptr;
    QList<QByteArray> m_marks;
    int m_index = 0;
    int m_suspended = 0;
    bool m_preparing = false;
    TRowRef m_next;
    TRowRef m_prior;
};

/// A read-only calculated string field that names another data node of the same bus (stored
/// by name in the hidden value "DNN"); its text is "Table" for every record.
class TDataNodeField : public TStringField {
    LV_CLASS(TDataNodeField)

public:
    explicit TDataNodeField(TComponent *owner = nullptr);
    /// The node of the stored name in the bus of the node that owns the field, or null.
    TDataNode *DataNode() const;
    /// Stores the node's name; its views hear of a layout change.
    void SetDataNode(TDataNode *node);
    QString DataNodeName() const { return m_dataNodeName; }
    void DefineProperties(TFiler *filer) override;

protected:
    QString GetText(bool display) const override;

private:
    QString m_dataNodeName;
};

/// Registers the classes of this unit for streaming.
void RegisterFieldCollectionClasses();
