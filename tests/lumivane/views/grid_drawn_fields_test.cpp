// A record grid over a SQLite table whose data set carries a gauge and a bar code field: the
// cells show the gauge's bar and the bar code, and the picture is saved for people to look at.

#include "grid_fixture.h"

#include "lumivane/model/data/drawn_fields.h"
#include "lumivane/model/fields/field_ext_kinds.h"
#include "tests/screenshots.h"

namespace {

class GridDrawnFields : public GridTest {
protected:
    void SetUp() override
    {
        GridTest::SetUp();
        // The table's columns become persistent fields, and the two drawn fields join them.
        TDataSet *ds = DataSet();
        m_node->Close();
        ds->UpdateFieldDefs();
        for (int i = 0; i < ds->FieldDefs().Count(); ++i) {
            const TFieldDef &def = ds->FieldDefs()[i];
            TField *field = TField::CreateForType(def.DataType, ds);
            field->SetFieldName(def.Name);
            if (def.Size > 0) field->SetSize(def.Size);
            field->SetDataSet(ds);
        }
        m_gauge = new TGaugeField(ds);
        m_gauge->SetFieldName(QStringLiteral("done"));
        m_gauge->SetSize(20);
        m_gauge->SetDisplayWidth(16);
        m_gauge->SetDataSet(ds);
        m_gauge->SetRateField(QStringLiteral("qty")); // of a whole of 100
        m_code = new TBarCodeField(ds);
        m_code->SetFieldName(QStringLiteral("code"));
        m_code->SetSize(20);
        m_code->SetDisplayWidth(24);
        m_code->SetDataSet(ds);
        m_code->SetFieldNames(QStringLiteral("name"));
        m_code->SetBarType(bc128B);
        m_node->Open();
        m_grid->resize(660, 230);
        Settle();
    }

    int ColumnOf(TField *field) const
    {
        for (int c = 0; c < m_grid->FieldCount(); ++c)
            if (m_grid->Fields(c) == field) return c;
        return -1;
    }

    TGaugeField *m_gauge = nullptr;
    TBarCodeField *m_code = nullptr;
};

TEST_F(GridDrawnFields, GaugeAndBarCodeCellsAreDrawn)
{
    EXPECT_NE(dynamic_cast<TGaugeProxy *>(m_node->FindFieldExt(m_gauge)), nullptr);
    EXPECT_NE(dynamic_cast<TBarCodeProxy *>(m_node->FindFieldExt(m_code)), nullptr);
    const int gaugeColumn = ColumnOf(m_gauge);
    const int codeColumn = ColumnOf(m_code);
    ASSERT_GE(gaugeColumn, 0);
    ASSERT_GE(codeColumn, 0);

    const QImage image = m_grid->viewport()->grab().toImage();
    EXPECT_TRUE(SaveScreenshot(m_grid->grab(), QStringLiteral("record_grid_drawn_fields.png")));

    // Row 3 of the data: qty 30 of 100, the bar in the rate colour over about 30 % of it.
    const QRect gauge = m_grid->CellRect(gaugeColumn, 3);
    ASSERT_GT(gauge.width(), 50);
    int green = 0;
    for (int x = gauge.left(); x <= gauge.right(); ++x)
        if (image.pixelColor(x, gauge.center().y()) == QColor(0, 255, 0)) ++green;
    EXPECT_GT(green, 3);
    EXPECT_LT(green, gauge.width() / 2);

    // The bar code cell: many dark and light runs along the middle of the cell.
    const QRect code = m_grid->CellRect(codeColumn, 1);
    int changes = 0;
    bool dark = false;
    for (int x = code.left(); x <= code.right(); ++x) {
        const bool isDark = image.pixelColor(x, code.center().y()).lightness() < 60;
        if (isDark != dark) ++changes;
        dark = isDark;
    }
    EXPECT_GT(changes, 20);
    // Row 2 ("nut") has another bar code than row 1 ("bolt").
    const QRect other = m_grid->CellRect(codeColumn, 2);
    ASSERT_EQ(other.size(), code.size());
    EXPECT_NE(image.copy(code), image.copy(other));
}

} // namespace
