// The record form over the demo products with a gauge and a bar code field added: both show as
// pictures the fields give by assignment, while a glyph field gets no editor at all.
#include "hosted_form_fixture.h"

#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/forms/field_controls.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/drawn_fields.h"
#include "platform/db/fields.h"
#include "tests/screenshots.h"

#include <QScopeGuard>

namespace {

class DrawnFieldForm : public HostedFormFixture {
protected:
    DrawnFieldForm()
    {
        nodeName = "Products";
        hostSize = QSize(700, 860);
    }
    void SetUp() override
    {
        HostedFormFixture::SetUp();
        if (HasFatalFailure()) return;
        TDataSet *ds = node->DataSet();
        node->Close();
        if (ds->Fields().Count() == 0) {
            // The table's columns become persistent fields for the drawn fields to join.
            ds->UpdateFieldDefs();
            for (int i = 0; i < ds->FieldDefs().Count(); ++i) {
                const TFieldDef &def = ds->FieldDefs()[i];
                TField *field =
                    TField::CreateForType(def.DataType, node); // the node owns its fields
                field->SetFieldName(def.Name);
                if (def.Size > 0) field->SetSize(def.Size);
                field->SetDataSet(ds);
            }
        }
        gauge = Add<TGaugeField>(QStringLiteral("Stocked"));
        gauge->SetRateField(QStringLiteral("UnitPrice")); // of a whole of 100
        code = Add<TBarCodeField>(QStringLiteral("Label"));
        code->SetFieldNames(QStringLiteral("Code"));
        code->SetBarType(bc39);
        code->SetBarModule(1);
        glyph = Add<TGlyphField>(QStringLiteral("Trend"));
        glyph->SetDataField(QStringLiteral("InStock"));
        node->Open();
    }
    template <class T>
    T *Add(const QString &name)
    {
        TDataSet *ds = node->DataSet();
        auto *field = new T(node);
        field->SetFieldName(name);
        field->SetSize(40);
        field->SetDataSet(ds);
        return field;
    }
    TImageScroller *Scroller(const QString &name) const
    {
        return form->findChild<TImageScroller *>(QStringLiteral("Image_") + name);
    }

    TGaugeField *gauge = nullptr;
    TBarCodeField *code = nullptr;
    TGlyphField *glyph = nullptr;
};

} // namespace

TEST_F(DrawnFieldForm, GaugeAndBarCodeShowTheirPictures)
{
    Bind(false);
    TImageScroller *pie = Scroller(QStringLiteral("Stocked"));
    TImageScroller *bars = Scroller(QStringLiteral("Label"));
    ASSERT_NE(pie, nullptr);
    ASSERT_NE(bars, nullptr);
    EXPECT_EQ(pie->Image()->PictureImage().size(), QSize(135, 110));
    const QImage expected = code->GetBitmap();
    EXPECT_EQ(bars->Image()->PictureImage(), expected);
    EXPECT_EQ(form->findChild<QWidget *>(QStringLiteral("Image_Trend")), nullptr);
    EXPECT_EQ(form->findChild<QWidget *>(QStringLiteral("Edit_Trend")), nullptr);
    // The bar code follows the record.
    const QString first = code->Text();
    node->DataSet()->Next();
    QCoreApplication::processEvents();
    EXPECT_NE(code->Text(), first);
    EXPECT_EQ(bars->Image()->PictureImage(), code->GetBitmap());
    EXPECT_NE(bars->Image()->PictureImage(), expected);
    EXPECT_TRUE(SaveScreenshot(host.grab(), QStringLiteral("record_form_drawn_fields.png")));
}

// The field factory makes a diagram on the products and remakes the gauge as one: both then
// show on the record form as pictures.
TEST_F(DrawnFieldForm, DiagramsTheFieldFactoryMakesShowOnTheForm)
{
    const auto freeFactory = qScopeGuard([] { FreeFieldFactory(); });
    const auto answer = [](const char *name) {
        WhenModal<TPropDialog>([name](TPropDialog *dialog) {
            auto *adapter = dynamic_cast<TFieldAdapter *>(dialog->PropForm()->Instance);
            ASSERT_TRUE(adapter);
            if (adapter->FieldName().isEmpty()) adapter->SetFieldName(QString::fromLatin1(name));
            adapter->SetFieldType(QStringLiteral("Diagram"));
            dialog->SetModalResult(1);
        });
    };
    answer("Mix");
    TFieldData made;
    made.Node = node;
    ASSERT_TRUE(GetFieldFactory()->CreateField(made));
    EXPECT_TRUE(dynamic_cast<TDiagramField *>(made.Field));
    bus->EnterDesign(); // the designer remakes fields
    answer("Stocked");
    TFieldData remade;
    remade.Node = node;
    remade.Ext = node->FindFieldExt(gauge);
    ASSERT_TRUE(remade.Ext);
    ASSERT_TRUE(GetFieldFactory()->RecreateAs(remade));
    EXPECT_TRUE(dynamic_cast<TDiagramField *>(remade.Field));
    node->Open();
    Bind(false);
    EXPECT_NE(Scroller(QStringLiteral("Mix")), nullptr);
    EXPECT_NE(Scroller(QStringLiteral("Stocked")), nullptr);
}
