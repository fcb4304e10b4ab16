// Rows a page forces read-only: typing into them is blocked, but their "..." dialog still picks
// the value; a read-only form, or a property that cannot be written, refuses every change. And
// the transfer page of a replicator, whose source and target are such rows.
#include "prop_test_classes.h"

#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/prop_rows.h"
#include "lumivane/designer/table_factory.h"
#include "lumivane/foundation/component_helpers.h"
#include "lumivane/foundation/kestromtyp.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/data/engine_access.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/color_prop.h"
#include "lumivane/tasks/bus_file_tasks.h"
#include "lumivane/tasks/data_card.h"
#include "lumivane/tasks/replicator_tasks.h"
#include "lumivane/tasks/report_tasks.h"
#include "tests/when_modal.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

/// Table paths: one that can be written, one that cannot.
class TForcedSample : public TComponent {
    LV_CLASS(TForcedSample)

public:
    explicit TForcedSample(TComponent *owner) : TComponent(owner) {}
    QString Table;
    QString Fixed() const { return QStringLiteral("fixed.xml"); }
};

LV_PUBLISHED(TForcedSample, TComponent)
{
    c.Prop("Table", &Self::Table, &Self::Table).As("TTablePath");
    c.Prop("Fixed", &Self::Fixed, nullptr).As("TTablePath");
}

namespace {

/// Answers every modal dialog shown while it lives (also one opened from another) with the
/// chosen path: a file dialog gets the path selected and accepted.
class FileDialogAnswers {
public:
    FileDialogAnswers()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || !dialog->isVisible() || dialog == m_last) return;
            m_last = dialog;
            ++Shown;
            auto *files = qobject_cast<QFileDialog *>(dialog);
            if (!files) {
                ADD_FAILURE() << "not a file dialog: " << dialog->metaObject()->className();
                dialog->close();
                return;
            }
            Modes << files->fileMode();
            ChooseInFileDialog(files, Path);
        });
        m_timer.start();
    }
    QString Path;
    int Shown = 0;
    QList<QFileDialog::FileMode> Modes;

private:
    QTimer m_timer;
    QPointer<QWidget> m_last;
};

void PressKey(QWidget *control, Qt::Key key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(control, &press);
}

class ForcedRows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ColorTypeInfo();
        RegisterKestromTypes();
        prompts = TPrompterDouble::Install();
        SetBDEAvailable(false);
        display.resize(500, 600);
        form.SetDisplay(&display);
        ASSERT_TRUE(folder.isValid());
    }
    void TearDown() override { TPrompterDouble::Uninstall(); }

    /// A file of that name in the test's folder.
    QString MakeFile(const QString &name)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return path;
    }
    /// The row of the property, or null.
    TStringControl *Row(const QString &name)
    {
        for (const auto &row : form.Rows())
            if (row->Proxy() && row->Proxy()->GetName() == name)
                return dynamic_cast<TStringControl *>(row.get());
        return nullptr;
    }
    /// Runs the row's dialog as the user does: the button, or the file menu's "Select".
    static void RunRowDialog(TStringControl *row)
    {
        if (auto *files = dynamic_cast<TFileButton *>(row->Button())) {
            files->UpdateItems();
            files->Menu()->findChild<QAction *>(QStringLiteral("Select"))->trigger();
        } else {
            row->Button()->click();
        }
    }

    QTemporaryDir folder;
    TComponent root{nullptr};
    QWidget display;
    TPropForm form{nullptr};
    TPrompterDouble *prompts = nullptr;
};

} // namespace

// The forced read-only rows of the pages (the updater's and importer's files and folders, the
// new table's database and pattern, the data card's and a report's output folder): the edit
// takes no typing, the row's dialog fills it, and in a read-only form the button goes and
// nothing changes the value.
TEST_F(ForcedRows, TheirDialogFillsThemAndAReadOnlyFormRefuses)
{
    const QString busFile = MakeFile(QStringLiteral("update.zqm"));
    const QString pattern = MakeFile(QStringLiteral("pattern.xml"));
    const QString dir = folder.path();
    struct Case {
        const char *name;
        std::function<TComponent *(TComponent *)> make;
        const char *page; // empty: the row alone, forced read-only
        const char *row;
        QString chosen;
        QFileDialog::FileMode mode;
    };
    const std::vector<Case> cases{
        {"importer's bus file", [](TComponent *o) { return new TZQMImporter(o); },
         "UpdaterImporter", "SourceFile", busFile, QFileDialog::ExistingFile},
        {"updater's pattern folder", [](TComponent *o) { return new TZQMUpdater(o); },
         "UpdaterImporter", "EtalonPath", dir, QFileDialog::Directory},
        {"updater's target folder", [](TComponent *o) { return new TZQMUpdater(o); },
         "UpdaterImporter", "TargetPath", dir, QFileDialog::Directory},
        {"new table's database", [](TComponent *o) { return new TTableFactory(o); }, "NewTable",
         "DatabaseName", dir, QFileDialog::Directory},
        {"new table's pattern", [](TComponent *o) { return new TTableFactory(o); }, "NewTable",
         "PatternTable", pattern, QFileDialog::ExistingFile},
        {"data card's output folder", [](TComponent *o) { return new TDataCard(o); }, "DataCard",
         "OutputDir", dir, QFileDialog::Directory},
        {"report's output folder", [](TComponent *o) { return new TXLReport(o); }, "", "OutputDir",
         dir, QFileDialog::Directory},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        form.Clear();
        form.SetReadOnly(false);
        form.Instant = true;
        TComponent *object = c.make(&root);
        form.Instance = object;
        if (*c.page)
            AddPage(&form, QString::fromLatin1(c.page));
        else
            form.AddProperty(QString::fromLatin1(c.row), false, {}, {}, 0, true);
        TStringControl *row = Row(QString::fromLatin1(c.row));
        ASSERT_NE(row, nullptr);
        ASSERT_TRUE(row->ForceReadOnly);
        const QString prop = QString::fromLatin1(c.row);
        const QString before = GetPropText(object, prop);

        // Typing is blocked.
        EXPECT_TRUE(row->Edit()->isReadOnly());
        PressKey(row->Edit(), Qt::Key_X, QStringLiteral("x"));
        EXPECT_EQ(row->Edit()->text(), before);
        ASSERT_NE(row->Button(), nullptr);
        EXPECT_TRUE(row->Button()->isVisibleTo(&display));

        // The dialog picks the value.
        {
            FileDialogAnswers answers;
            answers.Path = c.chosen;
            RunRowDialog(row);
            EXPECT_EQ(answers.Shown, 1);
            EXPECT_EQ(answers.Modes, QList<QFileDialog::FileMode>{c.mode});
        }
        EXPECT_EQ(QDir::cleanPath(GetPropText(object, prop)), QDir::cleanPath(c.chosen));
        EXPECT_EQ(QDir::cleanPath(row->Edit()->text()), QDir::cleanPath(c.chosen));
        EXPECT_TRUE(row->Edit()->isReadOnly()) << "still no typing";

        // A read-only form shows no button and its dialog changes nothing.
        SetPropText(object, prop, before);
        row->Load();
        form.SetReadOnly(true);
        EXPECT_FALSE(row->Button()->isVisibleTo(&display));
        {
            FileDialogAnswers answers;
            answers.Path = c.chosen;
            RunRowDialog(row);
            QApplication::processEvents();
            EXPECT_EQ(answers.Shown, 0);
        }
        EXPECT_EQ(GetPropText(object, prop), before);
    }
}

// Outside instant mode the value a forced row's dialog picked waits in the edit for the commit,
// as any row's does.
TEST_F(ForcedRows, ADeferredFormKeepsTheChoicePendingUntilItStores)
{
    auto *factory = new TTableFactory(&root);
    form.Instance = factory;
    AddPage(&form, QStringLiteral("NewTable"));
    TStringControl *row = Row(QStringLiteral("DatabaseName"));
    ASSERT_NE(row, nullptr);
    {
        FileDialogAnswers answers;
        answers.Path = folder.path();
        RunRowDialog(row);
        ASSERT_EQ(answers.Shown, 1);
    }
    EXPECT_EQ(QDir::cleanPath(row->Edit()->text()), QDir::cleanPath(folder.path()));
    EXPECT_TRUE(factory->DatabaseName().isEmpty()) << "deferred";
    form.StoreAll();
    EXPECT_EQ(QDir::cleanPath(factory->DatabaseName()), QDir::cleanPath(folder.path()));
}

// A property without a setter stays unchanged however its row is reached; Backspace or Delete
// in a forced table row of an editable form clears the table, in a read-only form it does not.
TEST_F(ForcedRows, AnUnwritablePropertyRefusesAndEraseKeysClearATable)
{
    auto *sample = new TForcedSample(&root);
    sample->Table = QStringLiteral("orders.xml");
    form.Instance = sample;
    form.Instant = true;
    auto *fixed = dynamic_cast<TStringControl *>(
        form.AddProperty(QStringLiteral("Fixed"), false, {}, {}, 0, true));
    ASSERT_NE(fixed, nullptr);
    ASSERT_NE(fixed->Button(), nullptr);
    {
        FileDialogAnswers answers;
        answers.Path = MakeFile(QStringLiteral("other.xml"));
        fixed->Button()->click();
        QApplication::processEvents();
        EXPECT_EQ(answers.Shown, 0) << "no dialog for a property that cannot be written";
    }
    EXPECT_EQ(fixed->Edit()->text(), QStringLiteral("fixed.xml"));
    PressKey(fixed->Edit(), Qt::Key_Backspace);
    EXPECT_EQ(fixed->Edit()->text(), QStringLiteral("fixed.xml"));

    auto *table = dynamic_cast<TStringControl *>(
        form.AddProperty(QStringLiteral("Table"), false, {}, {}, 0, true));
    ASSERT_NE(table, nullptr);
    form.SetReadOnly(true);
    for (Qt::Key key : {Qt::Key_Backspace, Qt::Key_Delete}) PressKey(table->Edit(), key);
    EXPECT_EQ(sample->Table, QStringLiteral("orders.xml")) << "read-only form";
    form.SetReadOnly(false);
    PressKey(table->Edit(), Qt::Key_X, QStringLiteral("x"));
    EXPECT_EQ(sample->Table, QStringLiteral("orders.xml")) << "no typing";
    PressKey(table->Edit(), Qt::Key_Delete);
    EXPECT_TRUE(sample->Table.isEmpty());
    EXPECT_TRUE(table->Edit()->text().isEmpty());

    // Outside instant mode the emptied table waits for the commit.
    sample->Table = QStringLiteral("orders.xml");
    table->Load();
    form.Instant = false;
    PressKey(table->Edit(), Qt::Key_Backspace);
    EXPECT_TRUE(table->Edit()->text().isEmpty());
    EXPECT_EQ(sample->Table, QStringLiteral("orders.xml"));
    form.StoreAll();
    EXPECT_TRUE(sample->Table.isEmpty());
}

// A node row forced read-only (the field page's data node, the field editor's look-up node)
// takes its node from the node chooser; a read-only form does not ask it.
TEST_F(ForcedRows, ANodeRowTakesItsNodeFromTheChooser)
{
    auto *sample = new TChoiceSample(&root);
    auto *chosen = new TDataNode(&root);
    chosen->SetName(QStringLiteral("Chosen"));
    int asked = 0;
    const auto saved = ProxySlots().ChooseNode;
    ProxySlots().ChooseNode = [&](TDatabus *, const QString &, TProtoNode *&node, bool) {
        ++asked;
        node = chosen;
        return true;
    };
    form.Instance = sample;
    form.Instant = true;
    TPropDef *row = form.AddProperty(QStringLiteral("Node"), false, {}, {}, 0, true);
    ASSERT_NE(dynamic_cast<TNodeControl *>(row), nullptr);
    ASSERT_NE(row->Button(), nullptr);
    form.SetReadOnly(true);
    row->Button()->click();
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(sample->Node, nullptr);
    form.SetReadOnly(false);
    row->Button()->click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(sample->Node, chosen);
    EXPECT_TRUE(row->Proxy()->IsReadOnly()) << "still forced read-only for typing";
    ProxySlots().ChooseNode = saved;
}

// The transfer page: source and target first, required and forced read-only, each with its
// "..." button unless the caller gave that end; then mode, source deletion and key fields; the
// page stores its changes at once.
TEST_F(ForcedRows, TheTransferPageListsItsRowsAndOffersTheEndsNotGiven)
{
    auto *replicator = new TReplicator(&root);
    for (const bool targetGiven : {false, true})
        for (const bool sourceGiven : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "target " << targetGiven << ", source " << sourceGiven);
            TPropDialog *dialog =
                CreateTransferDialog(QString(), replicator, nullptr, targetGiven, sourceGiven);
            TPropForm *page = dialog->PropForm();
            EXPECT_TRUE(page->Instant);
            QStringList names;
            for (const auto &row : page->Rows()) names << row->Proxy()->GetName();
            EXPECT_EQ(names,
                      QStringList({"SourceURL", "TargetURL", "Mode", "DelInputRec", "KeyFields"}));
            ASSERT_EQ(page->Rows().size(), 5u);
            for (size_t i = 0; i < 2; ++i) {
                const TPropDef *end = page->Rows()[i].get();
                const bool given = i == 0 ? sourceGiven : targetGiven;
                EXPECT_TRUE(end->Required);
                EXPECT_TRUE(end->ForceReadOnly);
                EXPECT_EQ(end->Button() != nullptr, !given) << i;
            }
            EXPECT_FALSE(page->Rows()[2]->ForceReadOnly);
            EXPECT_FALSE(page->IsValid()) << "no source or target yet";
            delete dialog;
        }
}
