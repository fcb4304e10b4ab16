#pragma once
// Parameters of queries and stored procedures: named, typed values that are bound to the
// statement, never spliced into its text.

#include "platform/db/field_types.h"
#include "platform/rtl/object.h"

#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

enum TParamType : int { ptUnknown, ptInput, ptOutput, ptInputOutput, ptResult };
LV_DECLARE_ENUM(TParamType);

class TFiler;

/// One parameter: its name, type, direction and value (an invalid QVariant is NULL).
class TParam : public TObject {
public:
    TParam() = default;
    TParam(const QString &name, TParamType paramType, TFieldType dataType = ftUnknown)
        : m_name(name), m_paramType(paramType), m_dataType(dataType)
    {}

    QString Name() const { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    TParamType ParamType() const { return m_paramType; }
    void SetParamType(TParamType t) { m_paramType = t; }
    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType t) { m_dataType = t; }
    /// Bound values carry a type even when they were set untyped.
    bool Bound() const { return m_bound; }
    void SetBound(bool value) { m_bound = value; }

    QVariant Value() const { return m_value; }
    /// Sets the value; a parameter of unknown type takes the value's type.
    void SetValue(const QVariant &value);
    bool IsNull() const { return !m_value.isValid() || m_value.isNull(); }
    void Clear() { m_value = QVariant(); }
    QString AsString() const { return m_value.toString(); }
    void SetAsString(const QString &v) { setTyped(v, ftString); }
    int AsInteger() const { return m_value.toInt(); }
    void SetAsInteger(int v) { setTyped(v, ftInteger); }
    double AsFloat() const { return m_value.toDouble(); }
    void SetAsFloat(double v) { setTyped(v, ftFloat); }
    bool AsBoolean() const { return m_value.toBool(); }
    void SetAsBoolean(bool v) { setTyped(v, ftBoolean); }

private:
    void setTyped(const QVariant &v, TFieldType t);

    QString m_name;
    TParamType m_paramType = ptUnknown;
    TFieldType m_dataType = ftUnknown;
    QVariant m_value;
    bool m_bound = false;
};

/// An ordered list of parameters; names compare without regard to case, and one name may
/// stand for several marks of a statement.
class TParams : public TObject {
public:
    int Count() const { return int(m_items.size()); }
    TParam &Items(int index) const { return *m_items.at(size_t(index)); }
    TParam &operator[](int index) const { return Items(index); }
    TParam *FindParam(const QString &name) const;
    /// Raises EDatabaseError "Parameter 'X' not found".
    TParam &ParamByName(const QString &name) const;
    TParam &CreateParam(TFieldType dataType, const QString &name, TParamType paramType);
    void Clear() { m_items.clear(); }
    /// Takes the values of parameters of the same name from `source` (others keep theirs).
    void AssignValues(const TParams &source);
    /// Reads ":name" marks of `sql`; with `doCreate` the list becomes one parameter per
    /// distinct name (values of names that stay are kept). Answers the text with "?" marks.
    QString ParseSQL(const QString &sql, bool doCreate);

private:
    std::vector<std::unique_ptr<TParam>> m_items;
};

/// Streams `params` as the hidden "ParamData" value of a query or stored procedure: a
/// collection of items with DataType, Name, ParamType and, for bound parameters, Value.
/// Reading replaces the list; a damaged item raises EReadError.
void DefineParamData(TFiler *filer, TParams &params);
