// Records copied in the running program's grid and pasted back with the key or the Edit menu:
// the question is asked, Yes appends the copied records to the grid's node in its database
// file, No adds nothing.
#include "program_fixture.h"

#include "lumivane/designer/field_map_dialog.h"
#include "lumivane/foundation/clipboard_copy.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/row_selector.h"
#include "lumivane/views/mono_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QAction>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>

namespace {

/// The pasted rows go in through the replicator wizard: once it shows, its fields are mapped by
/// name (else in their order) and it is run.
void FinishPasteWizard()
{
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer] {
        auto *wizard = dynamic_cast<TWizardDlg *>(QApplication::activeModalWidget());
        if (!wizard || !wizard->isVisible()) return;
        timer->stop();
        timer->deleteLater();
        for (int guard = 0; guard < 10; ++guard) {
            if (auto *map = dynamic_cast<TFieldMapDlg *>(wizard->PageForm(wizard->CurrentPage()))) {
                if (!map->FieldGrid()->HasMapped()) map->AddByNamesAction()->trigger();
                if (!map->FieldGrid()->HasMapped()) map->AddByOrderAction()->trigger();
            }
            if (wizard->DoItButton()->isEnabled() || !wizard->NextButton()->isEnabled()) break;
            wizard->NextButton()->click();
        }
        EXPECT_TRUE(wizard->DoItButton()->isEnabled());
        if (wizard->DoItButton()->isEnabled())
            wizard->DoItButton()->click();
        else
            wizard->CancelButton()->click();
    });
    timer->start();
}

// A number the query on the SQLite file answers; -1 when it cannot be read.
int Number(const QString &file, const QString &sql)
{
    sqlite3 *db = nullptr;
    int value = -1;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            value = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return value;
}

QString Quoted(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

// The customers of that company in the file.
int Named(const QString &file, const QString &company)
{
    return Number(
        file,
        QStringLiteral("SELECT COUNT(*) FROM customers WHERE Company = %1").arg(Quoted(company)));
}

class ProgramPasteTest : public RealProgramTest {
protected:
    // Starts the program on a demo of its own, copies two customers with the grid's Ctrl+C,
    // pastes them with Ctrl+V (or Edit > Paste) answering the question with the button, and
    // checks the database file holds `added` more customers, each pasted one a record of its
    // own with the copied company.
    void CopyAndPaste(const char *button, int added, bool byMenu = false)
    {
        const QString bus = Demo();
        ASSERT_FALSE(bus.isEmpty());
        QString database;
        QStringList companies;
        QStringList asked;
        int before = -1;
        QList<int> namedBefore;
        host.RunMessageLoop = [&] {
            mainForm->resize(1000, 640);
            mainForm->activateWindow();
            QApplication::setActiveWindow(mainForm);
            TMonoGrid *grid = mainForm->DetailGrid();
            grid->setFocus();
            QCoreApplication::processEvents();
            TDataNode *node = grid->Node();
            EXPECT_TRUE(node && node->Name() == QStringLiteral("Customers"));
            if (node && node->Name() == QStringLiteral("Customers")) {
                database = node->GetDatabaseName();
                before = Number(database, QStringLiteral("SELECT COUNT(*) FROM customers"));
                // Two customers marked and copied with the grid's key.
                TDataSet *ds = node->DataSet();
                ds->First();
                ds->Next();
                for (int i = 0; i < 2; ++i, ds->Next()) {
                    companies << ds->FieldByName(QStringLiteral("Company"))->AsString();
                    namedBefore << Named(database, companies.last());
                    node->RowSelector()->SelectCurrent(true);
                }
                QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
                node->RowSelector()->Clear();
                QCoreApplication::processEvents();
                // The copy worker puts the rows on the clipboard once it has read them.
                const auto copied = [] {
                    const QMimeData *data = QApplication::clipboard()->mimeData();
                    return data && data->hasFormat(ClipOwnFormat());
                };
                for (QDeadlineTimer deadline(30000); !deadline.hasExpired() && !copied();)
                    QTest::qWait(20);
                WhenModal([&asked, button](QWidget *dialog) {
                    if (auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox")))
                        asked << remark->text();
                    auto *answer = dialog->findChild<QPushButton *>(QString::fromLatin1(button));
                    if (answer && qstrcmp(button, "btnDoIt") == 0) FinishPasteWizard();
                    if (answer)
                        answer->click();
                    else
                        dialog->close();
                });
                if (byMenu) {
                    QMenu *edit = mainForm->findChild<QMenu *>(QStringLiteral("mi_Edit"));
                    QAction *paste =
                        edit ? edit->findChild<QAction *>(QStringLiteral("mi_Paste")) : nullptr;
                    EXPECT_TRUE(paste);
                    if (paste) {
                        emit edit->aboutToShow();
                        EXPECT_TRUE(paste->isVisible() && paste->isEnabled());
                        paste->trigger();
                    }
                } else {
                    QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
                }
                QCoreApplication::processEvents();
                // The wizard's copy runs on after it closes.
                for (QDeadlineTimer deadline(30000);
                     added > 0 && !deadline.hasExpired() &&
                     Number(database, QStringLiteral("SELECT COUNT(*) FROM customers")) <
                         before + added;)
                    QTest::qWait(20);
            }
            mainForm->close();
            QCoreApplication::processEvents();
            return 0;
        };
        Arguments({bus});
        EXPECT_EQ(RunStartupSteps(host), 0);
        EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
        ASSERT_EQ(companies.size(), 2);
        ASSERT_GT(before, 0);
        EXPECT_EQ(asked.size(), 1) << "the paste asks once";
        EXPECT_EQ(Number(database, QStringLiteral("SELECT COUNT(*) FROM customers")),
                  before + added);
        // Each pasted customer is a record of its own with the copied company.
        for (int i = 0; i < companies.size(); ++i)
            EXPECT_EQ(Named(database, companies[i]), namedBefore[i] + added / 2)
                << companies[i].toStdString();
    }
};

TEST_F(ProgramPasteTest, YesAddsTheCopiedCustomersToTheDatabase)
{
    CopyAndPaste("btnDoIt", 2);
}

TEST_F(ProgramPasteTest, EditPasteAddsTheCopiedCustomersToo)
{
    CopyAndPaste("btnDoIt", 2, true);
}

TEST_F(ProgramPasteTest, NoAddsNothing)
{
    CopyAndPaste("btnNo", 0);
}

// A table of plain text from another program has no field names of the node: its columns fill
// the node's fields whose values copy, in their order.
TEST_F(ProgramPasteTest, TextColumnsFillTheFieldsInTheirOrder)
{
    const QString bus = Demo();
    ASSERT_FALSE(bus.isEmpty());
    const QString company = QStringLiteral("Tabbed Text Traders");
    QString database;
    QStringList source;
    host.RunMessageLoop = [&] {
        mainForm->activateWindow();
        QApplication::setActiveWindow(mainForm);
        TMonoGrid *grid = mainForm->DetailGrid();
        grid->setFocus();
        QCoreApplication::processEvents();
        TDataNode *node = grid->Node();
        if (node && node->Name() == QStringLiteral("Customers")) {
            database = node->GetDatabaseName();
            // The columns as the first customer's values show them, under a new company.
            TDataSet *ds = node->DataSet();
            ds->First();
            for (const char *name : {"Company", "Contact", "City", "Country", "Phone", "Email",
                                     "Since", "CreditLimit"})
                source << ds->FieldByName(QString::fromLatin1(name))->AsString();
            QStringList row = source;
            row[0] = company;
            QApplication::clipboard()->setText(row.join(QLatin1Char('\t')) +
                                               QStringLiteral("\r\n"));
            WhenModal([](QWidget *dialog) {
                FinishPasteWizard();
                dialog->findChild<QPushButton *>(QStringLiteral("btnDoIt"))->click();
            });
            QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
            QCoreApplication::processEvents();
            for (QDeadlineTimer deadline(30000);
                 !deadline.hasExpired() && Named(database, company) == 0;)
                QTest::qWait(20);
        }
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(source.size(), 8);
    EXPECT_EQ(Named(database, company), 1);
    const QString where = QStringLiteral(" FROM customers WHERE Company = %1").arg(Quoted(company));
    EXPECT_EQ(Number(database, QStringLiteral("SELECT COUNT(*)") + where +
                                   QStringLiteral(" AND City = %1 AND Country = %2")
                                       .arg(Quoted(source[2]), Quoted(source[3]))),
              1)
        << "the columns went to the fields in order";
    EXPECT_EQ(Number(database, QStringLiteral("SELECT CreditLimit = (SELECT CreditLimit FROM "
                                              "customers ORDER BY CustNo LIMIT 1)") +
                                   where),
              1);
}

} // namespace
