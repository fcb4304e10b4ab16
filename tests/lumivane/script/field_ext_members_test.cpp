/*
 * Runs scripts against the field extensions of a client dataset and checks both the answers and
 * the effects on the dataset and on disk. The test builds a bus in a temporary folder, with a data
 * node that holds one integer and one memo field, and gives both extensions to a single TGlue. The
 * steps build on each other: the memo loaded from a file is the content that the save steps then
 * try to write.
 */
#include "lumivane/script/field_ext_members.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/script/component_objects.h"
#include "platform/db/client_dataset.h"
#include "platform/db/fields.h"
#include "script_test_util.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace {

// A field extension answers its members in scripts; files of a bus from outside stay in the
// bus's folder.
TEST(ScriptFieldExt, MembersOfAFieldExtension)
{
    RegisterBusClasses();
    const bool wasInteractive = IsInteractive;
    IsInteractive = true;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::unique_ptr<TDatabus> bus(TDatabus::CreateNamed(nullptr));
    bus->URL()->SetFullPath(dir.filePath(QStringLiteral("notes.zqm")));
    auto *node = new TDataNode(bus.get());
    node->SetName(QStringLiteral("Notes"));
    node->SetMasterNode(bus->RootFolder());
    node->CreateDataSetOfClass(QStringLiteral("TClientDataSet"));
    auto *table = dynamic_cast<TClientDataSet *>(node->DataSet());
    ASSERT_NE(table, nullptr);
    table->FieldDefs().Add(QStringLiteral("n"), ftInteger);
    table->FieldDefs().Add(QStringLiteral("m"), ftMemo);
    table->CreateDataSet();
    // The extensions follow the fields of the dataset, so this comes after CreateDataSet; two
    // fields give two extensions.
    node->CreateMissingFieldExts();
    ASSERT_EQ(node->FieldExts().size(), 2);
    table->Append();
    // Only n gets a value. The memo stays empty, so the emptiness members can be seen giving both
    // answers.
    table->FieldByName(QStringLiteral("n"))->SetAsInteger(7);
    table->Post();

    TFieldExt *n = node->FindFieldExtByName(QStringLiteral("n"));
    TFieldExt *m = node->FindFieldExtByName(QStringLiteral("m"));
    n->SetHint(QStringLiteral("count"));
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("n"), ScriptObjectOf(n));
    glue.AddNamedObject(QStringLiteral("m"), ScriptObjectOf(m));
    EXPECT_EQ(RunText(QStringLiteral("n.IsEmpty"), &glue), QStringLiteral("False"));
    EXPECT_EQ(RunText(QStringLiteral("m.isempty"), &glue), QStringLiteral("True"));
    EXPECT_EQ(RunText(QStringLiteral("n.isnotempty"), &glue), QStringLiteral("True"));
    EXPECT_EQ(RunText(QStringLiteral("n.NewValue"), &glue), QStringLiteral("7"));
    EXPECT_EQ(RunText(QStringLiteral("n.hint"), &glue), QStringLiteral("count"));

    QFile note(dir.filePath(QStringLiteral("note.txt")));
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.write("hello");
    note.close();
    table->Edit();
    // A bare file name is looked up in the folder of the bus's own file, where note.txt was just
    // written. The call has no result, which reads as <N/A>.
    EXPECT_EQ(RunText(QStringLiteral("m.loadfromfile('note.txt')"), &glue),
              QStringLiteral("<N/A>"));
    EXPECT_EQ(table->FieldByName(QStringLiteral("m"))->AsString(), QStringLiteral("hello"));
    EXPECT_EQ(RunText(QStringLiteral("m.blobsize"), &glue), QStringLiteral("5"));
    table->Post();

    // The user's own bus writes where its script says; a bus from outside may not leave its
    // folder.
    const QString outside = QDir(dir.path()).absoluteFilePath(QStringLiteral("../lv_fx_out.txt"));
    // This path lies beside the temporary folder, so a file left there by an earlier run would
    // make the existence check below fail.
    QFile::remove(outside);
    bus->URL()->SetFromOutside(true);
    EXPECT_TRUE(RunText(QStringLiteral("m.savetofile('../lv_fx_out.txt')"), &glue)
                    .startsWith(QStringLiteral("error")));
    EXPECT_FALSE(QFile::exists(outside));
    EXPECT_EQ(RunText(QStringLiteral("m.savetofile('copy.txt')"), &glue), QStringLiteral("<N/A>"));
    EXPECT_TRUE(QFile::exists(dir.filePath(QStringLiteral("copy.txt"))));
    IsInteractive = wasInteractive;
}

} // namespace
