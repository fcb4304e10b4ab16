#pragma once
// Script members of parameters and parameter lists, and the numbered run-time parameters of a
// script context ("params").

#include "lumivane/script/script_object.h"

#include <QString>
#include <memory>
#include <vector>

/// A parameter as scripts see it. The data layer binds its query parameters to this; the
/// context's own parameters are TTaskParam.
class TScriptParamBase : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TParam"); }
    bool InheritsFrom(const QString &className) const override;
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override;
    bool AssignMember(TGlue &glue, TExpression &node, const TScriptValue &value) override;
    bool ForwardsUnknownMembers() const override { return false; }

    virtual QString Name() const = 0;
    virtual TScriptValue Value() const = 0;
    /// Sets the value; the parameter is then bound.
    virtual void SetValue(const TScriptValue &value) = 0;
    virtual bool Bound() const = 0;
    virtual void SetBound(bool bound) = 0;
    /// Position in its list (0-based).
    virtual int Index() const = 0;

    bool IsNull() const;
    /// The key of "cryptotext": the decimal text of the parameter's position in its list, so a
    /// stored cipher text reads back in every run that has the same parameter layout.
    QString CryptoKey() const { return QString::number(Index()); }
};

/// A list of parameters as scripts see it.
class TScriptParamsBase : public TScriptObject {
public:
    QString ClassName() const override { return QStringLiteral("TParams"); }
    bool InheritsFrom(const QString &className) const override;
    bool EvalMember(TGlue &glue, TExpression &node, TScriptValue &out) override;
    bool AssignMember(TGlue &glue, TExpression &node, const TScriptValue &value) override;
    bool IndexValue(TGlue &glue, const TScriptValue &index, TScriptValue &out) override;
    bool ForwardsUnknownMembers() const override { return false; }

    virtual int Count() const = 0;
    /// Parameter n; nullptr when out of range.
    virtual TScriptParamBase *Item(int n) = 0;
    /// The parameter of that name (any case); nullptr when none.
    virtual TScriptParamBase *FindParam(const QString &name);
    virtual TScriptParamBase *AddParam() = 0;
    virtual void DeleteParam(int n) = 0;
    virtual void ClearParams() = 0;
};

/// One run-time parameter of a script.
class TTaskParam : public TScriptParamBase {
public:
    TTaskParam(int index, const QString &name) : m_index(index), m_name(name) {}
    QString Name() const override { return m_name; }
    void SetName(const QString &name) { m_name = name; }
    TScriptValue Value() const override { return m_value; }
    void SetValue(const TScriptValue &value) override;
    bool Bound() const override { return m_bound; }
    void SetBound(bool bound) override { m_bound = bound; }
    int Index() const override { return m_index; }
    void SetIndex(int index) { m_index = index; }

private:
    int m_index;
    QString m_name;
    TScriptValue m_value;
    bool m_bound = false;
};

/// The numbered run-time parameters of a script context, the named object "params".
class TTaskParams : public TScriptParamsBase {
public:
    QString ClassName() const override { return QStringLiteral("TTaskParams"); }
    int Count() const override { return static_cast<int>(m_items.size()); }
    TTaskParam *Item(int n) override;
    TScriptParamBase *AddParam() override;
    void DeleteParam(int n) override;
    void ClearParams() override;
    bool AssignFrom(TScriptObject &source) override;

    /// Parameter n, appending empty parameters until it exists.
    TTaskParam &GetOrAddParam(int n);

private:
    std::vector<std::unique_ptr<TTaskParam>> m_items;
};
