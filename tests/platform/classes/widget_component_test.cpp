// A QWidget subclass can be a component too: its owner (and streaming) is independent of its Qt
// parent.
#include "sample_classes.h"

#include <QLabel>
#include <gtest/gtest.h>

// QLabel gets a null parent here while TComponent gets the owner, so owning a label never puts it
// inside another widget.
class TSampleLabel : public QLabel, public TComponent {
    LV_CLASS(TSampleLabel)

public:
    explicit TSampleLabel(TComponent *owner) : QLabel(nullptr), TComponent(owner) {}
    QString Caption() const { return text(); }
    void SetCaption(const QString &v) { setText(v); }
    int Width() const { return width(); }
    void SetWidth(int v) { resize(v, height()); }
};

LV_PUBLISHED(TSampleLabel, TComponent)
{
    // GetPropValueText and the stream reach the values by these names, through the getter and
    // setter given here.
    c.Prop("Caption", &Self::Caption, &Self::SetCaption);
    c.Prop("Width", &Self::Width, &Self::SetWidth);
}

TEST(WidgetComponent, StreamsLikeAnyComponent)
{
    RegisterSampleClasses();
    // The reader builds the label from the class name in the stream, so the class must be
    // registered before reading.
    RegisterClass<TSampleLabel>();
    TSampleComponent form(nullptr);
    form.SetName("Form");
    auto *label = new TSampleLabel(&form);
    label->SetName("Label1");
    label->SetCaption(QString::fromUtf8("Привет"));
    label->SetWidth(120);
    EXPECT_EQ(label->parentWidget(), nullptr);
    EXPECT_EQ(GetPropValueText(label, "Caption"), QString::fromUtf8("Привет"));

    const QByteArray bytes = ComponentToBytes(&form);
    // Each name follows its length byte: 0x0c is 12 for TSampleLabel, 0x06 is 6 for Label1.
    EXPECT_TRUE(bytes.contains(QByteArray("\x0cTSampleLabel\x06Label1")));
    TSampleComponent back(nullptr);
    TMemoryStream s(bytes);
    ReadComponentFromStream(&s, &back);
    // The lookup ignores case: label1 finds Label1.
    auto *read = dynamic_cast<TSampleLabel *>(back.FindComponent("label1"));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(), QString::fromUtf8("Привет"));
    EXPECT_EQ(read->width(), 120);
    EXPECT_EQ(read->ClassName(), "TSampleLabel");
}
