#pragma once
// Objects stored in object fields: one root control written as a binary component stream. The
// stream comes from the database, so reading it makes nothing but the five VCI classes (and,
// inside them, the types of their own properties, a picture's graphic among them) and takes no
// event value: a stream naming any other class or an event handler is refused.

#include "platform/classes/type_info.h"

class QWidget;
class TComponent;
class TField;
class TStream;

/// One of TVCIImage, TVCIShape, TVCIPanel, TVCILabel and TVCIMemo.
bool IsStoredObjectClass(TClass cls);

/// Reads the object a field stores; null for a null field or a field that is no BLOB. The
/// owner owns the object; a control gets parent as its widget parent (shown unless stored
/// hidden). A damaged stream, a refused class or an event value raise the reader's error and
/// nothing is left behind.
TComponent *ReadStoredObject(TField *field, TComponent *owner, QWidget *parent);
/// The same from a stream at its position.
TComponent *ReadStoredObjectFromStream(TStream *stream, TComponent *owner, QWidget *parent);
