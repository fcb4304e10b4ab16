// A look-up task tells the bus's windows to lay out its dialog again when the dialog settings
// change after loading; reading the bus tells them nothing.

#include "node_record_fixture.h"

#include "lumivane/model/data/bus_container.h"
#include "lumivane/tasks/lookup_tasks.h"
#include "lumivane/model/settings/sounds.h"

#include <QTemporaryDir>
#include <utility>

namespace {

class LookupRedrawTest : public NodeRecordTest {
protected:
    /// The tasks that came with code 53, in order.
    static std::unique_ptr<TBusClient> Listen(TDatabus *bus, QList<TObject *> &subjects)
    {
        return std::make_unique<TBusClient>(bus, [&subjects](TDatabus *, int code, TObject *s) {
            if (code == bcTaskRedraw) subjects << s;
        });
    }
    THandbook *AddBook(const QString &name)
    {
        auto *book = new THandbook(Bus());
        book->SetName(name);
        book->NewGUID();
        return book;
    }
};

} // namespace

TEST_P(LookupRedrawTest, DialogChangesAfterLoadingRedrawTheTask)
{
    QList<TObject *> seen;
    const auto client = Listen(Bus(), seen);
    THandbook *book = AddBook(QStringLiteral("Book"));
    THandbook *other = AddBook(QStringLiteral("Other"));

    book->Dialog()->SetCaption(QStringLiteral("Pick a part"));
    EXPECT_EQ(seen, QList<TObject *>{book});
    book->Dialog()->SetCaption(QStringLiteral("Pick a part"));
    EXPECT_EQ(seen.size(), 1) << "the same caption is no change";

    book->Dialog()->SetRepetition(drpOneShot);
    EXPECT_EQ(seen, (QList<TObject *>{book, book}));

    // Settings given as a whole come as one change, with the task they were given to.
    THandBookDialog settings;
    settings.SetCaption(QStringLiteral("Choose"));
    settings.SetRepetition(drpInfinite);
    seen.clear();
    other->SetDialog(&settings);
    EXPECT_EQ(seen, QList<TObject *>{other});
    EXPECT_EQ(other->Dialog()->Caption(), QStringLiteral("Choose"));

    TFormSound sound(nullptr);
    seen.clear();
    book->Dialog()->SetSound(&sound);
    EXPECT_EQ(seen, QList<TObject *>{book});
}

TEST_P(LookupRedrawTest, ReadingTheBusRedrawsNothing)
{
    THandbook *book = AddBook(QStringLiteral("Book"));
    book->Dialog()->SetCaption(QStringLiteral("Pick a part"));
    book->Dialog()->SetRepetition(drpInfinite);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("books.zqm"));
    WriteComponentFile(path, Bus(), QString());

    TDatabus reader(nullptr);
    QList<TObject *> seen;
    const auto client = Listen(&reader, seen);
    ASSERT_TRUE(reader.LoadFromFile(path)) << qPrintable(reader.LastErrorText());
    auto *read = dynamic_cast<THandbook *>(reader.FindTaskByName(QStringLiteral("Book")));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->Dialog()->Caption(), QStringLiteral("Pick a part"));
    EXPECT_EQ(read->Dialog()->Repetition(), drpInfinite);
    EXPECT_TRUE(seen.isEmpty()) << "the settings read with the bus are no change";

    // Once loaded, the caption changes like any other setting.
    read->Dialog()->SetCaption(QStringLiteral("Choose a part"));
    EXPECT_EQ(seen, QList<TObject *>{read});
}

INSTANTIATE_TEST_SUITE_P(Sqlite, LookupRedrawTest, ::testing::Values(kSqliteCase),
                         [](const auto &info) { return std::string(info.param.Name); });
