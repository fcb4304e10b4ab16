// Feeds arbitrary bytes to a client data set as a data packet (XML or binary, as the bytes
// say), walks every row and writes the packet back in both forms. Damaged input must end in an
// exception of the library, never in a crash, a hang or a leak.
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        TClientDataSet ds;
        ds.SetData(bytes);
        for (ds.First(); !ds.Eof(); ds.Next())
            for (int f = 0; f < ds.FieldCount(); ++f) ds.Fields().Fields(f)->AsString();
        TMemoryStream binary;
        ds.SaveToStream(binary, dfBinary);
        TMemoryStream xml;
        ds.SaveToStream(xml, dfXMLUTF8);
    } catch (const Exception &) {}
    return 0;
}
