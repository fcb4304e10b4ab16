// The record form of the running program over its demo: a product shows its picture, its
// description and the grid of its order lines; a customer's rich notes show as formatted text and
// stay as they are stored while they are only viewed.
#include "program_fixture.h"

#include "lumivane/forms/db_media_player.h"
#include "lumivane/forms/db_ole_box.h"
#include "lumivane/forms/duty_form.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/forms/nested_grid.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/settings/field_collections.h"
#include "lumivane/views/data_tree.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"

#include <QStackedWidget>
#include <QTextBlock>

namespace {

// Opens the demo in the running program, walks the data tree to a node and checks its record form
// against the dataset and the database file. The fixture's helpers divide the work: FormAt brings
// the form up, GoToRecord moves the dataset the form follows, AnswerNextMessage arms the reply to
// one dialog, and StoredNotes and StoredHex read the stored bytes past the program. A change made
// through the form is thus checked where it was written. FormAt needs mainForm, so it is called
// only inside host.RunMessageLoop.
class RecordFormFieldsTest : public RealProgramTest {
protected:
    // Gives the notes exactly as stored, with the RTF codes still in them. The text comes back
    // empty when the customer is not found or the query fails, so a caller should first check that
    // it holds something.
    QString StoredNotes(int custNo)
    {
        QString notes;
        sqlite3 *db = nullptr;
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_open(Root("samples/business.sqlite").toUtf8().constData(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT Notes FROM customers WHERE CustNo = ?", -1, &statement,
                               nullptr) == SQLITE_OK) {
            sqlite3_bind_int(statement, 1, custNo);
            if (sqlite3_step(statement) == SQLITE_ROW)
                notes = QString::fromUtf8(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return notes;
    }

    /// The hex of a BLOB column of a product ("" for NULL).
    QString StoredHex(const char *column, int productNo)
    {
        QString hex;
        sqlite3 *db = nullptr;
        sqlite3_stmt *statement = nullptr;
        // A column name cannot be bound as a parameter, so it is joined into the text; the product
        // number is bound. SQLite's hex() writes two upper-case digits per byte.
        const QByteArray sql =
            QByteArray("SELECT hex(") + column + ") FROM products WHERE ProductNo = ?";
        if (sqlite3_open(Root("samples/business.sqlite").toUtf8().constData(), &db) == SQLITE_OK &&
            sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_int(statement, 1, productNo);
            // SQLite owns the text and frees it with the statement, so it is copied into the
            // QString before the finalize.
            if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0))
                hex = QString::fromLatin1(
                    reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)));
        }
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return hex;
    }

    /// Presses the named button of the next message the program shows and keeps its text.
    void AnswerNextMessage(const char *button, QStringList &texts)
    {
        // Armed for one message, so it must be called again before each action that asks. The
        // button name is captured by value and the list by reference, which means the list has to
        // outlive the dialog.
        WhenModal([button, &texts](QWidget *dialog) {
            auto *remark = dialog->findChild<QLabel *>(QStringLiteral("RemarkBox"));
            // A window without a RemarkBox is recorded by its title, so an unexpected dialog shows
            // up in the caller's comparison. It is closed below when the button is not found, to
            // keep the test from hanging.
            texts << (remark ? remark->text() : dialog->windowTitle());
            if (auto *press = dialog->findChild<QPushButton *>(QString::fromLatin1(button)))
                press->click();
            else
                dialog->close();
        });
    }

    /// The record form of the detail side for the node at the path of the tree.
    TDutyForm *FormAt(const QStringList &path)
    {
        // Null means either that the path leads nowhere or that the detail side holds no
        // DetailForm, so callers test the result before using it.
        if (!mainForm->DataTree()->GoToPath(path)) return nullptr;
        mainForm->SetDetailPage(dpgDetailForm);
        // Lets the page change take effect before the form is looked up and its controls are
        // examined.
        QCoreApplication::processEvents();
        return mainForm->DetailFrame()->findChild<TDutyForm *>(QStringLiteral("DetailForm"));
    }

    // Walks the dataset from the first record. When no record has the value the walk ends at Eof
    // and nothing is reported, so the value must exist in the demo.
    static void GoToRecord(TDataSet *ds, const char *field, int value)
    {
        ds->First();
        while (!ds->Eof() && ds->FieldByName(QString::fromLatin1(field))->AsInteger() != value)
            ds->Next();
    }
};

TEST_F(RecordFormFieldsTest, ProductShowsPictureDescriptionAndItsOrderLines)
{
    const QString bus = Demo();
    const QStringList &messages = AnswerEveryMessage();
    host.RunMessageLoop = [&] {
        mainForm->resize(1100, 760);
        TDutyForm *form = FormAt({QStringLiteral("Catalogue"), QStringLiteral("Products")});
        // Inside the lambda the checks are EXPECT with a return of 0, because an ASSERT returns
        // without a value and does not compile in a function that returns int.
        EXPECT_NE(form, nullptr);
        if (!form) return 0;
        TDataNode *products = form->Node();
        TDataSet *ds = products->DataSet();
        GoToRecord(ds, "ProductNo", 3);
        // The controls follow the dataset through events, so these are handled before anything on
        // the form is read.
        QCoreApplication::processEvents();
        auto *link = dynamic_cast<TDataNodeField *>(ds->FindField(QStringLiteral("Sales")));
        EXPECT_NE(link, nullptr);
        if (!link) return 0;
        TFieldExt *ext = products->FindFieldExt(link);
        EXPECT_NE(ext, nullptr);
        if (!ext) return 0;
        // The grid is found by a name derived from the field's description. The check below spells
        // that name out as the description's name, an underscore and its GUID.
        auto *grid = form->findChild<TNestedGrid *>(NestedGridName(ext));
        EXPECT_NE(grid, nullptr) << "the node field shows as a grid";
        if (grid) {
            EXPECT_EQ(grid->objectName(), ext->Name() + QStringLiteral("_") + ext->GetGUID());
            EXPECT_TRUE(grid->isVisible());
            EXPECT_EQ(grid->NodeField(), link);
            EXPECT_FALSE(grid->Binding());
            TDataSet *sales = link->DataNode()->DataSet();
            EXPECT_EQ(grid->DataSource()->DataSet(), sales);
            // Without this the loop below would pass on an empty dataset without having compared
            // anything.
            EXPECT_GT(sales->RecordCount(), 0);
            // Product 3 is current in the form, so each line of the linked dataset must carry
            // ProductNo 3. A single line of another product means that the link does not restrict
            // the lines.
            for (sales->First(); !sales->Eof(); sales->Next())
                EXPECT_EQ(sales->FieldByName(QStringLiteral("ProductNo"))->AsInteger(), 3)
                    << "the grid shows the current product's lines";
        }
        auto *memo = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Description"));
        auto *picture = form->findChild<TImageScroller *>(QStringLiteral("Image_Picture"));
        EXPECT_TRUE(memo && memo->isVisible());
        // The null test comes first in the chain, so a control that was not found fails the check
        // instead of crashing the test.
        EXPECT_TRUE(picture && picture->isVisible() && !picture->Image()->IsPictureEmpty());
        EXPECT_TRUE(SaveScreenshot(mainForm->grab(), QStringLiteral("record_form_fields.png")));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
}

TEST_F(RecordFormFieldsTest, RichNotesShowFormattedAndAViewedNoteKeepsItsBytes)
{
    const QString bus = Demo();
    const QStringList &messages = AnswerEveryMessage();
    // Read before the program starts, as the value to compare with at the end.
    const QString stored = StoredNotes(7);
    // The rest of the test makes sense only for a note stored as RTF, so a demo with a plain note
    // stops here.
    ASSERT_TRUE(stored.startsWith(QStringLiteral("{\\rtf1"))) << stored.toStdString();
    host.RunMessageLoop = [&] {
        TDutyForm *form = FormAt({QStringLiteral("Sales"), QStringLiteral("Customers")});
        EXPECT_NE(form, nullptr);
        if (!form) return 0;
        TDataSet *ds = form->Node()->DataSet();
        GoToRecord(ds, "CustNo", 7);
        QCoreApplication::processEvents();
        auto *memo = form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Notes"));
        EXPECT_NE(memo, nullptr);
        if (!memo) return 0;
        EXPECT_FALSE(memo->PlainTextMode()) << "the notes are rich text";
        EXPECT_EQ(memo->toPlainText(),
                  QStringLiteral("Pays by bank transfer only.\nSend invoices to the head office."));
        QTextCursor bold(memo->document());
        // A cursor reports the format of the character before it, so position 2 asks about the 'a'
        // of 'Pays'.
        bold.setPosition(2);
        EXPECT_EQ(bold.charFormat().fontWeight(), QFont::Bold);
        const QTextBlock second = memo->document()->lastBlock();
        // Block positions count from the start of the document. The first line has 27 characters
        // and a separator, so the second block starts at 28; 'office' is at 26 within it, which
        // gives 54.
        const int office = second.position() + second.text().indexOf(QStringLiteral("office"));
        QTextCursor red(memo->document());
        // One further than the start of the word, for the same reason as above: at 55 the cursor
        // reports the 'o' of 'office', while at 54 it would report the blank before it.
        red.setPosition(office + 1);
        EXPECT_EQ(red.charFormat().foreground().color(), QColor(200, 30, 30));
        EXPECT_TRUE(red.charFormat().fontItalic());
        EXPECT_TRUE(SaveScreenshot(form->grab(), QStringLiteral("record_form_rich_notes.png")));
        // Viewing it, then browsing on and back, writes nothing.
        ds->Next();
        ds->Prior();
        QCoreApplication::processEvents();
        EXPECT_EQ(memo->toPlainText().left(4), QStringLiteral("Pays"));
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('\n')).toStdString();
    // Compared after the program has ended, so that a write made while closing would be noticed as
    // well. The whole RTF source must match, not just the visible text.
    EXPECT_EQ(StoredNotes(7), stored) << "a memo only viewed is not rewritten";
}

// A product's jingle plays in the record form's player and its data sheet shows in the
// document box; erasing the jingle asks first, and No keeps it.
TEST_F(RecordFormFieldsTest, ProductJingleAndDataSheetShowAndErasingAsksFirst)
{
    const QString bus = Demo();
    // A short silent WAV: 8 kHz, 8 bit, mono, 800 samples.
    const QString wav = Root("tone.wav");
    {
        QByteArray bytes("RIFF");
        // Writes the lowest byte first, as RIFF files need. The size 836 is 0x344 and becomes the
        // bytes 44 03 00 00.
        auto le32 = [&bytes](quint32 v) {
            for (int i = 0; i < 4; ++i) bytes.append(char((v >> (8 * i)) & 0xff));
        };
        auto le16 = [&bytes](quint16 v) {
            bytes.append(char(v & 0xff));
            bytes.append(char(v >> 8));
        };
        // The RIFF size counts what follows this field: 36 bytes of headers and 800 of samples,
        // 836 in all. It has to change together with the data size below.
        le32(36 + 800);
        bytes.append("WAVEfmt ");
        // The length of the format chunk, which the next six values fill: 2 + 2 + 4 + 4 + 2 + 2 =
        // 16 bytes.
        le32(16);
        le16(1);
        le16(1);
        le32(8000);
        // Bytes per second, equal to the sample rate here because one mono sample of 8 bits takes
        // one byte.
        le32(8000);
        le16(1);
        le16(8);
        bytes.append("data");
        le32(800);
        // Samples of 8 bits are unsigned, so silence is the middle value 0x80 and not zero. At
        // 8000 a second, 800 samples last a tenth of a second.
        bytes.append(QByteArray(800, char(0x80)));
        // Closed by its destructor at the end of the block, so the file is complete on disk before
        // the player is given it.
        QFile out(wav);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }
    const QString sheet = Root("sheet.txt");
    {
        QFile out(sheet);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Weight 2 kg\n");
    }
    // Declared outside the lambda because the questions are compared after the program has ended.
    QStringList asked;
    host.RunMessageLoop = [&] {
        mainForm->resize(1100, 900);
        TDutyForm *form = FormAt({QStringLiteral("Catalogue"), QStringLiteral("Products")});
        EXPECT_NE(form, nullptr);
        if (!form) return 0;
        TDataSet *ds = form->Node()->DataSet();
        GoToRecord(ds, "ProductNo", 3);
        QCoreApplication::processEvents();
        auto *player = form->findChild<TDFDBMPlayer *>(QStringLiteral("Media_Jingle"));
        auto *box = form->findChild<TDFDBOle *>(QStringLiteral("Ole_Datasheet"));
        EXPECT_TRUE(player && player->isVisible());
        EXPECT_TRUE(box && box->isVisible());
        if (!player || !box) return 0;
        // The dropped file goes into the record at once, and the player plays it from a
        // temporary file of its type.
        player->FilesDropped({wav});
        QCoreApplication::processEvents();
        const QString stored = StoredHex("Jingle", 3);
        // Both sides are in upper case, as SQLite's hex() writes them: 'RIFF' is 52494646. Finding
        // it in the stored value shows that the file's own bytes reached the record.
        EXPECT_TRUE(stored.contains(QString::fromLatin1(QByteArray("RIFF").toHex().toUpper())));
        EXPECT_TRUE(player->Loaded());
        EXPECT_TRUE(player->FileName().endsWith(QStringLiteral(".wav")));
        // The data sheet, stored by the program's own operation, shows in the box.
        ds->Edit();
        // The operation only fills the field, so it stands between Edit, which opens the record
        // for changes, and Post, which writes them.
        SaveFileToOleField(ds, QStringLiteral("Datasheet"), sheet);
        ds->Post();
        QCoreApplication::processEvents();
        // The box gives the file name without the folder it was taken from.
        EXPECT_EQ(box->DocumentName(), QStringLiteral("sheet.txt"));
        EXPECT_TRUE(SaveScreenshot(form->grab(), QStringLiteral("record_form_media_document.png")));
        // Erasing asks; No keeps the jingle, Yes erases it.
        AnswerNextMessage("btnNo", asked);
        player->setFocus();
        player->Erase();
        // The whole value is compared with the one read after the drop, so No must leave every
        // byte as it was.
        EXPECT_EQ(StoredHex("Jingle", 3), stored);
        AnswerNextMessage("btnDoIt", asked);
        player->Erase();
        // Empty stands for an erased field. The check of the stored 'RIFF' above gives this its
        // meaning, since it showed that the same column of the same product did hold data.
        EXPECT_EQ(StoredHex("Jingle", 3), QString());
        mainForm->close();
        QCoreApplication::processEvents();
        return 0;
    };
    Arguments({bus});
    EXPECT_EQ(RunStartupSteps(host), 0);
    // Two entries prove that each Erase asked, also the one that came after a No.
    EXPECT_EQ(asked, QStringList({QStringLiteral("Erase the contents of Jingle?"),
                                  QStringLiteral("Erase the contents of Jingle?")}));
    EXPECT_TRUE(errorBoxes.isEmpty()) << errorBoxes.join(QLatin1Char('\n')).toStdString();
}

} // namespace
