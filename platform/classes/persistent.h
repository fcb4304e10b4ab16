#pragma once

// TPersistent, the root of streamable objects, and the registry of classes by name.

#include "platform/classes/type_info.h"
#include "platform/rtl/exceptions.h"

#include <QString>
#include <functional>
#include <initializer_list>

class TFiler;
class TReader;
class TWriter;
class TStrings;
class TStringList;

// A class name that is not registered (or not accepted where it is read).
LV_DECLARE_EXCEPTION(EClassNotFound, EFilerError);

// An object with published properties that can be assigned and streamed.
class TPersistent : public TObject {
public:
    using Self = TPersistent;
    static TClass StaticClassInfo();
    static void lvPublish(TClassBuilder<TPersistent> &) {}
    // The object's class description.
    virtual TClass ClassType() const { return StaticClassInfo(); }
    QString ClassName() const;
    bool InheritsFrom(TClass cls) const;

    // Copies the state of source into this object. The default asks source to AssignTo this
    // object; a null source or an unsupported pair throws EConvertError
    // "Cannot assign a %s to a %s".
    virtual void Assign(TPersistent *source);
    // The name a designer shows for this object: the owner's path and the class name.
    virtual QString GetNamePath() const;

    // Adds hidden streamed values through filer->DefineProperty (see TFiler). Descendants call
    // the inherited version first.
    virtual void DefineProperties(TFiler *filer);

protected:
    virtual void AssignTo(TPersistent *dest);
    [[noreturn]] void AssignError(TPersistent *source);
    // The object this one belongs to (for GetNamePath), or null.
    virtual TPersistent *GetOwner() const;
};

// ---------------------------------------------------------------------------------------------
// Class registry. Reading a stream constructs only classes registered here.

// Registers a class under its name. The same class may be registered again; another class of
// the same name throws EFilerError "A class named %s already exists".
void RegisterClass(TClass cls);
void RegisterClasses(std::initializer_list<TClass> classes);
template <class T>
void RegisterClass()
{
    RegisterClass(T::StaticClassInfo());
}
void UnRegisterClass(TClass cls);
// Null when no class of that name (any case) is registered.
TClass GetClass(const QString &className);
// Throws EClassNotFound "Class %s not found" when none is registered.
TClass FindClass(const QString &className);

// Classes outside the TPersistent family that are still streamed as nested objects (string
// lists): how to recognise them and which hidden values they stream.
TClass RegisterForeignClass(const QString &className, TClass parent,
                            std::function<bool(const TObject *)> isInstance,
                            std::function<void(TObject *, TFiler *)> defineProperties);
// The foreign hidden-value definer of obj's class, empty when it has none.
std::function<void(TObject *, TFiler *)> ForeignDefineProperties(const TObject *obj);

// TStrings streams its lines as the hidden list "Strings".
TClass TStringsClass();
TClass TStringListClass();
template <>
struct TTypeInfoOf<TStrings *> {
    static const TTypeInfo *Get();
};
template <>
struct TTypeInfoOf<TStringList *> {
    static const TTypeInfo *Get();
};

// Calls the hidden-value definer of any streamable object (a TPersistent's DefineProperties or
// a foreign class's definer).
void DefineObjectProperties(TObject *obj, TFiler *filer);
// True for objects whose class properties stream as nested property paths.
bool IsStreamableObject(const TObject *obj);

// True for a valid identifier: a letter or "_" followed by letters, digits and "_".
bool IsValidIdent(const QString &ident);
