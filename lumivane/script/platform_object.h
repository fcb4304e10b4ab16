#pragma once
// Script objects that stand for class library objects. The class name, the class test and the
// named children come from the object itself; the anchor is the component whose life bounds
// the script object: when the anchor is freed the script object goes, and its handle turns
// stale.

#include "lumivane/script/component_objects.h"
#include "lumivane/script/script_object.h"

#include <QString>

class TComponent;
class TObject;

/// A script object standing for a class library object of class T. `Base` is TScriptObject or
/// one of the language's own object kinds that the object is answered as (a field, a data set).
/// A class that finds its object again at every use hands nullptr to the constructor and
/// overrides PlatformObject; the class name, the class test and the children follow that.
template <class T, class Base = TScriptObject>
class TScriptPlatformObject : public Base {
public:
    TScriptPlatformObject(T *object, TComponent *anchor) : m_object(object), m_anchor(anchor) {}

    QString ClassName() const override { return PlatformClassName(this->PlatformObject()); }
    bool InheritsFrom(const QString &className) const override
    {
        return PlatformInheritsFrom(this->PlatformObject(), className);
    }
    TObject *PlatformObject() const override { return m_object; }
    TScriptObject *ChildObject(const QString &name) override
    {
        return PlatformChildObject(this->PlatformObject(), name, m_anchor);
    }

protected:
    /// The object given to the constructor.
    T *Object() const { return m_object; }
    TComponent *Anchor() const { return m_anchor; }

private:
    T *m_object;
    TComponent *m_anchor;
};
