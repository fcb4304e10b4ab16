// Damaged compressed streams: expanding any input either gives the stated length or raises the
// codec's error. The input is also compressed and expanded back, which must give it again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "lumivane/model/data/lzh_codec.h"
#include "platform/rtl/streams.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    if (size >= 4) {
        const std::uint32_t stated = std::uint32_t(data[0]) | std::uint32_t(data[1]) << 8 |
                                     std::uint32_t(data[2]) << 16 | std::uint32_t(data[3]) << 24;
        // A valid stream of a few hundred bytes may expand to many megabytes; keep runs short.
        if (stated <= (std::uint32_t(4) << 20)) {
            TMemoryStream source(input);
            TMemoryStream target;
            try {
                ExpandStream(source, target);
                if (target.Size() != qint64(stated)) std::abort();
            } catch (const ECompressorError &) {}
        }
    }
    TMemoryStream plain(input);
    TMemoryStream packed;
    CompressStream(plain, packed);
    packed.SetPosition(0);
    TMemoryStream back;
    ExpandStream(packed, back);
    if (back.Bytes() != input) std::abort();
    return 0;
}
