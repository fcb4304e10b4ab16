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
        : name_(name), paramType_(paramType), dataType_(dataType)
    {}

    QString Name() const { return name_; }
    void SetName(const QString &name) { name_ = name; }
    TParamType ParamType() const { return paramType_; }
    void SetParamType(TParamType t) { paramType_ = t; }
    TFieldType DataType() const { return dataType_; }
    void SetDataType(TFieldType t) { dataType_ = t; }
    /// Bound values carry a type even when they were set untyped.
    bool Bound() const { return bound_; }
    void SetBound(bool value) { bound_ = value; }

    QVariant Value() const { return value_; }
    /// Sets the value; a parameter of unknown type takes the value's type.
    void SetValue(const QVariant &value);
    bool IsNull() const { return !value_.isValid() || value_.isNull(); }
    void Clear() { value_ = QVariant(); }
    QString AsString() const { return value_.toString(); }
    void SetAsString(const QString &v) { setTyped(v, ftString); }
    int AsInteger() const { return value_.toInt(); }
    void SetAsInteger(int v) { setTyped(v, ftInteger); }
    double AsFloat() const { return value_.toDouble(); }
    void SetAsFloat(double v) { setTyped(v, ftFloat); }
    bool AsBoolean() const { return value_.toBool(); }
    void SetAsBoolean(bool v) { setTyped(v, ftBoolean); }

private:
    void setTyped(const QVariant &v, TFieldType t);

    QString name_;
    TParamType paramType_ = ptUnknown;
    TFieldType dataType_ = ftUnknown;
    QVariant value_;
    bool bound_ = false;
};

/// An ordered list of parameters; names compare without regard to case, and one name may
/// stand for several marks of a statement.
class TParams : public TObject {
public:
    int Count() const { return int(items_.size()); }
    TParam &Items(int index) const { return *items_.at(size_t(index)); }
    TParam &operator[](int index) const { return Items(index); }
    TParam *FindParam(const QString &name) const;
    /// Raises EDatabaseError "Parameter 'X' not found".
    TParam &ParamByName(const QString &name) const;
    TParam &CreateParam(TFieldType dataType, const QString &name, TParamType paramType);
    void Clear() { items_.clear(); }
    /// Takes the values of parameters of the same name from `source` (others keep theirs).
    void AssignValues(const TParams &source);
    /// Reads ":name" marks of `sql`; with `doCreate` the list becomes one parameter per
    /// distinct name (values of names that stay are kept). Answers the text with "?" marks.
    QString ParseSQL(const QString &sql, bool doCreate);

private:
    std::vector<std::unique_ptr<TParam>> items_;
};

/// Streams `params` as the hidden "ParamData" value of a query or stored procedure: a
/// collection of items with DataType, Name, ParamType and, for bound parameters, Value.
/// Reading replaces the list; a damaged item raises EReadError.
void DefineParamData(TFiler *filer, TParams &params);
