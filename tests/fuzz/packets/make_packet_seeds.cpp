// Writes the starting inputs of the packet fuzzers: a small client data set with a change log
// as an XML and a binary packet, and the component stream of a filtered client data set.
#include "platform/classes/filer.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "platform/rtl/streams.h"

#include <QDir>
#include <QFile>

#include <cstdio>

namespace {

// Defines the fields first, since CreateDataSet builds the table from them, then appends six rows.
// Row 2, for example, is 2, "Item 2", 2.5, "Note Note ", 45002.5, true.
void Fill(TClientDataSet &ds)
{
    ds.FieldDefs().Add("ID", ftInteger, 0, true);
    ds.FieldDefs().Add("NAME", ftString, 12);
    ds.FieldDefs().Add("PRICE", ftFloat);
    ds.FieldDefs().Add("NOTE", ftMemo);
    ds.FieldDefs().Add("WHEN", ftDateTime);
    ds.FieldDefs().Add("PAID", ftBoolean);
    ds.CreateDataSet();
    for (int i = 1; i <= 6; ++i)
        ds.AppendRecord({i, QStringLiteral("Item %1").arg(i), i * 1.25,
                         QStringLiteral("Note ").repeated(i), 45000.5 + i, i % 2 == 0});
}

bool Save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A file that does not open is never written to, and a short write counts as a failure too.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make_packet_seeds: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_packet_seeds <packet folder> <stream folder>\n");
        return 2;
    }
    const QString packets = QString::fromLocal8Bit(argv[1]);
    const QString streams = QString::fromLocal8Bit(argv[2]);
    // The results are not checked here; a folder that could not be made shows up when Save fails
    // to open its file.
    QDir().mkpath(packets);
    QDir().mkpath(streams);
    RegisterDbClasses();

    TClientDataSet ds;
    Fill(ds);
    // Fill leaves the cursor on the last appended row, so this moves to row 1, whose name changes
    // from "Item 1" to "Changed".
    ds.First();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("Changed");
    ds.Post();
    TMemoryStream binary;
    ds.SaveToStream(binary, dfBinary);
    TMemoryStream xml;
    ds.SaveToStream(xml, dfXMLUTF8);

    TComponent root(nullptr);
    root.SetName("Module1");
    // Owned by root, which frees it at the end of main.
    auto *filtered = new TClientDataSet(&root);
    filtered->SetName("Table1");
    Fill(*filtered);
    // Rows 3, 4 and 6 pass the first part, and row 1 passes by its price of 1.25; rows 2 and 5 are
    // filtered out.
    filtered->SetFilter("(ID > 2 and NAME <> 'Item 5') or PRICE < 2");
    filtered->SetFiltered(true);
    TMemoryStream stream;
    WriteComponentToStream(&stream, filtered);

    // Stops at the first file that fails, and the exit code is then 1.
    const bool ok = Save(packets + "/changed.bin", binary.Bytes()) &&
                    Save(packets + "/changed.xml", xml.Bytes()) &&
                    Save(streams + "/filtered.bin", stream.Bytes());
    return ok ? 0 : 1;
}
