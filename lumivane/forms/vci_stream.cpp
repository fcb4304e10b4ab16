/*
 * Builds the one control that a field or stream holds and hands it to its owner and widget parent.
 * The field version only opens the BLOB and passes it on; the stream version does the work. Two
 * reader callbacks limit what a stream can make, and the component stays in a unique_ptr until the
 * end, so an error on the way frees it.
 */
#include "lumivane/forms/vci_stream.h"

#include "lumivane/forms/vci_controls.h"
#include "platform/classes/reader.h"
#include "platform/db/blob_stream.h"
#include "platform/db/fields.h"

#include <memory>

// Compares for identity, so a class derived from one of the five is refused too.
bool IsStoredObjectClass(TClass cls)
{
    if (!cls) return false;
    for (TClass allowed :
         {TVCIImage::StaticClassInfo(), TVCIShape::StaticClassInfo(), TVCIPanel::StaticClassInfo(),
          TVCILabel::StaticClassInfo(), TVCIMemo::StaticClassInfo()})
        if (cls == allowed) return true;
    return false;
}

TComponent *ReadStoredObjectFromStream(TStream *stream, TComponent *owner, QWidget *parent)
{
    TVCIMetaData::RegisterClasses();
    std::unique_ptr<TComponent> component;
    {
        TReader reader(stream);
        reader.OnFindComponentClass = [](TReader *, const QString &, TClass &cls) {
            if (!IsStoredObjectClass(cls)) cls = nullptr;
        };
        reader.OnFindMethod = [](TReader *, const QString &name, const void *&code, bool &) {
            code = nullptr;
            throw EReadError(
                QStringLiteral("Event value %1 is not read from a stored object").arg(name));
        };
        component.reset(reader.ReadRootComponent(nullptr));
    }
    if (auto *control = dynamic_cast<QWidget *>(component.get())) {
        auto *vci = dynamic_cast<TVCIControl *>(control);
        // Taken before setParent, because Qt hides a widget when its parent changes.
        const bool visible = vci ? vci->Visible() : true;
        control->setParent(parent);
        control->setVisible(visible && parent);
    }
    if (owner) owner->InsertComponent(component.get());
    return component.release();
}

TComponent *ReadStoredObject(TField *field, TComponent *owner, QWidget *parent)
{
    auto *blob = dynamic_cast<TBlobField *>(field);
    if (!blob || blob->IsNull()) return nullptr;
    TBlobStream stream(blob, bmRead);
    return ReadStoredObjectFromStream(&stream, owner, parent);
}
