/*
 * Expression classes through which a script expression calls plain C++ functions. A node is built
 * with a glue object and a table of function pointers told apart by signature, null where a form
 * is not set. The base class keeps the table and offers helpers that fetch an argument as text,
 * integer or floating point; each concrete class overrides Evaluate, which hands its result back
 * through the TScriptValue it is given. The concrete classes come from one macro and differ in
 * their base and their Evaluate.
 */
#pragma once
// The generic built-in function nodes: each holds the routine it calls and converts its
// arguments and result to fixed kinds.

#include "lumivane/script/expression.h"

#include <QString>
#include <cstdint>

/// Replace flags of "stringreplace".
struct TReplaceFlags {
    // With both flags false, StringReplace changes the first case-sensitive match only.
    bool replaceAll = false;
    bool ignoreCase = false;
};

/// The routines a built-in name may call; a generic node uses the ones its class needs and
/// picks the form by the number of arguments actually given.
struct TBuiltinRoutines {
    double (*ff1)(double) = nullptr;
    double (*ff2)(double, double) = nullptr;
    double (*f0)() = nullptr;
    double (*timeInt)(int) = nullptr;
    std::int64_t (*i0)() = nullptr;
    int (*wordTime)(double) = nullptr;
    double (*roundTo)(double, int) = nullptr;
    QString (*formatFloat)(const QString &, double) = nullptr;
    QString (*s0)() = nullptr;
    QString (*ss1)(const QString &) = nullptr;
    // ss2s and ss2i both take two arguments, so the count cannot tell them apart; which pointer is
    // set has to decide. The same holds for is2s and is2i.
    QString (*ss2s)(const QString &, const QString &) = nullptr;
    QString (*ss2i)(const QString &, int) = nullptr;
    QString (*ss3)(const QString &, int, int) = nullptr;
    QString (*ss4)(const QString &, const QString &, const QString &, TReplaceFlags) = nullptr;
    void (*vs1)(const QString &) = nullptr;
    void (*vs2)(const QString &, const QString &) = nullptr;
    // The 64-bit parameter holds the whole unsigned 32-bit range, which int could not.
    void (*vd1)(std::int64_t) = nullptr;
    void (*vd2)(std::int64_t, std::int64_t) = nullptr;
    int (*is1)(const QString &) = nullptr;
    int (*is2s)(const QString &, const QString &) = nullptr;
    int (*is2i)(const QString &, int) = nullptr;
    int (*is3)(const QString &, const QString &, int) = nullptr;
    std::int64_t (*i64s)(const QString &) = nullptr;
    QString (*si1)(int) = nullptr;
    QString (*si2)(int, int) = nullptr;
    QString (*sd1)(std::int64_t) = nullptr;
    QString (*sd2)(std::int64_t, std::int64_t) = nullptr;
    bool (*b0)() = nullptr;
    bool (*bs1)(const QString &) = nullptr;
    bool (*bs2)(const QString &, const QString &) = nullptr;
    bool (*bi1)(int) = nullptr;
};

/// Base of the generic function nodes.
class TBuiltinFunction : public TExpression {
public:
    // The table is copied into the node, so the caller's may be a temporary.
    TBuiltinFunction(TGlue *glue, const TBuiltinRoutines &routines)
        : TExpression(glue), m_routines(routines)
    {}

protected:
    const TBuiltinRoutines &Routines() const { return m_routines; }
    /// Throws the error for a call form the routine does not take.
    [[noreturn]] void WrongArguments() const;
    QString TextArg(int n);
    int IntArg(int n);
    std::int64_t Int64Arg(int n);
    double FloatArg(int n);

private:
    TBuiltinRoutines m_routines;
};

// Base::Base inherits the constructor taking glue and routines. Evaluate is only declared here, so
// a class added to the list also needs its Evaluate defined, or the program does not link.
#define LV_SCRIPT_BUILTIN(Class, Base)                                                             \
    class Class : public Base {                                                                    \
    public:                                                                                        \
        using Base::Base;                                                                          \
        void Evaluate(TScriptValue &value) override;                                               \
    };

using TFloatExpr = TBuiltinFunction;
using TBoolean = TBuiltinFunction;
// Order matters: a base has to stand above the classes derived from it, as TFloat0 does for
// TTimeFunc0. TFloatExpr and TBoolean are aliases of TBuiltinFunction, so they add no type of
// their own.
LV_SCRIPT_BUILTIN(TFloatFloat, TFloatExpr)
LV_SCRIPT_BUILTIN(TFloat0, TFloatExpr)
LV_SCRIPT_BUILTIN(TTimeFunc0, TFloat0)
LV_SCRIPT_BUILTIN(TTimeInt1, TFloatFloat)
LV_SCRIPT_BUILTIN(TInt0, TFloatFloat)
LV_SCRIPT_BUILTIN(TWord0, TFloatFloat)
LV_SCRIPT_BUILTIN(TDWord0, TFloatFloat)
LV_SCRIPT_BUILTIN(TWordTime, TFloatFloat)
LV_SCRIPT_BUILTIN(TRoundTo, TFloatExpr)
LV_SCRIPT_BUILTIN(TFormatFloat, TBuiltinFunction)
LV_SCRIPT_BUILTIN(TFormatDate, TFormatFloat)
LV_SCRIPT_BUILTIN(TStr0, TBuiltinFunction)
LV_SCRIPT_BUILTIN(TStrStr, TBuiltinFunction)
LV_SCRIPT_BUILTIN(TVoidStr, TStrStr)
LV_SCRIPT_BUILTIN(TVoidDWord, TBuiltinFunction)
LV_SCRIPT_BUILTIN(TIntStr, TBuiltinFunction)
LV_SCRIPT_BUILTIN(TInt64Str, TBuiltinFunction)
LV_SCRIPT_BUILTIN(TStrInt, TBuiltinFunction)
LV_SCRIPT_BUILTIN(TStrDWord, TBuiltinFunction)
LV_SCRIPT_BUILTIN(TBool0, TBoolean)
LV_SCRIPT_BUILTIN(TBoolStr, TBoolean)
LV_SCRIPT_BUILTIN(TBoolInt, TBoolean)

#undef LV_SCRIPT_BUILTIN
