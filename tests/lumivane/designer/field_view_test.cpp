// The field view over a copy of the demo bus: glyphs per field type, check boxes bound to a
// field property, label editing, reordering, deleting, the edit format and the linked task box.

#include "lumivane/designer/field_view.h"

#include "lumivane/controls/dual_list.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/designer/field_view_commands.h"
#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/data/own_fields.h"
#include "lumivane/model/fields/field_ext.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_data.h"
#include "lumivane/model/settings/rights.h"
#include "lumivane/views/task_box.h"
#include "platform/db/data_source.h"
#include "platform/db/dataset.h"
#include "platform/db/fields.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <QToolButton>

namespace {

// Counts the field-changed notices of a data set.
class TNoticeLink : public TDataLink {
public:
    // Fields in the order their notices arrive, one entry per notice, so comparing with a
    // one-element list proves both which field was reported and that it was reported once. Tests
    // clear it between steps.
    QList<TField *> Changed;

protected:
    // A notice that names no field is dropped, which keeps null pointers out of the list but also
    // means a test cannot tell such a notice from silence.
    void RecordChanged(TField *field) override
    {
        if (field) Changed << field;
    }
};

// Opens one node of the bus and makes a view that is not yet attached to it. Each test sets the
// view's options first and then calls SetNode itself, so one that needs no list, such as the
// format test, can leave the view empty.
class FieldViewTest : public DemoCopyFixture {
protected:
    void SetUp() override
    {
        DemoCopyFixture::SetUp();
        // The bus comes from the base fixture, so its SetUp has to run before this. If the node is
        // missing, the fatal assertion below ends SetUp, GoogleTest skips the test body, and the
        // view stays null.
        node = OpenDataNode(bus.get(), "Customers");
        ASSERT_NE(node, nullptr);
        view = std::make_unique<TFieldView>();
        view->resize(240, 360);
    }
    void TearDown() override
    {
        // The view holds on to the node it was given, so it goes before the base fixture takes
        // down its part. The hook is global and tests store lambdas in it that capture their
        // locals by reference; left in place, it would reach into a finished test.
        view.reset();
        InputStringHook() = nullptr;
        DemoCopyFixture::TearDown();
    }

    // Looks the field up in the data set on every call instead of keeping a pointer, so after a
    // field has been recreated the same name yields the new object.
    TField *Field(const char *name)
    {
        return node->DataSet()->FieldByName(QString::fromLatin1(name));
    }
    // Compares pointers, not names, and gives -1 for a field that is not listed. Called with null
    // it searches for a row that has lost its field, so -1 is then the good answer.
    int IndexOf(const TField *field) const
    {
        for (int i = 0; i < view->Count(); ++i)
            if (view->FieldAt(i) == field) return i;
        return -1;
    }

    // Borrowed from the bus, not owned here; only the view is freed by the fixture.
    TDataNode *node = nullptr;
    std::unique_ptr<TFieldView> view;
};

// A text field with a flag of its own whose name starts with "V", as Visible's does.
class TVettedField : public TStringField {
    LV_CLASS(TVettedField)

public:
    explicit TVettedField(TComponent *owner = nullptr) : TStringField(owner) {}
    bool Vetted() const { return m_vetted; }
    void SetVetted(bool value) { m_vetted = value; }

private:
    bool m_vetted = false;
};

// Publishing is what lets the view find the flag by its name: a check property is a string, looked
// up among the published properties of each field's class.
LV_PUBLISHED(TVettedField, TStringField)
{
    c.Prop("Vetted", &Self::Vetted, &Self::SetVetted).Default(false);
}

// Runs step on the dual list dialog once it shows modally.
void WhenDualListShown(std::function<void(TDualListDlg *)> step)
{
    // A modal dialog blocks the call that opens it, so step has to be armed beforehand and run
    // from the dialog's own event loop. The timer lives on the heap because this function returns
    // before the dialog shows. Step must close the dialog, or the blocked call does not return.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, step] {
        auto *dialog = dynamic_cast<TDualListDlg *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before step runs, so that events handled inside step cannot start it a second
        // time. The timer is still emitting the signal that runs this lambda, hence deleteLater
        // and not delete.
        timer->stop();
        timer->deleteLater();
        step(dialog);
    });
    timer->start();
}

// Takes column 0 of each item in list order; a caller that does not care about the order sorts the
// result.
QStringList Captions(const TStrView *list)
{
    QStringList captions;
    for (int i = 0; i < list->Count(); ++i) captions << list->Item(i)->text(0);
    return captions;
}

// The loop does not stop at a match, so with equal captions the last one is set last. With no
// match the selection stays as it was.
void SelectCaption(TStrView *list, const QString &caption)
{
    for (int i = 0; i < list->Count(); ++i)
        if (list->Item(i)->text(0) == caption) list->SetItemIndex(i);
}

// The null owner leaves the unique_ptr as the only one to free the field, and the base type as
// result lets different field classes share one table of cases.
template <class F>
std::unique_ptr<TField> Make()
{
    return std::make_unique<F>(nullptr);
}

} // namespace

TEST_F(FieldViewTest, EachFieldTypeHasItsGlyph)
{
    // A plain array and not a vector: a unique_ptr can only be moved, while a vector's initializer
    // list would have to copy the pairs.
    const std::pair<std::unique_ptr<TField>, int> cases[] = {
        {Make<TStringField>(), 0},   {Make<TWideStringField>(), 0}, {Make<TSmallintField>(), 1},
        {Make<TIntegerField>(), 1},  {Make<TWordField>(), 1},       {Make<TAutoIncField>(), 1},
        {Make<TLargeintField>(), 1}, {Make<TFloatField>(), 2},      {Make<TBCDField>(), 2},
        {Make<TFMTBCDField>(), 2},   {Make<TCurrencyField>(), 3},   {Make<TDateField>(), 4},
        {Make<TTimeField>(), 5},     {Make<TDateTimeField>(), 6},   {Make<TBooleanField>(), 7},
        {Make<TMemoField>(), 8},     {Make<TBlobField>(), 9},       {Make<TGraphicField>(), 9},
        {Make<TBytesField>(), 9},
    };
    for (const auto &[field, image] : cases)
        EXPECT_EQ(TFieldImageList::FieldTypeImage(field.get()), image)
            << field->ClassName().toStdString();
    // Without a field there is no glyph; -1 lies outside the valid image indexes 0 to 9.
    EXPECT_EQ(TFieldImageList::FieldTypeImage(nullptr), -1);
    // The engine's own kinds of string and date-time columns take those glyphs.
    EXPECT_EQ(TFieldImageList::FieldTypeImage(ftFixedChar), 0);
    EXPECT_EQ(TFieldImageList::FieldTypeImage(ftTimeStamp), 6);
    // A GUID column is not drawn as text: it shares glyph 9 with the blob, graphic and bytes
    // fields.
    EXPECT_EQ(TFieldImageList::FieldTypeImage(ftGuid), 9);

    // Ten glyphs, olive drawn transparent.
    TFieldImageList images;
    // The count has to agree with the highest index in the table above: glyphs 0 to 9 make ten
    // images. It is asserted because the loop runs up to it.
    ASSERT_EQ(images.Count(), 10);
    for (int i = 0; i < images.Count(); ++i) {
        const QImage image = images.Image(i);
        ASSERT_FALSE(image.isNull()) << i;
        // The corner pixel belongs to the background, so an alpha of 0 there shows that the
        // background colour was made transparent.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << i;
    }
}

TEST_F(FieldViewTest, ListsTheNodesFieldsByLabelWithTheirGlyphs)
{
    view->SetNode(node);
    ASSERT_EQ(view->Count(), node->GetFieldsOfKinds({}, false, false, false).size());
    // Guards against a hollow pass: were both counts zero, the equality above would hold and the
    // loop below would check nothing.
    ASSERT_GT(view->Count(), 5);
    for (int i = 0; i < view->Count(); ++i) {
        TField *field = view->FieldAt(i);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(view->Item(i)->text(0), field->DisplayLabel());
        EXPECT_FALSE(view->Item(i)->icon(0).isNull());
    }
    // Switching to names rewrites the captions at once, whereas the filters below are followed by
    // a Refill before the rows are checked.
    view->SetShowNames(true);
    EXPECT_EQ(view->Item(0)->text(0), view->FieldAt(0)->FieldName());
    // Filters: types, names.
    view->Types = {ftDate};
    view->Refill();
    ASSERT_EQ(view->Count(), 1);
    EXPECT_EQ(view->FieldAt(0), Field("Since"));
    // Cleared so that the name filter is tested alone; the two names that follow differ in case
    // from City and Company and still match.
    view->Types.clear();
    view->SetNameFilter({QStringLiteral("city"), QStringLiteral("COMPANY")});
    view->Refill();
    EXPECT_EQ(view->Count(), 2);
    view->SetNode(nullptr);
    EXPECT_TRUE(view->IsEmpty());
}

TEST_F(FieldViewTest, CheckingVisibleRaisesNoNoticeAnotherPropertyDoes)
{
    TDataSource source;
    // The link hears of field changes through a data source on the same data set the view works
    // on, so a notice raised by ticking a box ends up in link.Changed.
    source.SetDataSet(node->DataSet());
    TNoticeLink link;
    link.SetDataSource(&source);
    view->SetCheckProperty(QStringLiteral("Visible"));
    view->SetNode(node);
    ASSERT_TRUE(view->Checkboxes());
    const int city = IndexOf(Field("City"));
    ASSERT_GE(city, 0);
    EXPECT_TRUE(view->IsChecked(city));
    view->SetChecked(city, false);
    EXPECT_FALSE(Field("City")->Visible());
    EXPECT_TRUE(link.Changed.isEmpty());

    // A property whose name merely starts with "V" is not "Visible": it raises the notice.
    // ReadOnly and Required stand in for such properties, by name any case as well.
    for (const char *property : {"ReadOnly", "required"}) {
        // Needed on each pass, because putting the old value back at the end of the previous pass
        // goes through SetChecked too and may leave a notice of its own.
        link.Changed.clear();
        view->SetCheckProperty(QString::fromLatin1(property));
        // Looked up again for each property: the view lists only fields that publish the check
        // property, so another property can mean other rows.
        const int company = IndexOf(Field("Company"));
        ASSERT_GE(company, 0) << property;
        const bool before = view->IsChecked(company);
        view->SetChecked(company, !before);
        const TPropInfo *prop = GetPropInfo(Field("Company"), QString::fromLatin1(property));
        // Reads the property back from the field itself, where any non-zero number means true, so
        // the tick is proved to have been written and not merely drawn.
        EXPECT_EQ(GetOrdProp(Field("Company"), prop) != 0, !before) << property;
        EXPECT_EQ(link.Changed, QList<TField *>{Field("Company")}) << property;
        view->SetChecked(company, before);
    }
    // The exception for Visible ignores case as well. City was unticked above, so CheckAll has a
    // real change to make here and must still make it silently.
    view->SetCheckProperty(QStringLiteral("VISIBLE"));
    link.Changed.clear();
    view->CheckAll(true);
    EXPECT_TRUE(Field("City")->Visible());
    EXPECT_TRUE(link.Changed.isEmpty());
    link.SetDataSource(nullptr);
}

TEST_F(FieldViewTest, AnotherPropertyStartingWithVRaisesTheNotice)
{
    // Added before SetNode so that the list is filled with the new field already in the node. The
    // field's class is chosen through its class info, and the cast below confirms that this class
    // was really made.
    TFieldExt *ext =
        node->AddNewField(TVettedField::StaticClassInfo(), QStringLiteral("Vet"), 10, true);
    ASSERT_NE(ext, nullptr);
    auto *vetted = dynamic_cast<TVettedField *>(ext->Field());
    ASSERT_NE(vetted, nullptr);
    TDataSource source;
    source.SetDataSet(node->DataSet());
    TNoticeLink link;
    link.SetDataSource(&source);
    view->SetCheckProperty(QStringLiteral("Vetted"));
    view->SetNode(node);
    ASSERT_EQ(view->Count(), 1) << "only the field that publishes the property";
    EXPECT_FALSE(view->IsChecked(0));
    view->SetChecked(0, true);
    EXPECT_TRUE(vetted->Vetted());
    EXPECT_EQ(link.Changed, QList<TField *>{vetted});
    link.SetDataSource(nullptr);
}

TEST_F(FieldViewTest, AnEditedCaptionBecomesTheLabel)
{
    // The view has to be editable for a changed caption to reach the field. Setting the text of
    // column 0 then takes the place of the user's typing.
    view->ReadOnly = false;
    view->SetNode(node);
    const int city = IndexOf(Field("City"));
    view->Item(city)->setText(0, QStringLiteral("Town"));
    EXPECT_EQ(Field("City")->DisplayLabel(), QStringLiteral("Town"));
    // A label another field has already is made unique by the node.
    const QString company = Field("Company")->DisplayLabel();
    view->Item(city)->setText(0, company);
    EXPECT_NE(Field("City")->DisplayLabel(), company);
    // The row must show the label the field ended up with, not the text typed. Typing Company's
    // label into City's row gives City some other, unique label, and the caption has to be
    // corrected to match.
    EXPECT_EQ(view->Item(city)->text(0), Field("City")->DisplayLabel());
}

TEST_F(FieldViewTest, MovingItemsSetsTheFieldOrder)
{
    view->ManualSort = true;
    view->SetNode(node);
    TField *first = view->FieldAt(0);
    view->SetItemIndex(0);
    // The field from row 0 lands in row 3 and the former rows 1 to 3 move up to 0 to 2. The loop
    // then checks every row, since the shifted fields need new indexes too, not just the moved
    // one.
    view->MoveSelectionTo(3);
    EXPECT_EQ(view->FieldAt(3), first);
    for (int i = 0; i < view->Count(); ++i) EXPECT_EQ(view->FieldAt(i)->Index(), i) << i;
}

TEST_F(FieldViewTest, AFieldThatMayNotBeRemovedStopsTheDeletion)
{
    view->FreeObjects = true;
    // With the question before deleting switched off, the refusal is the only prompt that can be
    // recorded, which the exact list of numbers below relies on.
    view->DelQuery = false;
    view->SetNode(node);
    const int count = view->Count();
    view->SetItemIndex(IndexOf(Field("Email")));
    TFieldExt *ext = view->SelectedFieldExt();
    ASSERT_NE(ext, nullptr);
    ASSERT_FALSE(ext->CanRemove());
    // The refusal is an error message and a silent abort.
    EXPECT_ANY_THROW(view->DeleteSelected());
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{50035});
    // The refusal comes before anything is taken away: neither the row nor the field is gone.
    EXPECT_EQ(view->Count(), count);
    EXPECT_NE(Field("Email"), nullptr);

    // The same selection is deleted again without being set anew, so the refused attempt must have
    // left it in place; only the right has changed.
    ext->Permission()->Remove()->Grant();
    view->DeleteSelected();
    EXPECT_EQ(view->Count(), count - 1);
    EXPECT_EQ(node->DataSet()->FindField(QStringLiteral("Email")), nullptr);
}

TEST_F(FieldViewTest, EditFormatsGoThroughTheInputDialog)
{
    TField *since = Field("Since");
    EXPECT_TRUE(TFieldView::HasEditFormat(since));
    EXPECT_TRUE(TFieldView::HasDisplayFormat(since));
    EXPECT_FALSE(TFieldView::HasDisplayFormat(Field("Company")));
    // Null is a valid question with the answer no, so callers may pass the selected field without
    // checking that there is one.
    EXPECT_FALSE(TFieldView::HasEditFormat(nullptr));
    QString caption, prompt;
    // Takes the place of the input dialog. The text is passed by reference and carries the answer
    // back; returning true means confirmed, false cancelled.
    InputStringHook() = [&](const QString &c, const QString &p, QString &text, QWidget *) {
        caption = c;
        prompt = p;
        text = QStringLiteral("99/99/9999");
        return true;
    };
    // No node was set on the view: editing a format works on the field passed in and does not need
    // it to be listed.
    ASSERT_TRUE(view->EditEditFormat(since, QStringLiteral("Edit mask")));
    EXPECT_EQ(since->EditMask(), QStringLiteral("99/99/9999"));
    EXPECT_EQ(caption, since->DisplayLabel());
    EXPECT_EQ(prompt, QStringLiteral("Edit mask"));
    InputStringHook() = [](const QString &, const QString &, QString &text, QWidget *) {
        text = QStringLiteral("dd.mm.yyyy");
        return true;
    };
    ASSERT_TRUE(view->EditDisplayFormat(since, QStringLiteral("Format")));
    EXPECT_EQ(TFieldView::GetDisplayFormat(since), QStringLiteral("dd.mm.yyyy"));
    InputStringHook() = [](const QString &, const QString &, QString &, QWidget *) {
        return false;
    };
    EXPECT_FALSE(view->EditEditFormat(since, QStringLiteral("Edit mask")));
    // The cancelled dialog leaves the mask from the first, confirmed edit, so the format is
    // written only after a confirmation.
    EXPECT_EQ(since->EditMask(), QStringLiteral("99/99/9999"));
}

TEST_F(FieldViewTest, TheLinkedTaskBoxFollowsTheSelectedField)
{
    TTaskBox box;
    box.SetBus(bus.get());
    box.SetNodeMode(true);
    view->SetLinkedTaskBox(&box);
    view->SetNode(node);
    view->SetItemIndex(IndexOf(Field("City")));
    // The box is given the field's extension, not the data set field itself.
    EXPECT_EQ(box.Node(), node->FindFieldExt(Field("City")));
    // The box is a local and is destroyed before the fixture's view, so the view has to let go of
    // it first.
    view->SetLinkedTaskBox(nullptr);
}

TEST_F(FieldViewTest, ThePopUpMenuHoldsTheFieldCommands)
{
    view->FreeObjects = true;
    view->DelQuery = false;
    view->SetNode(node);
    TFieldViewActions actions(view.get());
    actions.AddEditorActions();
    // The test owns the menu. Locals are destroyed in reverse order, so the menu goes before the
    // actions object, and both go before the view.
    std::unique_ptr<QMenu> menu(actions.CreatePopupMenu(view.get()));
    QStringList shape;
    // Separators become "-" so that the commands, their order and their grouping are compared in
    // one list.
    for (QAction *action : menu->actions())
        shape << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(shape,
              (QStringList{"Create Field", "Recreate as...", "Field Editor", "Add Unclaimed Fields",
                           "Make Fields Permanent", "-", "Delete", "-", "View", "System Names", "-",
                           "Propagate Props", "-", "Remove from All Tables"}));

    // Without a selection the field's own commands rest; System Names shows the names.
    view->clearSelection();
    // Qt keeps the current item apart from the selection, so both have to be cleared for no field
    // to count as chosen.
    view->setCurrentItem(nullptr);
    actions.UpdateActions();
    EXPECT_FALSE(actions.Find(QStringLiteral("Recreate as..."))->isEnabled());
    EXPECT_FALSE(actions.Find(QStringLiteral("Propagate Props"))->isEnabled());
    QAction *names = actions.Find(QStringLiteral("System Names"));
    EXPECT_FALSE(names->isChecked());
    names->trigger();
    EXPECT_TRUE(view->ShowNames());
    EXPECT_EQ(view->Item(0)->text(0), view->FieldAt(0)->FieldName());
    // Check marks and enabled states are brought up to date by UpdateActions, which is why it is
    // called after each change of view or rights and before the state is read.
    actions.UpdateActions();
    EXPECT_TRUE(names->isChecked());

    // Without the Design right nothing may be added.
    node->Data()->Permission()->Design()->Deny();
    actions.UpdateActions();
    EXPECT_FALSE(actions.Find(QStringLiteral("Create Field"))->isEnabled());
    EXPECT_FALSE(actions.Find(QStringLiteral("Field Editor"))->isEnabled());
    node->Data()->Permission()->Design()->Grant();
    actions.UpdateActions();
    EXPECT_TRUE(actions.Find(QStringLiteral("Create Field"))->isEnabled());
}

TEST_F(FieldViewTest, CreateAndRecreateGoThroughTheFieldFactoryAndSelectTheField)
{
    // The factory is shared and outlives this test, while the replacement captures locals by
    // reference; the old function is therefore kept and put back as the last step.
    const auto oldEdit = GetFieldFactory()->EditAdapter;
    QStringList captions;
    QString type = QStringLiteral("String");
    GetFieldFactory()->EditAdapter = [&](const QString &caption, TFieldAdapter &adapter, bool) {
        captions << caption;
        // The name is empty only when a field is being created. When recreating, the adapter
        // already carries the field's name, so "Memo2" is kept and only the type changes.
        if (adapter.FieldName().isEmpty()) adapter.SetFieldName(QStringLiteral("Memo2"));
        adapter.SetFieldType(type);
        adapter.SetSize(24);
        return true;
    };
    view->SetNode(node);
    const int before = view->Count();
    TFieldViewActions actions(view.get());
    actions.UpdateActions();
    ASSERT_TRUE(actions.Find(QStringLiteral("Create Field"))->isEnabled());
    actions.Find(QStringLiteral("Create Field"))->trigger();
    TField *made = Field("Memo2");
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(dynamic_cast<TStringField *>(made));
    EXPECT_EQ(view->Count(), before + 1) << "filled anew";
    EXPECT_EQ(view->SelectedField(), made);

    // Recreating is tested in design mode; the actions are then refreshed so that the command
    // follows the new state before it is triggered.
    bus->EnterDesign();
    actions.UpdateActions();
    ASSERT_TRUE(view->CanRecreate());
    // The replacement captured this variable by reference, so changing it here changes what the
    // second dialog answers.
    type = QStringLiteral("Digest");
    actions.Find(QStringLiteral("Recreate as..."))->trigger();
    EXPECT_EQ(captions, (QStringList{"Create Field", "Recreate as"}));
    // Fetched anew, as the old pointer may refer to a field that recreating has replaced. The
    // count below stays at before + 1, so the new field takes the old one's place.
    TField *remade = Field("Memo2");
    ASSERT_NE(remade, nullptr);
    EXPECT_TRUE(dynamic_cast<TDigestField *>(remade));
    EXPECT_EQ(view->SelectedField(), remade);
    EXPECT_EQ(view->Count(), before + 1);
    GetFieldFactory()->EditAdapter = oldEdit;
}

TEST_F(FieldViewTest, PropagateAndRemoveReachTheNodesSharingTheTable)
{
    auto *twin = dynamic_cast<TDataNode *>(node->DuplicateAs(QStringLiteral("Twin"), false));
    ASSERT_NE(twin, nullptr);
    // The twin is opened so that its data set has fields of its own to look at.
    twin->Open();
    TField *twinCity = twin->DataSet()->FindField(QStringLiteral("City"));
    ASSERT_NE(twinCity, nullptr);
    view->FreeObjects = true;
    view->DelQuery = false;
    view->SetNode(node);
    view->SetItemIndex(IndexOf(Field("City")));
    TFieldExt *ext = view->SelectedFieldExt();
    ASSERT_NE(ext, nullptr);
    ext->Field()->SetDisplayWidth(33);
    ext->Field()->SetDisplayLabel(QStringLiteral("Town"));
    // At least one, for the twin; the check leaves room for further nodes on the same table.
    EXPECT_GE(view->PropagateProps(), 1);
    EXPECT_EQ(twinCity->DisplayWidth(), 33);
    EXPECT_EQ(twinCity->DisplayLabel(), QStringLiteral("Town"));

    // The right is granted on this node's field alone, after the twin was made, and the removal
    // still reaches the twin's field.
    ext->Permission()->Remove()->Grant();
    view->RemoveFromAllTables();
    EXPECT_EQ(node->DataSet()->FindField(QStringLiteral("City")), nullptr);
    EXPECT_EQ(twin->DataSet()->FindField(QStringLiteral("City")), nullptr);
    EXPECT_EQ(IndexOf(nullptr), -1);

    // A field this node may not lose stops before the twin loses its own.
    view->SetItemIndex(IndexOf(Field("Email")));
    ASSERT_FALSE(view->SelectedFieldExt()->CanRemove());
    EXPECT_ANY_THROW(view->RemoveFromAllTables());
    EXPECT_NE(twin->DataSet()->FindField(QStringLiteral("Email")), nullptr);
    EXPECT_NE(Field("Email"), nullptr);
}

TEST_F(FieldViewTest, AddUnclaimedFieldsOffersTheColumnsWithoutAFieldAndAddsTheChosen)
{
    // Two columns of the table lose their fields.
    for (const char *name : {"City", "Phone"}) {
        TFieldExt *ext = node->FindFieldExt(Field(name));
        ASSERT_NE(ext, nullptr) << name;
        // Done before SetNode, so the view's first count already leaves these two fields out and
        // before + 1 later means exactly one was added.
        node->RemoveFieldExt(ext, true, true);
    }
    ASSERT_EQ(node->DataSet()->FindField(QStringLiteral("City")), nullptr);
    view->SetNode(node);
    const int before = view->Count();
    TFieldViewActions actions(view.get());
    actions.UpdateActions();
    QAction *add = actions.Find(QStringLiteral("Add Unclaimed Fields"));
    ASSERT_NE(add, nullptr);
    ASSERT_TRUE(add->isEnabled());

    // Cancel adds nothing.
    QStringList offered;
    QString caption;
    // Has to be armed before the command is triggered, because trigger does not return until the
    // dialog has closed.
    WhenDualListShown([&](TDualListDlg *dialog) {
        caption = dialog->windowTitle();
        offered = Captions(dialog->SecondList());
        EXPECT_TRUE(dialog->FirstList()->IsEmpty());
        SelectCaption(dialog->SecondList(), QStringLiteral("Phone"));
        // Phone is moved to the chosen side before cancelling, so the test proves that a choice
        // already made is thrown away, not just that an empty one adds nothing.
        dialog->AddButton()->click();
        dialog->CancelButton()->click();
    });
    add->trigger();
    EXPECT_EQ(caption, node->DisplayLabel() + QStringLiteral(" - Add Unclaimed Fields"));
    // Only which columns are offered matters here, so their order is levelled out.
    offered.sort();
    EXPECT_EQ(offered, (QStringList{"City", "Phone"}));
    EXPECT_EQ(node->DataSet()->FindField(QStringLiteral("Phone")), nullptr);
    EXPECT_EQ(view->Count(), before);

    // The chosen column becomes a field with its extension, and the view lists it.
    WhenDualListShown([&](TDualListDlg *dialog) {
        offered = Captions(dialog->SecondList());
        SelectCaption(dialog->SecondList(), QStringLiteral("City"));
        dialog->AddButton()->click();
        dialog->DoItButton()->click();
    });
    add->trigger();
    EXPECT_EQ(offered.size(), 2) << "the cancelled choice is offered again";
    TField *city = node->DataSet()->FindField(QStringLiteral("City"));
    ASSERT_NE(city, nullptr);
    EXPECT_NE(node->FindFieldExt(city), nullptr);
    EXPECT_EQ(node->DataSet()->FindField(QStringLiteral("Phone")), nullptr);
    EXPECT_EQ(view->Count(), before + 1);
    EXPECT_GE(IndexOf(city), 0);
    ASSERT_TRUE(node->IsOpen());
    // Moves to a record before reading: a field merely created would pass the checks above, but a
    // non-empty value shows it is bound to its column.
    node->DataSet()->First();
    EXPECT_FALSE(city->AsString().isEmpty()) << "the field reads its column";

    // Without the Design right the command rests.
    node->Data()->Permission()->Design()->Deny();
    actions.UpdateActions();
    EXPECT_FALSE(add->isEnabled());
    node->Data()->Permission()->Design()->Grant();
}

TEST_F(FieldViewTest, ViewEditsTheListsOwnSettings)
{
    view->SetNode(node);
    TFieldViewActions actions(view.get());
    actions.UpdateActions();
    QAction *settings = actions.Find(QStringLiteral("View"));
    ASSERT_NE(settings, nullptr);
    EXPECT_TRUE(settings->isEnabled());
    // The dialog's check boxes are clicked, which flips them, so the outcome depends on these
    // starting values: headers shown and ManualSort off become headers hidden and ManualSort on.
    ASSERT_FALSE(view->ManualSort);
    ASSERT_FALSE(view->isHeaderHidden());
    QStringList rows;
    auto answer = [&rows](bool confirm) {
        auto *timer = new QTimer;
        timer->setInterval(5);
        // The capture of rows refers to the test's own list, not to something local to answer, so
        // it still holds when the timer fires after answer has returned.
        QObject::connect(timer, &QTimer::timeout, [timer, &rows, confirm] {
            auto *dialog = dynamic_cast<TPropDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible()) return;
            timer->stop();
            timer->deleteLater();
            // Filled anew for each dialog, so the names belong to the latest one.
            rows.clear();
            for (const auto &row : dialog->PropForm()->Rows())
                if (row->Proxy()) rows << row->Proxy()->GetName();
            dialog->findChild<QCheckBox *>(QStringLiteral("ShowColumnHeaders"))->click();
            dialog->findChild<QCheckBox *>(QStringLiteral("ManualSort"))->click();
            if (confirm)
                dialog->Commit()->trigger();
            else
                dialog->findChild<QToolButton *>(QStringLiteral("btCancel"))->click();
        });
        timer->start();
    };
    answer(false);
    settings->trigger();
    // An exact list: a property added to or dropped from this dialog, or a change of order, has to
    // be matched here.
    EXPECT_EQ(rows, QStringList({"Color", "ShowColumnHeaders", "ManualSort", "DelQuery"}));
    EXPECT_FALSE(view->ManualSort) << "cancelled";
    EXPECT_FALSE(view->isHeaderHidden());

    answer(true);
    settings->trigger();
    EXPECT_TRUE(view->ManualSort);
    EXPECT_TRUE(view->isHeaderHidden());
    // Reordering now sets the field order.
    TField *first = view->FieldAt(0);
    view->SetItemIndex(0);
    view->MoveSelectionTo(2);
    EXPECT_EQ(first->Index(), 2);
}

TEST_F(FieldViewTest, Screenshot)
{
    view->SetCheckProperty(QStringLiteral("Visible"));
    view->SetNode(node);
    // One box is unticked so that the picture shows both states.
    view->SetChecked(IndexOf(Field("Email")), false);
    view->SetItemIndex(0);
    view->show();
    // Lets the pending show, layout and paint events run before the view is grabbed.
    QApplication::processEvents();
    EXPECT_TRUE(SaveScreenshot(view->grab().toImage(), QStringLiteral("field_view.png")));
}
