// The record form's BLOB editors over the demo products: the picture and the memo show the
// record, follow it, take what is typed or chosen while editing and post it to the file; an
// unreadable picture is reported once and left empty.
#include "hosted_form_fixture.h"

#include "lumivane/controls/edit_commands.h"
#include "lumivane/forms/db_ole_box.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/forms/form_menus.h"
#include "lumivane/forms/nested_grid.h"
#include "lumivane/model/settings/field_collections.h"
#include "platform/db/data_source.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "lumivane/model/settings/field_editing.h"
#include "platform/db/fields.h"

#include "lumivane/forms/picture_dialog.h"
#include "platform/graphics/encoded_graphics.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QBuffer>
#include <QClipboard>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <QPushButton>

namespace {

class FieldControlsTest : public HostedFormFixture {
protected:
    FieldControlsTest()
    {
        nodeName = "Products";
        hostSize = QSize(700, 600);
    }
    void SetUp() override
    {
        HostedFormFixture::SetUp();
        InstallPictureDialog();
    }
    void TearDown() override
    {
        TImgDlg::FilePicker = nullptr;
        DialogServices().CreatePictureDialog = nullptr;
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
    QByteArray StoredBytes(int productNo) const
    {
        return QByteArray::fromHex(
            Sql(QStringLiteral("SELECT hex(Picture) FROM products WHERE ProductNo = %1")
                    .arg(productNo))
                .toLatin1());
    }
    /// Stores bytes as the first product's picture behind the node's back (the node is closed
    /// meanwhile); answers that product's number.
    int StoreFirstPicture(const QByteArray &bytes)
    {
        node->Close();
        const QString first = Sql(QStringLiteral("SELECT min(ProductNo) FROM products"));
        Sql(QStringLiteral("UPDATE products SET Picture = X'%1' WHERE ProductNo = %2")
                .arg(QString::fromLatin1(bytes.toHex()), first));
        node->Open();
        return first.toInt();
    }
    QImage StoredPicture() const
    {
        auto *blob = dynamic_cast<TBlobField *>(node->DataSet()->FieldByName("Picture"));
        QImage picture;
        if (blob) picture.loadFromData(blob->AsBytes());
        return picture;
    }
};

QByteArray Encoded(const QImage &image, const char *format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QImage Sample(int w, int h, QColor color = Qt::red)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, color.rgb());
    return image;
}

// A 1 by 1 GIF (Qt reads GIF but cannot write it).
QByteArray TinyGif()
{
    return QByteArray::fromHex("47494638396101000100800000ffffff0000002c0000000001000100000202"
                               "4401003b");
}

void SendKey(QWidget *target, int key, Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(target, &press);
}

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
    EXPECT_EQ(
        QSize(Picture()->Image()->Picture()->Width(), Picture()->Image()->Picture()->Height()),
        stored.size());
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
    // The picture dialog opens the file and is accepted.
    bool shown = false;
    WhenModal<TImgDlg>([&](TImgDlg *dialog) {
        shown = true;
        dialog->LoadFromFile(file);
        EXPECT_TRUE(SaveScreenshot(dialog->grab(), QStringLiteral("picture_dialog.png")));
        dialog->findChild<QPushButton *>(QStringLiteral("btDoIt"))->click();
    });
    Picture()->Image()->EditInDialog();
    EXPECT_TRUE(shown);
    EXPECT_EQ(Picture()->Image()->Picture()->Width(), 20);
    EXPECT_EQ(Picture()->Image()->Picture()->Height(), 10);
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
// A file dropped on the memo of an edited record asks first; No keeps the text, Yes loads it.
// A browsed record takes no file at all.
class MemoDropTest : public FieldControlsTest {
protected:
    void SetUp() override
    {
        FieldControlsTest::SetUp();
        file = dir.path() + QStringLiteral("/dropped.txt");
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("From a file\nsecond line");
    }
    void Drop()
    {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Memo()->viewport(), &enter);
        QDragMoveEvent move(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Memo()->viewport(), &move);
        QDropEvent event(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(Memo()->viewport(), &event);
    }
    QString file;
};

TEST_F(MemoDropTest, EditedRecordAsksAndLoadsOnlyOnYes)
{
    BindProducts(true);
    ASSERT_NE(Memo(), nullptr);
    EXPECT_FALSE(Memo()->isReadOnly());
    EXPECT_TRUE(Memo()->IsEditing());
    const QString before = Memo()->toPlainText();
    prompts->Answers.push_back({kPromptNo});
    Drop();
    ASSERT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(prompts->Records[0].Number, 50214);
    EXPECT_EQ(prompts->Records[0].Arguments,
              (QStringList{QStringLiteral("dropped.txt"),
                           node->DataSet()->FieldByName("Description")->DisplayLabel()}));
    EXPECT_EQ(Memo()->toPlainText(), before);
    EXPECT_FALSE(Memo()->IsModified());

    prompts->Answers.push_back({kPromptYes});
    Drop();
    ASSERT_EQ(prompts->Records.size(), 2u);
    EXPECT_EQ(Memo()->toPlainText(), QStringLiteral("From a file\nsecond line"));
    EXPECT_TRUE(Memo()->IsModified());
}

TEST_F(MemoDropTest, BrowsedRecordTakesNoFile)
{
    BindProducts(false);
    ASSERT_NE(Memo(), nullptr);
    const QString before = Memo()->toPlainText();
    Drop();
    EXPECT_TRUE(prompts->Records.empty());
    EXPECT_EQ(Memo()->toPlainText(), before);
}

// On the record form's picture Ctrl+A selects the whole picture, Copy takes the selection and
// Esc drops it before anything else.
TEST_F(FieldControlsTest, PictureSelectionIsSelectedCopiedAndDropped)
{
    BindProducts(false);
    ASSERT_NE(Picture(), nullptr);
    TDFDBImage *image = Picture()->Image();
    ASSERT_FALSE(image->IsPictureEmpty());
    const QSize size = image->PictureImage().size();
    SendKey(image, Qt::Key_A, Qt::ControlModifier);
    ASSERT_TRUE(image->Clip()->HasSelection());
    EXPECT_EQ(image->Clip()->Rect(), QRect(QPoint(0, 0), size));
    SendKey(image, Qt::Key_Escape);
    EXPECT_FALSE(image->Clip()->Active());

    image->Clip()->SelectAll();
    image->CopyToClipboard();
    EXPECT_EQ(QApplication::clipboard()->image().size(), size);
    EXPECT_FALSE(image->Clip()->Active());
}

// A node field's grid shows the records of the node the field names; a name no node of the bus
// has leaves it empty, and without a field it lets go of its records.
TEST_F(FieldControlsTest, NestedGridFollowsTheNodeItsFieldNames)
{
    BindProducts(false);
    TDataNode *orders = bus->FindDataNodeByName(QStringLiteral("Orders"));
    ASSERT_NE(orders, nullptr);
    TDataNodeField link(node);
    link.SetDataNode(orders);
    TNestedGrid grid(form, form);
    grid.SetNodeField(&link);
    grid.Bind();
    EXPECT_TRUE(orders->IsOpen()) << "binding opens the node";
    ASSERT_NE(grid.DataSource(), nullptr);
    EXPECT_EQ(grid.DataSource()->DataSet(), orders->DataSet());
    EXPECT_EQ(grid.DataBus(), bus.get());
    EXPECT_FALSE(grid.Binding());

    grid.SetNodeField(nullptr);
    grid.Bind();
    EXPECT_EQ(grid.DataSource(), nullptr);
    EXPECT_EQ(grid.DataBus(), nullptr);

    orders->SetName(QStringLiteral("FormerOrders"));
    TNestedGrid unknown(form, form);
    unknown.SetNodeField(&link);
    EXPECT_EQ(link.DataNode(), nullptr);
    unknown.Bind();
    EXPECT_EQ(unknown.DataSource(), nullptr) << "an unknown node shows nothing";
    orders->SetName(QStringLiteral("Orders"));
}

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

// Each format is read from the field; accepting the picture dialog without a change posts a JPEG
// or GIF as the very bytes it was read from (not a bitmap many times its size).
TEST_F(FieldControlsTest, PicturesAreReadInTheirFormatAndPostedUnchangedAsRead)
{
    const QImage sample = Sample(24, 16);
    struct {
        const char *label;
        QByteArray bytes;
        QSize size;
        bool keepsBytes;
    } cases[] = {
        {"bmp", Encoded(sample, "BMP"), {24, 16}, false},
        {"jpeg", Encoded(sample, "JPEG", 25), {24, 16}, true},
        {"gif", TinyGif(), {1, 1}, true},
        {"ico", Encoded(sample, "ICO"), {24, 16}, false},
    };
    for (const auto &c : cases) {
        const int productNo = StoreFirstPicture(c.bytes);
        BindProducts(true);
        ASSERT_NE(Picture(), nullptr) << c.label;
        TDFDBImage *image = Picture()->Image();
        EXPECT_EQ(QSize(image->Picture()->Width(), image->Picture()->Height()), c.size) << c.label;
        WhenModal<TImgDlg>([](TImgDlg *dialog) {
            dialog->findChild<QPushButton *>(QStringLiteral("btDoIt"))->click();
        });
        image->EditInDialog();
        EXPECT_TRUE(image->Modified()) << c.label;
        node->EndEdit(true);
        EXPECT_EQ(node->DataSet()->State(), dsBrowse) << c.label;
        const QByteArray stored = StoredBytes(productNo);
        if (c.keepsBytes)
            EXPECT_EQ(stored, c.bytes) << c.label;
        else
            EXPECT_EQ(QImage::fromData(stored).size(), c.size) << c.label;
        EXPECT_TRUE(prompts->Records.empty()) << c.label;
        delete form;
        form = new TDutyForm(&host);
        host.layout()->addWidget(form);
        form->SetDataBus(bus.get());
    }
}

// A picture that cannot be written fails the post and the stored picture stays.
TEST_F(FieldControlsTest, PictureThatCannotBeWrittenFailsThePost)
{
    const int productNo = StoreFirstPicture(TinyGif());
    BindProducts(true);
    TDFDBImage *image = Picture()->Image();
    ASSERT_NE(dynamic_cast<TGIFImage *>(image->Picture()->Graphic()), nullptr);
    // A changed GIF has no writer.
    image->Picture()->Graphic()->SetImage(Sample(3, 3));
    image->PictureChanged();
    ASSERT_TRUE(image->Modified());
    EXPECT_ANY_THROW(node->EndEdit(true));
    EXPECT_NE(node->DataSet()->State(), dsBrowse);
    EXPECT_EQ(StoredBytes(productNo), TinyGif());
}

// Paste takes the clipboard's picture while editing; Escape brings the stored picture back.
TEST_F(FieldControlsTest, EscapeAfterPasteRestoresTheStoredPicture)
{
    BindProducts(true);
    const int productNo = node->DataSet()->FieldByName("ProductNo")->AsInteger();
    const QByteArray before = StoredBytes(productNo);
    TDFDBImage *image = Picture()->Image();
    const QSize stored(image->Picture()->Width(), image->Picture()->Height());
    QGuiApplication::clipboard()->setImage(Sample(33, 7));
    image->setFocus();
    SendKey(image, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(image->Picture()->Width(), 33);
    EXPECT_TRUE(image->Modified());
    SendKey(image, Qt::Key_Escape);
    EXPECT_FALSE(image->Modified());
    EXPECT_EQ(QSize(image->Picture()->Width(), image->Picture()->Height()), stored);
    // Pasted again and posted: stored as a bitmap.
    SendKey(image, Qt::Key_Insert, Qt::ShiftModifier);
    node->EndEdit(true);
    const QByteArray after = StoredBytes(productNo);
    EXPECT_NE(after, before);
    EXPECT_EQ(after.left(2), QByteArray("BM"));
    EXPECT_EQ(QImage::fromData(after).size(), QSize(33, 7));
}

// The picture dialog's change can be undone and redone; what the record shows is posted.
TEST_F(FieldControlsTest, PictureDialogUndoAndRedoRoundTrip)
{
    BindProducts(true);
    const int productNo = node->DataSet()->FieldByName("ProductNo")->AsInteger();
    TDFDBImage *image = Picture()->Image();
    const QSize stored(image->Picture()->Width(), image->Picture()->Height());
    const QString file = dir.path() + QStringLiteral("/new.jpg");
    const QByteArray jpeg = Encoded(Sample(30, 20, Qt::blue), "JPEG", 40);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jpeg);
    }
    WhenModal<TImgDlg>([&](TImgDlg *dialog) {
        dialog->LoadFromFile(file);
        dialog->findChild<QPushButton *>(QStringLiteral("btDoIt"))->click();
    });
    image->EditInDialog();
    ASSERT_EQ(image->Picture()->Width(), 30);
    TFieldExt *ext = image->Extension();
    ASSERT_NE(ext, nullptr);
    EXPECT_TRUE(ext->CanUndo()) << "the old picture was remembered";
    image->Undo();
    EXPECT_EQ(QSize(image->Picture()->Width(), image->Picture()->Height()), stored);
    EXPECT_TRUE(ext->CanRedo());
    // A copy of the store holds the same remembered pictures.
    TFieldUndo copy(ext);
    ext->GetUndo()->AssignTo(&copy);
    EXPECT_EQ(copy.UndoCount(), ext->GetUndo()->UndoCount());
    ASSERT_EQ(copy.RedoCount(), 1);
    EXPECT_TRUE(copy.CanRedo());
    image->Redo();
    EXPECT_EQ(QSize(image->Picture()->Width(), image->Picture()->Height()), QSize(30, 20));
    ASSERT_NE(dynamic_cast<TJPEGImage *>(image->Picture()->Graphic()), nullptr);
    // Undo once more through the form's own command, then redo through the menu's path.
    form->UndoControl(Picture());
    EXPECT_EQ(QSize(image->Picture()->Width(), image->Picture()->Height()), stored);
    image->Redo();
    node->EndEdit(true);
    EXPECT_EQ(StoredBytes(productNo), jpeg) << "the imported file is stored as read";
}

// The editor menu's Undo and Redo take a picture's change back and bring it again; what the
// record shows at the end is posted.
TEST_F(FieldControlsTest, PictureChangeIsUndoneAndRedoneThroughTheEditorMenu)
{
    BindProducts(true);
    const int productNo = node->DataSet()->FieldByName("ProductNo")->AsInteger();
    TImageScroller *scroller = Picture();
    ASSERT_NE(scroller, nullptr);
    TDFDBImage *image = scroller->Image();
    TDutyFormMenu *menus = form->Menus();
    const QSize stored(image->Picture()->Width(), image->Picture()->Height());
    const QString file = dir.path() + QStringLiteral("/menu.jpg");
    const QByteArray jpeg = Encoded(Sample(30, 20, Qt::blue), "JPEG", 40);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(jpeg);
    }
    image->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->CurrentEditor(), scroller);
    WhenModal<TImgDlg>([&](TImgDlg *dialog) {
        dialog->LoadFromFile(file);
        dialog->findChild<QPushButton *>(QStringLiteral("btDoIt"))->click();
    });
    image->EditInDialog();
    ASSERT_EQ(image->Picture()->Width(), 30);
    QAction *undo = menus->Item(QStringLiteral("mi_Undo"));
    QAction *redo = menus->Item(QStringLiteral("mi_Redo"));
    const auto shown = [&] { return QSize(image->Picture()->Width(), image->Picture()->Height()); };

    menus->PrepareEditorMenu(scroller);
    EXPECT_TRUE(undo->isVisible());
    EXPECT_TRUE(redo->isVisible());
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled()) << "nothing undone yet";
    undo->trigger();
    EXPECT_EQ(shown(), stored);
    menus->PrepareEditorMenu(scroller);
    ASSERT_TRUE(redo->isEnabled());
    redo->trigger();
    EXPECT_EQ(shown(), QSize(30, 20));
    menus->PrepareEditorMenu(scroller);
    EXPECT_FALSE(redo->isEnabled()) << "redone already";
    node->EndEdit(true);
    EXPECT_EQ(StoredBytes(productNo), jpeg);
}

// A file that cannot be read leaves the dialog's picture, and so the field, unchanged.
TEST_F(FieldControlsTest, UnreadableFileInThePictureDialogChangesNothing)
{
    BindProducts(true);
    const int productNo = node->DataSet()->FieldByName("ProductNo")->AsInteger();
    const QByteArray before = StoredBytes(productNo);
    const QString broken = dir.path() + QStringLiteral("/broken.jpg");
    {
        QFile f(broken);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray::fromHex("ffd8ffe0") + "not really a picture");
    }
    TImgDlg::FilePicker = [&](QWidget *, bool save, const QString &) {
        return save ? QString() : broken;
    };
    QSize inDialog;
    bool saveEnabled = false;
    WhenModal<TImgDlg>([&](TImgDlg *dialog) {
        dialog->findChild<QPushButton *>(QStringLiteral("btLoad"))->click();
        inDialog = QSize(dialog->Picture()->Width(), dialog->Picture()->Height());
        dialog->findChild<QPushButton *>(QStringLiteral("btClear"))->click();
        saveEnabled = dialog->findChild<QPushButton *>(QStringLiteral("btSave"))->isEnabled();
        dialog->findChild<QPushButton *>(QStringLiteral("btCancel"))->click();
    });
    TDFDBImage *image = Picture()->Image();
    const QSize stored(image->Picture()->Width(), image->Picture()->Height());
    image->EditInDialog();
    EXPECT_EQ(inDialog, stored);
    EXPECT_FALSE(saveEnabled) << "an erased picture cannot be saved";
    EXPECT_EQ(prompts->Records.size(), 1u) << "the read error is shown";
    EXPECT_FALSE(image->Modified()) << "a cancelled dialog changes nothing";
    node->EndEdit(true);
    EXPECT_EQ(StoredBytes(productNo), before);
}

// Without AutoDisplay a record shows its field's label in brackets until Enter loads it.
TEST_F(FieldControlsTest, WithoutAutoDisplayTheLabelShowsUntilEnter)
{
    TXDBImage image(&host);
    image.resize(160, 120);
    image.SetAutoDisplay(false);
    image.SetDataSource(source.get());
    image.SetDataField(QStringLiteral("Picture"));
    image.show();
    node->DataSet()->Next();
    QCoreApplication::processEvents();
    EXPECT_FALSE(image.Loaded());
    EXPECT_TRUE(image.IsPictureEmpty());
    const QImage shown = image.grab().toImage();
    SaveScreenshot(shown, QStringLiteral("picture_label.png"));
    EXPECT_GT(SampledColours(shown, 1), 1) << "the label is drawn";
    SendKey(&image, Qt::Key_Return);
    EXPECT_TRUE(image.Loaded());
    EXPECT_FALSE(image.IsPictureEmpty());
    EXPECT_EQ(QSize(image.Picture()->Width(), image.Picture()->Height()), StoredPicture().size());
}

// A stretched picture is fitted keeping its aspect ratio, centred on the free axis.
TEST(XDBImage, StretchedPictureFitsKeepingItsAspect)
{
    struct {
        QSize picture;
        bool stretch, center;
        QRect painted;
    } cases[] = {
        {{50, 30}, true, false, {0, 20, 100, 60}},   {{30, 50}, true, false, {20, 0, 60, 100}},
        {{200, 100}, true, false, {0, 25, 100, 50}}, {{50, 30}, false, true, {25, 35, 50, 30}},
        {{50, 30}, false, false, {0, 0, 50, 30}},
    };
    for (const auto &c : cases) {
        TXDBImage image(nullptr);
        QImage red(c.picture, QImage::Format_RGB32);
        red.fill(Qt::red);
        image.Picture()->Bitmap()->SetImage(red);
        image.PictureChanged();
        image.SetStretch(c.stretch);
        image.SetCenter(c.center);
        image.resize(100, 100);
        const QImage shown = image.grab().toImage();
        QRect painted;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                if (QColor(shown.pixel(x, y)) == QColor(Qt::red)) painted |= QRect(x, y, 1, 1);
        EXPECT_EQ(painted, c.painted) << c.picture.width() << "x" << c.picture.height();
    }
}

// The picture tells the menus and the main window what it can do; the editor menu's clipboard
// items act on it.
TEST_F(FieldControlsTest, PictureEditCommandsFollowTheStateAndDriveTheMenu)
{
    BindProducts(false);
    TImageScroller *scroller = Picture();
    ASSERT_NE(scroller, nullptr);
    TDFDBImage *image = scroller->Image();
    ASSERT_FALSE(image->IsPictureEmpty());
    QGuiApplication::clipboard()->setImage(Sample(21, 9));
    // Browsing: the picture can be copied and selected, never changed.
    EXPECT_EQ(EditCommandsOf(image), static_cast<IEditCommands *>(image));
    EXPECT_TRUE(ControlCanCopy(image));
    EXPECT_FALSE(ControlCanCut(image));
    EXPECT_FALSE(ControlCanPaste(image));
    EXPECT_TRUE(ControlCanSelectAll(image));
    EXPECT_FALSE(ControlSpellCheck(image));
    EXPECT_FALSE(ControlCanDeselect(image));
    TDutyFormMenu *menus = form->Menus();
    menus->PrepareEditorMenu(scroller);
    EXPECT_TRUE(menus->Item(QStringLiteral("mi_Copy"))->isEnabled());
    EXPECT_FALSE(menus->Item(QStringLiteral("mi_Cut"))->isEnabled());
    EXPECT_FALSE(menus->Item(QStringLiteral("mi_Erase"))->isEnabled());
    EXPECT_FALSE(menus->Item(QStringLiteral("mi_Paste"))->isEnabled());
    EXPECT_TRUE(menus->Item(QStringLiteral("mi_SelectAll"))->isEnabled());
    // Select All selects the whole picture; deselecting drops it once.
    menus->Item(QStringLiteral("mi_SelectAll"))->trigger();
    EXPECT_TRUE(image->Clip()->HasSelection());
    EXPECT_TRUE(ControlCanDeselect(image));
    EXPECT_FALSE(ControlCanSelectAll(image)) << "the selection is shown";
    EXPECT_TRUE(ControlDeselect(image));
    EXPECT_FALSE(ControlDeselect(image));
}

// Editing, the picture's menu pastes, cuts and erases it, as its edit commands allow.
TEST_F(FieldControlsTest, EditedPictureIsPastedCutAndErasedThroughTheMenu)
{
    BindProducts(true);
    TImageScroller *scroller = Picture();
    TDutyFormMenu *menus = form->Menus();
    QGuiApplication::clipboard()->setImage(Sample(21, 9));
    ASSERT_NE(scroller, nullptr);
    TDFDBImage *image = scroller->Image();
    const QSize stored(image->Picture()->Width(), image->Picture()->Height());
    // The menu opens on the focused picture, which is the form's current editor.
    image->setFocus();
    QCoreApplication::processEvents();
    ASSERT_EQ(form->CurrentEditor(), scroller);
    EXPECT_TRUE(ControlCanCut(image));
    EXPECT_TRUE(ControlCanPaste(image));
    menus->PrepareEditorMenu(scroller);
    EXPECT_TRUE(menus->Item(QStringLiteral("mi_Paste"))->isEnabled());
    EXPECT_TRUE(menus->Item(QStringLiteral("mi_Cut"))->isEnabled());
    menus->Item(QStringLiteral("mi_Paste"))->trigger();
    EXPECT_EQ(QSize(image->Picture()->Width(), image->Picture()->Height()), QSize(21, 9));
    menus->PrepareEditorMenu(scroller);
    menus->Item(QStringLiteral("mi_Cut"))->trigger();
    EXPECT_TRUE(image->IsPictureEmpty());
    EXPECT_EQ(QGuiApplication::clipboard()->image().size(), QSize(21, 9));
    EXPECT_FALSE(ControlCanCut(image)) << "nothing left to cut";
    EXPECT_FALSE(ControlCanCopy(image));
    menus->PrepareEditorMenu(scroller);
    EXPECT_FALSE(menus->Item(QStringLiteral("mi_Erase"))->isEnabled());
    // A picture on the clipboard is required for pasting.
    QGuiApplication::clipboard()->setText(QStringLiteral("words"));
    EXPECT_FALSE(ControlCanPaste(image));
    SendKey(image, Qt::Key_Escape);
    EXPECT_EQ(QSize(image->Picture()->Width(), image->Picture()->Height()), stored);
    menus->PrepareEditorMenu(scroller);
    menus->Item(QStringLiteral("mi_Erase"))->trigger();
    EXPECT_TRUE(image->IsPictureEmpty());
    EXPECT_TRUE(image->Modified());
    // A read-only field's picture cannot change.
    Field("Picture")->SetReadOnly(true);
    QGuiApplication::clipboard()->setImage(Sample(5, 5));
    EXPECT_FALSE(ControlCanPaste(image));
    Field("Picture")->SetReadOnly(false);
    EXPECT_TRUE(ControlCanPaste(image));
}

// Leaving an edited picture writes it into the record's field at once, before any post.
TEST_F(FieldControlsTest, LeavingAnEditedPictureWritesTheField)
{
    BindProducts(true);
    TDFDBImage *image = Picture()->Image();
    TDFDBRichEdit *memo = Memo();
    ASSERT_NE(memo, nullptr);
    image->setFocus();
    QCoreApplication::processEvents();
    ASSERT_TRUE(image->hasFocus());
    QGuiApplication::clipboard()->setImage(Sample(17, 11));
    SendKey(image, Qt::Key_V, Qt::ControlModifier);
    EXPECT_NE(StoredPicture().size(), QSize(17, 11)) << "not written while the picture is focused";
    memo->setFocus();
    QCoreApplication::processEvents();
    EXPECT_EQ(StoredPicture().size(), QSize(17, 11));
    EXPECT_TRUE(node->InEditMode()) << "written into the record, not posted";
    EXPECT_TRUE(prompts->Records.empty());
}

// A product's data sheet: a document put into the edited record goes to the file when the
// form's record is posted; the menu's Erase asks first (No keeps it) and an erased one leaves
// the field empty at the next post. Cut and paste carry it through the clipboard.
TEST_F(FieldControlsTest, DocumentBoxFollowsItsFormsPostsAndItsMenu)
{
    const QString file = dir.path() + QStringLiteral("/sheet.txt");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("Weight 2 kg\nColour blue\n");
    }
    BindProducts(true);
    const int productNo = Field("ProductNo")->AsInteger();
    auto *box = form->findChild<TDFDBOle *>(QStringLiteral("Ole_Datasheet"));
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->IsEmpty());
    EXPECT_FALSE(ControlCanCut(box));
    box->CreateFromFile(file);
    EXPECT_TRUE(ControlCanCut(box));
    EXPECT_TRUE(ControlCanCopy(box));
    node->EndEdit(true);
    QCoreApplication::processEvents();
    const QString stored = Sql(
        QStringLiteral("SELECT hex(Datasheet) FROM products WHERE ProductNo = %1").arg(productNo));
    EXPECT_TRUE(QByteArray::fromHex(stored.toLatin1()).contains("Colour blue"));
    EXPECT_EQ(box->DocumentName(), QStringLiteral("sheet.txt")) << "the posted document shows";
    EXPECT_FALSE(ControlCanCut(box)) << "browsing";

    // Erase from the menu: No keeps the document.
    node->StartEdit();
    QCoreApplication::processEvents();
    box = form->findChild<TDFDBOle *>(QStringLiteral("Ole_Datasheet"));
    ASSERT_NE(box, nullptr);
    form->SetCurrentControl(box);
    TDutyFormMenu *menus = form->Menus();
    menus->PrepareEditorMenu(box);
    ASSERT_TRUE(menus->Item(QStringLiteral("mi_Erase"))->isEnabled());
    prompts->Answers.push_back({kPromptNo});
    menus->Item(QStringLiteral("mi_Erase"))->trigger();
    ASSERT_EQ(prompts->Numbers(), std::vector<int>{50077});
    EXPECT_EQ(prompts->Records.back().Arguments.value(0), Field("Datasheet")->DisplayLabel());
    EXPECT_FALSE(box->IsEmpty());
    // Cut: copied, then erased after Yes; pasted back it is there again.
    prompts->Answers.push_back({kPromptYes});
    menus->PrepareEditorMenu(box);
    menus->Item(QStringLiteral("mi_Cut"))->trigger();
    EXPECT_TRUE(box->IsEmpty());
    EXPECT_TRUE(ControlCanPaste(box));
    menus->PrepareEditorMenu(box);
    ASSERT_TRUE(menus->Item(QStringLiteral("mi_Paste"))->isEnabled());
    menus->Item(QStringLiteral("mi_Paste"))->trigger();
    EXPECT_FALSE(box->IsEmpty());
    EXPECT_EQ(box->Document(), QByteArray("Weight 2 kg\nColour blue\n"));
    // Erased for good and posted: the field is empty.
    prompts->Answers.push_back({kPromptYes});
    SendKey(box, Qt::Key_Delete);
    EXPECT_TRUE(box->IsEmpty());
    node->EndEdit(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(Sql(QStringLiteral("SELECT count(*) FROM products WHERE ProductNo = %1 AND "
                                 "(Datasheet IS NULL OR length(Datasheet) = 0)")
                      .arg(productNo)),
              QStringLiteral("1"));
}
