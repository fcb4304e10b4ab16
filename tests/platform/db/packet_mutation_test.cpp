// Data packets and component streams damaged at random, with a fixed seed so that every run
// tries the same damage: each read either succeeds or raises the library's error, and none
// crashes. Under a sanitizer build these also catch reads out of bounds.

#include "db_test_util.h"

#include "platform/classes/filer.h"
#include "platform/db/data_packet.h"
#include "platform/rtl/streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

QByteArray Mutate(QByteArray bytes, std::mt19937 &rng)
{
    const int edits = 1 + int(rng() % 3);
    for (int e = 0; e < edits && !bytes.isEmpty(); ++e) {
        const qsizetype at = qsizetype(rng() % quint32(bytes.size()));
        switch (rng() % 5) {
            case 0: // one bit
                bytes[at] = char(bytes[at] ^ (1 << (rng() % 8)));
                break;
            case 1: // one byte, often one that means something to a reader
            {
                static const char kTelling[] = {'\0', '\xFF', '\x7F', '<', '>', '"', '=', '/'};
                bytes[at] = rng() % 2 ? char(rng()) : kTelling[rng() % sizeof(kTelling)];
                break;
            }
            case 2: // cut short
                bytes.truncate(at);
                break;
            case 3: // a piece repeated
                bytes.insert(at, bytes.mid(at, qsizetype(1 + rng() % 64)));
                break;
            default: // a piece taken out
                bytes.remove(at, qsizetype(1 + rng() % 16));
                break;
        }
    }
    return bytes;
}

// Reads `rounds` damaged copies of `intact`; returns how many were read without an error.
int ReadDamaged(const QByteArray &intact, int rounds, const std::function<void(QByteArray)> &read)
{
    std::mt19937 rng(20261213);
    int readWhole = 0;
    for (int i = 0; i < rounds; ++i) {
        const QByteArray damaged = Mutate(intact, rng);
        try {
            read(damaged);
            ++readWhole;
        } catch (const Exception &) {
            // the library's own error: what damaged input should end in
        }
    }
    return readWhole;
}

void Fill(TClientDataSet &ds)
{
    ds.FieldDefs().Add("ID", ftInteger);
    ds.FieldDefs().Add("NAME", ftString, 12);
    ds.FieldDefs().Add("PRICE", ftFloat);
    ds.FieldDefs().Add("NOTE", ftMemo);
    ds.FieldDefs().Add("WHEN", ftDateTime);
    ds.CreateDataSet();
    for (int i = 1; i <= 6; ++i)
        ds.AppendRecord({i, QStringLiteral("Item %1").arg(i), i * 1.25,
                         QStringLiteral("Note ").repeated(i), 45000.5 + i});
}

void Walk(TDataSet &ds)
{
    for (ds.First(); !ds.Eof(); ds.Next())
        for (int f = 0; f < ds.FieldCount(); ++f) ds.Fields().Fields(f)->AsString();
}

TEST(DamagedInput, XmlAndBinaryPacketsReadOrFailWithAnError)
{
    TClientDataSet ds;
    Fill(ds);
    ds.First();
    ds.Edit();
    ds.FieldByName("NAME")->SetAsString("Changed");
    ds.Post(); // a change log beside the rows
    const QByteArray xml = ds.XMLData().toUtf8();
    TMemoryStream binary;
    ds.SaveToStream(binary, dfBinary);
    const QByteArray bin = binary.Bytes();

    const auto load = [](const QByteArray &packet) {
        TClientDataSet copy;
        copy.SetData(packet);
        Walk(copy);
    };
    EXPECT_GT(ReadDamaged(xml, 4000, load), 0);
    EXPECT_GT(ReadDamaged(bin, 4000, load), 0);
}

TEST(DamagedInput, ComponentStreamOfAFilteredClientDataSetReadsOrFailsWithAnError)
{
    RegisterDbClasses();
    TComponent root(nullptr);
    root.SetName("Module1");
    auto *ds = new TClientDataSet(&root);
    ds->SetName("Table1");
    Fill(*ds);
    ds->SetFilter("(ID > 2 and NAME <> 'Item 5') or PRICE < 2");
    ds->SetFiltered(true);
    TMemoryStream stream;
    WriteComponentToStream(&stream, ds);
    const QByteArray intact = stream.Bytes();

    EXPECT_GT(ReadDamaged(intact, 4000,
                          [](const QByteArray &bytes) {
                              TMemoryStream in;
                              in.Write(bytes.constData(), bytes.size());
                              in.SetPosition(0);
                              TClientDataSet copy;
                              ReadComponentFromStream(&in, &copy);
                              if (copy.Active()) Walk(copy);
                          }),
              0);
}

} // namespace
