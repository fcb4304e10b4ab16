/*
 * Carries one component over the system clipboard as bytes. Copying streams the component into a
 * QMimeData entry under the program's own format; reading copies these bytes into a memory stream,
 * from which a TReader builds a component for the caller to own.
 */
#include "lumivane/model/bus/component_clipboard.h"

#include "lumivane/foundation/leaflet.h"
#include "platform/classes/filer.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Null in a program without a QGuiApplication, which has no clipboard; the callers test for it.
QClipboard *Clipboard()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
               ? QGuiApplication::clipboard()
               : nullptr;
}

} // namespace

QString ComponentClipboardFormat()
{
    return QStringLiteral("application/x-lumivane-component");
}

bool ClipboardHasComponent()
{
    QClipboard *clipboard = Clipboard();
    const QMimeData *data = clipboard ? clipboard->mimeData() : nullptr;
    return data && data->hasFormat(ComponentClipboardFormat());
}

void CopyComponentToClipboard(TComponent *component)
{
    QClipboard *clipboard = Clipboard();
    if (!component || !clipboard) return;
    auto *data = new QMimeData;
    data->setData(ComponentClipboardFormat(), ComponentToBytes(component));
    // The clipboard takes ownership of data, so it is not deleted here.
    clipboard->setMimeData(data);
}

std::unique_ptr<TComponent> ReadClipboardComponent(const std::function<bool(TClass cls)> &accept)
{
    if (!ClipboardHasComponent()) return nullptr;
    // Several components travel in a leaflet.
    RegisterClass(TLeaflet::StaticClassInfo());
    const QByteArray bytes = Clipboard()->mimeData()->data(ComponentClipboardFormat());
    TMemoryStream stream;
    stream.Write(bytes.constData(), bytes.size());
    // Writing left the position at the end, where the reader would find nothing.
    stream.SetPosition(0);
    TReader reader(&stream);
    reader.OnFindComponentClass = [&accept](TReader *, const QString &, TClass &cls) {
        // Clearing cls refuses the class; an empty accept refuses none.
        if (cls && accept && !accept(cls)) cls = nullptr;
    };
    std::unique_ptr<TComponent> result(reader.ReadRootComponent(nullptr));
    reader.FlushBuffer();
    return result;
}
