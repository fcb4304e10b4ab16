// Objects read back from object fields: the picture family round trip (a picture's bitmap
// included), and the streams a database could hold that must not be read: other classes, event
// values, a picture naming a class that is no graphic, a cut stream.
#include "lumivane/forms/vci_controls.h"
#include "lumivane/forms/vci_stream.h"

#include "platform/classes/filer.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/streams.h"

#include <QPainter>
#include <QWidget>
#include <QtEndian>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A component that is registered for streams but is no stored object.
class TStrangeThing : public TComponent {
    LV_CLASS(TStrangeThing)

public:
    explicit TStrangeThing(TComponent *owner) : TComponent(owner) {}
};

QByteArray Short(const QByteArray &text)
{
    return QByteArray(1, char(text.size())) + text;
}

// A root component of the class with the properties given as name and encoded value.
QByteArray Stream(const QByteArray &cls, const QList<std::pair<QByteArray, QByteArray>> &props)
{
    QByteArray out = "TPF0" + Short(cls) + Short("");
    for (const auto &[name, value] : props) out += Short(name) + value;
    return out + QByteArray(2, '\0');
}

QByteArray Int8(int v)
{
    return QByteArray(1, '\x02') + QByteArray(1, char(v));
}

QByteArray Ident(const QByteArray &name)
{
    return QByteArray(1, '\x07') + Short(name);
}

QByteArray Binary(const QByteArray &data)
{
    char size[4];
    qToLittleEndian<qint32>(qint32(data.size()), size);
    return QByteArray(1, '\x0a') + QByteArray(size, 4) + data;
}

std::unique_ptr<TComponent> Read(const QByteArray &bytes, QWidget *parent = nullptr)
{
    TMemoryStream stream(bytes);
    return std::unique_ptr<TComponent>(ReadStoredObjectFromStream(&stream, nullptr, parent));
}

} // namespace

LV_PUBLISHED(TStrangeThing, TComponent) {}

TEST(StoredObjects, APictureComesBackWithItsBitmapAndItsPlace)
{
    TVCIMetaData::RegisterClasses();
    QImage image(30, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(7, 5, qRgb(200, 10, 30));
    TVCIImage original(nullptr);
    TBitmap bitmap;
    bitmap.SetImage(image);
    original.Picture()->SetGraphic(&bitmap);
    original.setGeometry(-20, 70000, 30, 20);
    TMemoryStream out;
    WriteComponentToStream(&out, &original);
    QWidget parent;
    auto back = Read(QByteArray(out.Memory(), int(out.Size())), &parent);
    auto *image2 = dynamic_cast<TVCIImage *>(back.get());
    ASSERT_TRUE(image2);
    EXPECT_EQ(image2->parentWidget(), &parent);
    EXPECT_FALSE(image2->isHidden());
    EXPECT_EQ(QPoint(image2->Left(), image2->Top()), QPoint(-20, 70000));
    ASSERT_TRUE(dynamic_cast<TBitmap *>(image2->Picture()->Graphic()));
    EXPECT_EQ(image2->Picture()->Graphic()->Image().size(), QSize(30, 20));
    EXPECT_EQ(image2->Picture()->Graphic()->Image().pixel(7, 5), qRgb(200, 10, 30));
}

TEST(StoredObjects, AShapeStoredHiddenStaysHidden)
{
    TVCIShape shape(nullptr);
    shape.SetVisible(false);
    TMemoryStream out;
    WriteComponentToStream(&out, &shape);
    QWidget parent;
    auto back = Read(QByteArray(out.Memory(), int(out.Size())), &parent);
    ASSERT_TRUE(dynamic_cast<TVCIShape *>(back.get()));
    EXPECT_TRUE(static_cast<TVCIShape *>(back.get())->isHidden());
}

TEST(StoredObjects, StreamsThatMustNotBeReadAreRefused)
{
    TVCIMetaData::RegisterClasses();
    RegisterClass(TStrangeThing::StaticClassInfo());
    const QByteArray bitmapAsShape = Short("TVCIShape") + QByteArray(8, '\0');
    const struct {
        const char *what;
        QByteArray bytes;
    } cases[] = {
        {"a registered class that is no stored object", Stream("TStrangeThing", {})},
        {"an unknown class", Stream("TNoSuchThing", {})},
        {"an event value", Stream("TVCIShape", {{"OnClick", Ident("DeleteAll")}})},
        {"a picture of a class that is no graphic",
         Stream("TVCIImage", {{"Picture.Data", Binary(bitmapAsShape)}})},
        {"a cut stream", Stream("TVCIShape", {{"Left", Int8(5)}}).left(20)},
    };
    for (const auto &c : cases) {
        EXPECT_THROW(Read(c.bytes), Exception) << c.what;
    }
    // The same stream without the bad part reads.
    auto shape = Read(Stream("TVCIShape", {{"Left", Int8(5)}}));
    ASSERT_TRUE(shape) << "a plain shape reads";
    EXPECT_EQ(static_cast<TVCIShape *>(shape.get())->Left(), 5);
}

TEST(StoredObjects, OnlyTheFiveClassesAreStoredObjects)
{
    for (TClass cls :
         {TVCIImage::StaticClassInfo(), TVCIShape::StaticClassInfo(), TVCIPanel::StaticClassInfo(),
          TVCILabel::StaticClassInfo(), TVCIMemo::StaticClassInfo()})
        EXPECT_TRUE(IsStoredObjectClass(cls));
    EXPECT_FALSE(IsStoredObjectClass(TVCIControl::StaticClassInfo()));
    EXPECT_FALSE(IsStoredObjectClass(TComponent::StaticClassInfo()));
    EXPECT_FALSE(IsStoredObjectClass(nullptr));
}
