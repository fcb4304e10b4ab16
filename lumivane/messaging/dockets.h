#pragma once
// Dockets of the messaging tasks: links from roles (address, body, error, query) to fields of a
// node. A messenger writes each message it handles into its docket node, and a broadcaster reads
// the addresses (and bodies) of its address book from one.

#include "platform/classes/collection.h"

#include <QString>

class TDataNode;
class TField;

/// One link of a docket: the role (Tag) and the name of the node's field that plays it. The
/// field is looked up by name when it is used, so a link outlives the node's fields being made
/// again (a closed and reopened data set).
class TRoleLink : public TCollectionItem {
    LV_CLASS(TRoleLink)

public:
    explicit TRoleLink(TCollection *collection = nullptr) : TCollectionItem(collection) {}
    qint32 Tag() const { return m_tag; }
    void SetTag(qint32 value) { m_tag = value; }
    QString FieldName() const { return m_fieldName; }
    void SetFieldName(const QString &value) { m_fieldName = value; }
    void Assign(TPersistent *source) override;

private:
    qint32 m_tag = 0;
    QString m_fieldName;
};

/// Roles of the fields a docket links.
enum TDocketRole : int { drAddress = 0, drBody = 1, drError = 2, drQuery = 3 };

/// Links from roles to fields of the docket node.
class TFieldArray : public TOwnedCollection {
    LV_CLASS(TFieldArray)

public:
    explicit TFieldArray(TPersistent *owner = nullptr);

    TDataNode *DataNode() const { return m_dataNode; }
    /// A changed node (outside loading of the owning task) drops every link.
    void SetDataNode(TDataNode *node);
    /// The node was freed.
    void ForgetNode() { m_dataNode = nullptr; }
    /// The node and at least one link.
    bool Usable() const { return m_dataNode && Count() > 0; }

    /// The linked field of the role (null without a link).
    TField *RoleField(int role) const;
    /// The display label of the role's field; empty without a link.
    QString RoleFieldLabel(int role) const;
    /// Links the node's field of that name or display label to the role; without such a field
    /// the role's link goes.
    void SetRoleField(int role, const QString &nameOrLabel);
    /// The role's field takes the text (skipped without a link or for an empty text).
    void Put(int role, const QString &text) const;

private:
    TRoleLink *RoleLink(int role) const;
    TDataNode *m_dataNode = nullptr;
};

class TAddrDocket : public TFieldArray {
    LV_CLASS(TAddrDocket)

public:
    using TFieldArray::TFieldArray;
    QString AddrField() const { return RoleFieldLabel(drAddress); }
    void SetAddrField(const QString &value) { SetRoleField(drAddress, value); }
    QString BodyField() const { return RoleFieldLabel(drBody); }
    void SetBodyField(const QString &value) { SetRoleField(drBody, value); }
};

class TMsgDocket : public TAddrDocket {
    LV_CLASS(TMsgDocket)

public:
    using TAddrDocket::TAddrDocket;
    QString ErrorField() const { return RoleFieldLabel(drError); }
    void SetErrorField(const QString &value) { SetRoleField(drError, value); }
};

class TAddrBook : public TAddrDocket {
    LV_CLASS(TAddrBook)

public:
    using TAddrDocket::TAddrDocket;
    bool KeepPos() const { return m_keepPos; }
    void SetKeepPos(bool value) { m_keepPos = value; }

private:
    bool m_keepPos = false;
};

class TAnswBook : public TMsgDocket {
    LV_CLASS(TAnswBook)

public:
    using TMsgDocket::TMsgDocket;
    QString QueryField() const { return RoleFieldLabel(drQuery); }
    void SetQueryField(const QString &value) { SetRoleField(drQuery, value); }
};

void RegisterDocketClasses();
