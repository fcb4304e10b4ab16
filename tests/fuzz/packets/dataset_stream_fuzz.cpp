// Feeds arbitrary bytes to the component reader as the stream of a client data set with the
// registered data classes, as a bus file carries one: its fields, its rows and its filter. A
// data set that opens is walked with its filter on and off.
#include "platform/classes/filer.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <cstddef>
#include <cstdint>

namespace {

void Walk(TDataSet &ds)
{
    for (ds.First(); !ds.Eof(); ds.Next())
        for (int f = 0; f < ds.FieldCount(); ++f) ds.Fields().Fields(f)->AsString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool registered = [] {
        RegisterDbClasses();
        return true;
    }();
    (void)registered;
    try {
        TMemoryStream in;
        in.Write(data, qint64(size));
        in.SetPosition(0);
        TClientDataSet ds;
        ReadComponentFromStream(&in, &ds);
        if (ds.Active()) {
            Walk(ds);
            ds.SetFiltered(!ds.Filtered());
            Walk(ds);
        }
    } catch (const Exception &) {}
    return 0;
}
