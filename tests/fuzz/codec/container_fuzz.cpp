// Damaged container streams: reading any input into a root either works or raises one of the
// platform's exceptions; it never crashes, hangs or allocates without bound.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "lumivane/model/data/bus_container.h"
#include "platform/classes/component.h"
#include "platform/classes/persistent.h"

namespace {

class TFuzzItem : public TComponent {
    LV_CLASS(TFuzzItem)

public:
    explicit TFuzzItem(TComponent *owner) : TComponent(owner) {}
    QString Caption;
    int Size = 0;
    qint32 Locale = 0;
    void GetChildren(const TGetChildProc &proc, TComponent *) override
    {
        for (TComponent *c : ComponentList()) proc(c);
    }
    TComponent *GetChildOwner() override { return this; }
};

} // namespace

LV_PUBLISHED(TFuzzItem, TComponent)
{
    c.Prop("Caption", &Self::Caption, &Self::Caption);
    c.Prop("Size", &Self::Size, &Self::Size).Default(0);
    c.Prop("Locale", &Self::Locale, &Self::Locale).Default(0);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool registered = [] {
        RegisterClass(TFuzzItem::StaticClassInfo());
        return true;
    }();
    (void)registered;
    // A valid payload may state a large expanded size; skip those to keep runs short.
    if (size >= 16 && data[0] == 'Z' && data[1] == 'Q' && data[2] == 'M' && data[3] == 'F') {
        const std::uint32_t stated = std::uint32_t(data[12]) | std::uint32_t(data[13]) << 8 |
                                     std::uint32_t(data[14]) << 16 | std::uint32_t(data[15]) << 24;
        if (stated > (std::uint32_t(4) << 20)) return 0;
    }
    TMemoryStream stream(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    for (bool handleErrors : {false, true}) {
        TFuzzItem root(nullptr);
        try {
            ReadComponentStream(&root, stream,
                                [handleErrors](TReader *, const QString &, bool &handled) {
                                    handled = handleErrors;
                                });
        } catch (const Exception &) {}
    }
    return 0;
}
