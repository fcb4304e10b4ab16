// Client tables on their own: binary and XML packets, nested tables whose changes travel to the
// root, clones that commit through their source, cancelling, refreshing, and a save that fails.

#include "lumivane/model/data/client_table.h"
#include "platform/db/data_source.h"
#include "platform/db/fields.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// Each test works on packet files in a temporary folder of its own. WritePeople makes the input, a
// TClientTable or a Tree then opens and changes it, and the outcome is read back both from a table
// through Column and from disk through Bytes.
class ClientTableFiles : public ::testing::Test {
protected:
    QString Path(const QString &name) const { return dir.path() + QLatin1Char('/') + name; }

    /// A packet file of three people, each with a nested list of phones.
    void WritePeople(const QString &path)
    {
        // The base data set writes the file, so the input does not depend on the loading and
        // saving of TClientTable that the tests check.
        TClientDataSet people;
        people.FieldDefs().Add("ID", ftInteger, 0, true);
        people.FieldDefs().Add("Name", ftString, 31);
        TFieldDef &phones = people.FieldDefs().Add("Phones", ftDataSet);
        phones.ChildDefs().Add("Number", ftString, 20, true);
        people.IndexDefs().Add("ByID", "ID", TIndexOptions{ixPrimary, ixUnique});
        people.CreateDataSet();
        // One nested data set serves all the people: it shows the phones of whichever person is
        // current, so it is fetched once, before the loop.
        auto *nested = static_cast<TDataSetField *>(people.FieldByName("Phones"))->NestedDataSet();
        const QStringList names{"Ann", "Bob", "Cid"};
        for (int i = 0; i < names.size(); ++i) {
            people.AppendRecord({i + 1, names[i]});
            // AppendRecord has already posted the person, so the record is put back into edit
            // before a phone is added and posted again afterwards. The first round gives ID 1, Ann
            // and 555-1.
            people.Edit();
            nested->Open();
            nested->AppendRecord({QStringLiteral("555-%1").arg(i + 1)});
            people.Post();
        }
        // Without this the three inserts would travel in the file as pending changes; merged, they
        // are the original data, and a table that opens the file starts unmodified.
        people.MergeChangeLog();
        people.SaveToFile(path);
    }

    static QByteArray Bytes(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Walks the whole data set and leaves the cursor at its end, so a test that cares about the
    // current record must look at it before calling this.
    static QStringList Column(TDataSet &ds, const char *field)
    {
        QStringList values;
        for (ds.First(); !ds.Eof(); ds.Next()) values << ds.FieldByName(field)->AsString();
        return values;
    }

    /// A table over path with a nested table over its "Phones" field.
    struct Tree {
        // The root is declared first and so destroyed last, because the nested table hangs on a
        // field that belongs to it.
        TClientTable root;
        TClientTable phones;
        explicit Tree(const QString &path)
        {
            // The root has to be open before its Phones field can be looked up and given to the
            // nested table.
            root.SetURL(path);
            root.Open();
            phones.SetDataSetField(static_cast<TDataSetField *>(root.FieldByName("Phones")));
            phones.Open();
        }
    };

    QTemporaryDir dir;
};

TEST_F(ClientTableFiles, PacketFilesKeepTheirFormAcrossAnEdit)
{
    struct Case {
        const char *file;
        bool xml;
    };
    for (const Case &c : {Case{"people.cds", false}, Case{"people.xml", true}}) {
        SCOPED_TRACE(c.file);
        const QString path = Path(c.file);
        WritePeople(path);
        {
            TClientTable table;
            table.SetURL(path);
            table.Open();
            EXPECT_EQ(Column(table, "Name"), (QStringList{"Ann", "Bob", "Cid"}));
            EXPECT_FALSE(table.IsModified());
            // The last person is Cid, which is why the reopened file is expected to hold Ann and
            // Bob.
            table.Last();
            table.Delete();
            EXPECT_TRUE(table.IsModified());
        } // the destructor closes and writes
        // The edit must not turn one form into the other: a file starts with the XML header after
        // the save exactly when it was an XML packet before.
        EXPECT_EQ(Bytes(path).startsWith("<?xml"), c.xml);
        TClientTable again;
        again.SetFileName(path);
        again.Open();
        EXPECT_EQ(Column(again, "Name"), (QStringList{"Ann", "Bob"}));
    }
}

TEST_F(ClientTableFiles, ZqcFileNamedByFileNameMovesToUrl)
{
    const QString xml = Path("people.xml");
    WritePeople(xml);
    const QString zqc = Path("people.zqc");
    {
        // Converts the XML packet into the program's own file form; the block closes the source
        // before the new file is opened.
        TClientTable source;
        source.SetURL(xml);
        source.Open();
        source.SaveOwnFile(zqc);
    }
    TClientTable table;
    table.SetFileName(zqc);
    table.Open();
    // The test sets FileName, but after opening the path is found in URL and FileName is empty, so
    // code that asks for the location later has to look at URL.
    EXPECT_EQ(table.URL(), zqc);
    EXPECT_TRUE(table.FileName().isEmpty());
    EXPECT_EQ(Column(table, "Name"), (QStringList{"Ann", "Bob", "Cid"}));
    EXPECT_EQ(table.PSGetTableName(), zqc);
    EXPECT_TRUE(table.HasProviderOrTable());
}

TEST_F(ClientTableFiles, NestedPostsReachTheRootAndAreWrittenOnce)
{
    const QString path = Path("people.xml");
    WritePeople(path);
    const QByteArray before = Bytes(path);
    {
        Tree tree(path);
        EXPECT_EQ(tree.phones.RootTable(), &tree.root);
        tree.root.First();
        // Column reads the phones of the current person only, here Ann's single one.
        EXPECT_EQ(Column(tree.phones, "Number"), QStringList{"555-1"});
        tree.phones.AppendRecord({QStringLiteral("555-99")});
        // The nested post posted the root's edit as well.
        EXPECT_EQ(tree.root.State(), dsBrowse);

        // Committing the nested table writes through its root.
        tree.phones.CommitChanges();
        EXPECT_FALSE(tree.root.IsModified());
        const QByteArray committed = Bytes(path);
        EXPECT_NE(committed, before);
        EXPECT_TRUE(committed.contains("555-99"));

        // Nothing left to write: closing both leaves the file as it is.
        QFile::remove(path);
        // The file was removed just before, so a needless write by either close would bring it
        // back and be noticed.
        tree.phones.Close();
        tree.root.Close();
        EXPECT_FALSE(QFile::exists(path));
        // Puts the committed bytes back by hand, so that the reopening below checks what the
        // commit wrote.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(committed);
    }
    Tree again(path);
    again.root.First();
    EXPECT_EQ(Column(again.phones, "Number"), (QStringList{"555-1", "555-99"}));
}

TEST_F(ClientTableFiles, CancellingANestedEditCancelsTheRootEdit)
{
    const QString path = Path("people.xml");
    WritePeople(path);
    Tree tree(path);
    tree.root.First();
    tree.phones.Append();
    tree.phones.FieldByName("Number")->SetAsString(QStringLiteral("555-00"));
    // Appending to the nested table has already put the root record into edit, because the phones
    // are part of that record.
    EXPECT_EQ(tree.root.State(), dsEdit);
    tree.phones.Cancel();
    EXPECT_EQ(tree.root.State(), dsBrowse);
    EXPECT_EQ(Column(tree.phones, "Number"), QStringList{"555-1"});
    // The begun edit leaves no trace: with nothing logged, closing the root has no reason to
    // write.
    EXPECT_FALSE(tree.root.IsModified());
}

TEST_F(ClientTableFiles, CloneCommitsThroughItsSource)
{
    const QString path = Path("people.xml");
    WritePeople(path);
    TClientTable source;
    source.SetURL(path);
    source.Open();
    TClientTable clone;
    // The clone works on the source's data and has no file of its own, so its commit has to go
    // through the source; the source being unmodified afterwards and the new name being on disk
    // show that it did.
    clone.CloneCursor(&source, false);
    clone.Last();
    clone.Edit();
    clone.FieldByName("Name")->SetAsString(QStringLiteral("Cyd"));
    clone.Post();
    clone.CommitChanges();
    EXPECT_FALSE(source.IsModified());
    EXPECT_TRUE(Bytes(path).contains("Cyd"));
}

TEST_F(ClientTableFiles, FailedSaveKeepsTheChangesForTheNextTry)
{
    const QString path = Path("people.xml");
    WritePeople(path);
    TClientTable table;
    table.SetURL(path);
    table.Open();
    table.First();
    table.Edit();
    table.FieldByName("Name")->SetAsString(QStringLiteral("Anna"));
    table.Post();

    // A folder where the file was: the write fails, the failure is raised, nothing is lost.
    ASSERT_TRUE(QFile::remove(path));
    // A folder cannot be opened as a file for writing, so the failure does not depend on the
    // rights of the user who runs the test.
    ASSERT_TRUE(QDir().mkdir(path));
    EXPECT_ANY_THROW(table.CommitChanges());
    EXPECT_TRUE(table.IsModified());
    // Closing tries the write again and fails likewise. The change must survive this too, since
    // the close further down is what finally saves it.
    EXPECT_ANY_THROW(table.Close());
    EXPECT_TRUE(table.IsModified());

    // Once the file can be written the next close writes the change.
    ASSERT_TRUE(QDir().rmdir(path));
    table.Close();
    EXPECT_FALSE(table.Active());
    EXPECT_FALSE(table.IsModified());
    TClientTable again;
    again.SetURL(path);
    again.Open();
    EXPECT_EQ(Column(again, "Name"), (QStringList{"Anna", "Bob", "Cid"}));
}

TEST_F(ClientTableFiles, RefreshReadsTheFileAgainAndKeepsTheRecord)
{
    const QString path = Path("people.xml");
    WritePeople(path);
    TClientTable table;
    table.SetURL(path);
    table.Open();
    // Switched away from its starting value, so that a reload which restored the default would be
    // noticed below.
    table.SetLogChangesIfOpen(false);
    table.Next();
    ASSERT_EQ(table.FieldByName("Name")->AsString(), "Bob");

    // Someone else changes the file.
    {
        // This table has no explicit commit; it writes its change when the block ends and it is
        // destroyed.
        TClientTable other;
        other.SetURL(path);
        other.Open();
        other.Last();
        other.Edit();
        other.FieldByName("Name")->SetAsString(QStringLiteral("Cecil"));
        other.Post();
    }
    ASSERT_TRUE(Bytes(path).contains("Cecil"));
    table.Refresh();
    // Checked before Column moves the cursor. Refresh rebuilds the records from the file, yet Bob
    // must still be the current one.
    EXPECT_EQ(table.FieldByName("Name")->AsString(), "Bob");
    EXPECT_FALSE(table.LogChanges()); // the setting survives the reload
    EXPECT_EQ(Column(table, "Name"), (QStringList{"Ann", "Bob", "Cecil"}));

    // A closed table is not switched.
    table.Close();
    table.SetLogChangesIfOpen(true);
    EXPECT_FALSE(table.LogChanges());
    EXPECT_FALSE(table.LogsChanges());
}

TEST_F(ClientTableFiles, NestedTableGivesItsRootsFileReference)
{
    const QString path = Path("people.xml");
    WritePeople(path);
    Tree tree(path);
    TClientTable target;
    // The nested table has no file itself, so the reference it hands out is that of its root.
    tree.phones.CopyFileReference(&target);
    EXPECT_EQ(target.URL(), path);
    EXPECT_EQ(target.FileName(), tree.root.FileName());
    // A table that is not nested gives nothing.
    TClientTable untouched;
    tree.root.CopyFileReference(&untouched);
    EXPECT_TRUE(untouched.URL().isEmpty());
}

TEST_F(ClientTableFiles, BlobFieldsAreFoundAnywhereInTheTree)
{
    const QString path = Path("notes.xml");
    {
        TClientDataSet notes;
        notes.FieldDefs().Add("Name", ftString, 31);
        TFieldDef &items = notes.FieldDefs().Add("Items", ftDataSet);
        // The memo lies in the nested table alone, while the root has no blob of its own. The root
        // must therefore look down into its nested tables to answer yes.
        items.ChildDefs().Add("Text", ftMemo);
        notes.CreateDataSet();
        notes.SaveToFile(path);
    }
    TClientTable root;
    root.SetURL(path);
    root.Open();
    TClientTable items;
    items.SetDataSetField(static_cast<TDataSetField *>(root.FieldByName("Items")));
    items.Open();
    EXPECT_TRUE(items.HasBlobFieldsInTree());
    EXPECT_TRUE(root.HasBlobFieldsInTree());

    const QString plain = Path("people.xml");
    WritePeople(plain);
    Tree tree(plain);
    // A nested data set field by itself does not count as a blob, or this tree would answer yes as
    // well.
    EXPECT_FALSE(tree.root.HasBlobFieldsInTree());
    EXPECT_FALSE(tree.phones.HasBlobFieldsInTree());
}

TEST_F(ClientTableFiles, DetailLinkFieldsFollowTheIndex)
{
    TClientTable master;
    master.FieldDefs().Add("ID", ftInteger);
    master.CreateDataSet();
    TDataSource source;
    source.SetDataSet(&master);

    TClientTable detail;
    detail.FieldDefs().Add("Owner", ftInteger);
    detail.FieldDefs().Add("Line", ftInteger);
    // Its field is Line, which is not part of the link to the master. Line turning up as a detail
    // field below can thus come from this primary index alone.
    detail.IndexDefs().Add("ByLine", "Line", TIndexOptions{ixPrimary});
    detail.IndexDefs().Add("ByOwner", "Owner;Line");
    detail.CreateDataSet();
    detail.SetMasterSource(&source);
    detail.SetMasterFields(QStringLiteral("ID"));

    // Prefixes the fields with m: or d:, so that one list shows both sides and their order.
    const auto names = [&] {
        std::vector<TField *> masters, details;
        detail.GetDetailLinkFields(masters, details);
        QStringList text;
        for (TField *f : masters) text << QStringLiteral("m:") + f->FieldName();
        for (TField *f : details) text << QStringLiteral("d:") + f->FieldName();
        return text;
    };
    // Without an index choice the primary index gives the detail fields.
    EXPECT_EQ(names(), (QStringList{"m:ID", "d:Line"}));
    // A named index gives its fields, which differ in length: nothing else is set to cut.
    detail.SetIndexName(QStringLiteral("ByOwner"));
    EXPECT_EQ(names(), (QStringList{"m:ID", "d:Owner", "d:Line"}));
    // Index field names are cut to the master fields.
    detail.SetIndexFieldNames(QStringLiteral("Owner;Line"));
    // The index has two fields and the link one master field, so Owner is kept and Line is
    // dropped.
    EXPECT_EQ(names(), (QStringList{"m:ID", "d:Owner"}));
    // No master fields: nothing.
    detail.SetMasterFields(QString());
    // The master source is still connected here; the empty list comes from the missing field names
    // alone.
    EXPECT_TRUE(names().isEmpty());
}

} // namespace
