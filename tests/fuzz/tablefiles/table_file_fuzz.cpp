// Feeds arbitrary table files to the dBase, text and Paradox table readers. Input: one byte
// choosing the reader (modulo 3: dBase, text, Paradox), two bytes (little-endian) giving the
// length of the first file, the first file (".dbf", ".sch" or ".db"), and the rest as the
// second file (".dbt", ".txt" or ".mb"). Any outcome but a
// crash, a hang or a leak is fine: damaged files must end in an engine error.
#include "platform/engine/ascii_table.h"
#include "platform/engine/dbase_table.h"
#include "platform/engine/paradox_table.h"
#include "platform/rtl/exceptions.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

namespace {

void writeFile(const QString &path, const char *data, size_t size)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data, qint64(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3) return 0;
    const int kind = data[0] % 3;
    size_t first = size_t(data[1]) | (size_t(data[2]) << 8);
    const char *rest = reinterpret_cast<const char *>(data + 3);
    const size_t restSize = size - 3;
    if (first > restSize) first = restSize;
    static QTemporaryDir dir;
    const char *names[3][2] = {{"f.dbf", "f.dbt"}, {"f.sch", "f.txt"}, {"f.db", "f.mb"}};
    const QString a = dir.filePath(QString::fromLatin1(names[kind][0]));
    const QString b = dir.filePath(QString::fromLatin1(names[kind][1]));
    writeFile(a, rest, first);
    writeFile(b, rest + first, restSize - first);
    try {
        std::unique_ptr<TTableFile> t;
        if (kind == 1)
            t = TAsciiTable::Open(b, true);
        else if (kind == 2)
            t = TParadoxTable::Open(a, true);
        else
            t = TDbfTable::Open(a, true);
        TRowValues values;
        const qint64 n = std::min<qint64>(t->SlotCount(), 5000);
        for (qint64 i = 0; i < n; ++i) {
            try {
                t->ReadRecord(i, values);
            } catch (const Exception &) {}
        }
    } catch (const Exception &) {}
    return 0;
}
