// The record form's BLOB editors over the demo products: the picture and the memo show the
// record, follow it, take what is typed or chosen while editing and post it to the file; an
// unreadable picture is reported once and left empty.
#include "hosted_form_fixture.h"

#include "lumivane/forms/field_controls.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "platform/db/fields.h"

#include <QKeyEvent>

namespace {

class FieldControlsTest : public HostedFormFixture {
protected:
    FieldControlsTest()
    {
        nodeName = "Products";
        hostSize = QSize(700, 600);
    }
    void TearDown() override
    {
        TDFDBImage::FilePicker = nullptr;
        HostedFormFixture::TearDown();
    }

    void BindProducts(bool editing)
    {
        form->SetDialogHosted(editing);
        Bind(editing);
    }

    TDFDBRichEdit *Memo() const
    {
        return form->findChild<TDFDBRichEdit *>(QStringLiteral("Memo_Description"));
    }
    TImageScroller *Picture() const
    {
        return form->findChild<TImageScroller *>(QStringLiteral("Image_Picture"));
    }
    QString Sql(const QString &query) const
    {
        QProcess p;
        p.start(QStringLiteral("sqlite3"),
                {dir.path() + QStringLiteral("/business.sqlite"), query});
        p.waitForFinished();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    }
    QImage StoredPicture() const
    {
        auto *blob = dynamic_cast<TBlobField *>(node->DataSet()->FieldByName("Picture"));
        QImage picture;
        if (blob) picture.loadFromData(blob->AsBytes());
        return picture;
    }
};

} // namespace

TEST_F(FieldControlsTest, BrowsedProductShowsItsPictureAndDescriptionAndFollowsTheRecord)
{
    BindProducts(false);
    TDataSet *ds = node->DataSet();
    ASSERT_NE(Memo(), nullptr);
    ASSERT_NE(Picture(), nullptr);
    EXPECT_EQ(Memo()->toPlainText(), ds->FieldByName("Description")->AsString());
    EXPECT_FALSE(Memo()->toPlainText().isEmpty());
    EXPECT_TRUE(Memo()->isReadOnly()) << "a browsed record is only shown";
    const QImage stored = StoredPicture();
    ASSERT_FALSE(stored.isNull()) << "the demo keeps a picture per product";
    EXPECT_EQ(Picture()->Image()->Picture().size(), stored.size());
    EXPECT_EQ(form->FieldOfControl(Picture()), ds->FieldByName("Picture"));
    EXPECT_EQ(form->FieldOfControl(Picture()->Image()), ds->FieldByName("Picture"));
    // Each has its label, and both lie below the one-line editors' rows.
    int labelled = 0;
    for (TDFLabel *label : form->PageLayout().Labels())
        if (label->Editor() == Memo() || label->Editor() == Picture()) ++labelled;
    EXPECT_EQ(labelled, 2);
    auto *code = form->findChild<QWidget *>(QStringLiteral("Edit_Code"));
    ASSERT_NE(code, nullptr);
    EXPECT_GT(Picture()->geometry().top(), code->geometry().top());
    // The next record's text comes with it.
    ds->Next();
    QCoreApplication::processEvents();
    EXPECT_EQ(Memo()->toPlainText(), ds->FieldByName("Description")->AsString());
    // Delete on a browsed picture changes nothing.
    Picture()->Image()->setFocus();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(Picture()->Image(), &del);
    EXPECT_FALSE(Picture()->Image()->IsPictureEmpty());
    EXPECT_EQ(ds->State(), dsBrowse);
}

TEST_F(FieldControlsTest, TypedDescriptionAndChosenPicturePostToTheFile)
{
    BindProducts(true);
    TDataSet *ds = node->DataSet();
    const int productNo = ds->FieldByName("ProductNo")->AsInteger();
    ASSERT_NE(Memo(), nullptr);
    ASSERT_NE(Picture(), nullptr);
    EXPECT_FALSE(Memo()->isReadOnly());
    Memo()->setFocus();
    Memo()->selectAll();
    KeyClicks(Memo(), QStringLiteral("Sturdy; two lines"));
    KeyClick(Memo(), Qt::Key_Return, {}, QStringLiteral("\r"));
    KeyClicks(Memo(), QStringLiteral("of text"));
    QImage chosen(20, 10, QImage::Format_RGB32);
    chosen.fill(Qt::red);
    const QString file = dir.path() + QStringLiteral("/chosen.png");
    ASSERT_TRUE(chosen.save(file));
    QString asked;
    TDFDBImage::FilePicker = [&](const QString &title) {
        asked = title;
        return file;
    };
    Picture()->Image()->EditInDialog();
    EXPECT_EQ(asked, ds->FieldByName("Picture")->DisplayLabel());
    EXPECT_EQ(Picture()->Image()->Picture().size(), QSize(20, 10));
    node->EndEdit(true);
    EXPECT_EQ(ds->State(), dsBrowse);
    EXPECT_EQ(
        Sql(QStringLiteral("SELECT Description FROM products WHERE ProductNo = %1").arg(productNo)),
        QStringLiteral("Sturdy; two lines\nof text"));
    // The picture is stored as a bitmap that reads back at its size and colour.
    EXPECT_EQ(Sql(QStringLiteral("SELECT hex(substr(Picture, 1, 2)) FROM products WHERE "
                                 "ProductNo = %1")
                      .arg(productNo)),
              QStringLiteral("424D"));
    const QImage stored = StoredPicture();
    EXPECT_EQ(stored.size(), QSize(20, 10));
    EXPECT_EQ(QColor(stored.pixel(5, 5)), QColor(Qt::red));
}

TEST_F(FieldControlsTest, DeleteInAnEditedRecordEmptiesThePictureAtPost)
{
    BindProducts(true);
    const int productNo = node->DataSet()->FieldByName("ProductNo")->AsInteger();
    ASSERT_NE(Picture(), nullptr);
    TDFDBImage *image = Picture()->Image();
    ASSERT_FALSE(image->IsPictureEmpty());
    image->setFocus();
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(image, &del);
    EXPECT_TRUE(image->IsPictureEmpty());
    // Esc brings the stored picture back; a second Delete empties it again.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(image, &esc);
    EXPECT_FALSE(image->IsPictureEmpty());
    QApplication::sendEvent(image, &del);
    node->EndEdit(true);
    EXPECT_EQ(Sql(QStringLiteral("SELECT Picture IS NULL FROM products WHERE ProductNo = %1")
                      .arg(productNo)),
              QStringLiteral("1"));
}

TEST_F(FieldControlsTest, UnreadablePictureIsReportedOnceAndLeftEmpty)
{
    // The file is changed behind the node's back, while the node is closed.
    node->Close();
    ASSERT_EQ(Sql(QStringLiteral("UPDATE products SET Picture = X'00010203' WHERE ProductNo = "
                                 "(SELECT min(ProductNo) FROM products); SELECT changes();")),
              QStringLiteral("1"));
    node->Open();
    ASSERT_TRUE(node->IsOpen());
    BindProducts(false);
    ASSERT_NE(Picture(), nullptr);
    EXPECT_TRUE(Picture()->Image()->IsPictureEmpty());
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50157});
    EXPECT_EQ(prompts->Records[0].Arguments.value(0),
              node->DataSet()->FieldByName("Picture")->DisplayLabel());
    EXPECT_NE(Memo(), nullptr) << "the rest of the form stays usable";
}

// The memo wraps its lines as the memo field's extension says.
TEST_F(FieldControlsTest, MemoWrapsLinesAsItsExtensionSays)
{
    BindProducts(false);
    ASSERT_NE(Memo(), nullptr);
    auto *memo = dynamic_cast<TMemoExt *>(FieldExtOf(node->DataSet()->FieldByName("Description")));
    ASSERT_NE(memo, nullptr);
    EXPECT_EQ(Memo()->lineWrapMode(), QTextEdit::WidgetWidth);
    memo->SetWordWrap(false);
    Memo()->FieldSetup();
    EXPECT_EQ(Memo()->lineWrapMode(), QTextEdit::NoWrap);
    memo->SetWordWrap(true);
    Memo()->FieldSetup();
    EXPECT_EQ(Memo()->lineWrapMode(), QTextEdit::WidgetWidth);
}
