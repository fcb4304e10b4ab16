#pragma once
// Calling a function of a shared library by name at run time. TLibList keeps each library
// loaded once for the life of the program; TLibMethod describes one call (library, function,
// parameters with their argument types) and performs it through libffi, each argument passed
// as its own C type.

#include "platform/classes/collection.h"
#include "platform/classes/component.h"
#include "platform/db/field_types.h"
#include "platform/engine/params.h"
#include "platform/rtl/variant.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

enum TLibArgType {
    argUnknown,   // by DataType: float kinds a double, large integers a 64-bit integer, text
                  // kinds a 0-terminated text, Boolean a 32-bit truth value, others a 32-bit
                  // integer; as the result: a double for float kinds, else no value
    argPChar,     // pointer to a 0-terminated text
    argBool,      // 32-bit truth value
    argBoolean,   // 8-bit truth value
    argInteger,   // 32-bit integer by value
    argPInteger,  // pointer to a 32-bit integer
    argPIntArray, // pointer to an array of Size 32-bit integers
};
LV_DECLARE_ENUM(TLibArgType);

// The libraries loaded so far, each once; names compare without regard to case.
class TLibList : public TObject {
public:
    ~TLibList() override;
    // The function's address; loads the library on first use. Raises EOSError with the
    // loader's text when the library cannot be loaded or does not export the function.
    void *GetProc(const QString &libName, const QString &procName);
    int Count() const { return int(m_libs.size()); }

private:
    QList<QPair<QString, void *>> m_libs;
};
// The single list, made on first use and freed (with its libraries) at program end.
TLibList &GetLibList();

// One parameter of a call, with the buffer handed to the function.
class TLibParam : public TCollectionItem {
    LV_CLASS(TLibParam)

public:
    explicit TLibParam(TCollection *collection);

    TFieldType DataType() const { return m_dataType; }
    void SetDataType(TFieldType value) { m_dataType = value; }
    int Precision() const { return m_precision; }
    void SetPrecision(int value) { m_precision = value; }
    int NumericScale() const { return m_numericScale; }
    void SetNumericScale(int value) { m_numericScale = value; }
    QString Name() const { return m_name; }
    void SetName(const QString &value) { m_name = value; }
    TParamType ParamType() const { return m_paramType; }
    void SetParamType(TParamType value) { m_paramType = value; }
    int Size() const { return m_size; }
    void SetSize(int value) { m_size = value; }
    Variant Value() const { return m_value; }
    void SetValue(const Variant &value) { m_value = value; }
    TLibArgType ArgType() const { return m_argType; }
    void SetArgType(TLibArgType value) { m_argType = value; }

    QString DisplayName() const override { return m_name; }
    void Assign(TPersistent *source) override;

    // Fills the buffer from the value for a call.
    void PrepareBuffer();
    // The value back from the buffer after a call (output parameters).
    void TakeBuffer();
    QByteArray &Buffer() { return m_buffer; }

private:
    TFieldType m_dataType = ftUnknown;
    int m_precision = 0;
    int m_numericScale = 0;
    QString m_name;
    TParamType m_paramType = ptUnknown;
    int m_size = 0;
    Variant m_value;
    TLibArgType m_argType = argUnknown;
    QByteArray m_buffer;
};

class TLibMethod;

class TLibParams : public TCollection {
    LV_CLASS(TLibParams)

public:
    explicit TLibParams(TLibMethod *owner = nullptr);
    TLibParam *Param(int index) const { return static_cast<TLibParam *>(Items(index)); }
    TLibParam *AddParam(const QString &name, TLibArgType argType, TParamType paramType,
                        const Variant &value = Variant());
    TLibParam *FindParam(const QString &name) const;

protected:
    TPersistent *GetOwner() const override;

private:
    TLibMethod *m_owner;
};

// One call of a library function.
class TLibMethod : public TComponent {
    LV_CLASS(TLibMethod)

public:
    explicit TLibMethod(TComponent *owner = nullptr);
    ~TLibMethod() override;

    // The result parameter of the last call, or null.
    TLibParam *Outcome() const { return m_outcome; }
    QString LibName() const { return m_libName; }
    void SetLibName(const QString &value) { m_libName = value; }
    QString ProcName() const { return m_procName; }
    void SetProcName(const QString &value) { m_procName = value; }
    TLibParams *Params() const { return m_params.get(); }
    void SetParams(TLibParams *value) { m_params->Assign(value); }

    // Calls the function: every parameter but the result one is an argument, in order; the
    // return value goes into Outcome, output buffers back into their parameters.
    void Invoke();

private:
    TLibParam *m_outcome = nullptr;
    QString m_libName;
    QString m_procName;
    std::unique_ptr<TLibParams> m_params;
};
