// The collection editor: numbered captions that follow moves and deletions, the collection
// re-ordered with its list, the tuner's changes shown at once, and a wizard page that must not
// finish empty.
#include "lumivane/controls/collector.h"
#include "lumivane/controls/str_view.h"
#include "lumivane/foundation/testing/prompter_double.h"
#include "lumivane/model/settings/work_style.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The designer's tuner as the collector sees it.
class TTunerDouble : public QWidget, public IObjectTuner {
public:
    explicit TTunerDouble(QWidget *parent) : QWidget(parent) {}
    // The double is active at all times, so the collector has no reason to pass it over.
    bool IsActive() const override { return true; }
    QObject *SourceControl() const override { return m_source; }
    void SetSourceControl(QObject *control) override { m_source = control; }
    TObject *Object() const override { return m_object; }
    void SetObject(TObject *object) override { m_object = object; }
    void SetMultiObjects(const QList<TObject *> &) override {}
    void RemoveListedObject(TObject *) override {}
    void RenameListedObject(TObject *, const QString &) override {}
    void RefreshObjectList() override {}

private:
    // Both pointers are only remembered for the getters; the double owns neither.
    QObject *m_source = nullptr;
    TObject *m_object = nullptr;
};

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The prompter double goes in before the collector exists, so a question asked by the
        // collector is answered by the double and does not wait for a user.
        prompts = TPrompterDouble::Install();
        for (const char *name : {"Alpha", "Beta", "Gamma"})
            static_cast<TCalendarItem *>(list.Add())->SetName(QString::fromLatin1(name));
        collector = std::make_unique<TCollector>(nullptr);
        collector->SetCollection(&list);
    }
    void TearDown() override
    {
        // The collector refers to both the list and the prompter, so it goes first.
        collector.reset();
        TPrompterDouble::Uninstall();
    }
    QStringList Captions() const
    {
        // Captions reads the view and Names the collection. Comparing both after a change shows
        // that the two orders stay in step.
        QStringList out;
        for (int i = 0; i < collector->ObjList()->Count(); ++i)
            out << collector->ObjList()->Item(i)->text(0);
        return out;
    }
    QStringList Names() const
    {
        QStringList out;
        for (int i = 0; i < list.Count(); ++i) out << list.Item(i)->Name();
        return out;
    }
    void SelectRow(int index)
    {
        TStrView *view = collector->ObjList();
        // The old selection is cleared first, so the row is both current and the only one
        // selected.
        view->clearSelection();
        view->setCurrentItem(view->Item(index));
        view->Item(index)->setSelected(true);
    }

    TPrompterDouble *prompts = nullptr;
    TCalendarList list;
    std::unique_ptr<TCollector> collector;
};

} // namespace

TEST_F(CollectorTest, CaptionsAreNumberedAndRenumberedAfterMoveAndDelete)
{
    EXPECT_EQ(Captions(), QStringList({"01 - Alpha", "02 - Beta", "03 - Gamma"}));
    EXPECT_EQ(collector->CountPanel()->text(), QStringLiteral("3 "));
    SelectRow(2);
    EXPECT_EQ(collector->CaptionPanel()->text(), QStringLiteral(" 03 - Gamma"));
    collector->MoveUp();
    EXPECT_EQ(Captions(), QStringList({"01 - Alpha", "02 - Gamma", "03 - Beta"}));
    EXPECT_EQ(Names(), QStringList({"Alpha", "Gamma", "Beta"}));
    // The selection follows the moved row, so a second call moves Gamma again, from row 1 to row
    // 0, and the numbers are written anew by position.
    collector->MoveUp();
    EXPECT_EQ(Captions(), QStringList({"01 - Gamma", "02 - Alpha", "03 - Beta"}));
    EXPECT_EQ(Names(), QStringList({"Gamma", "Alpha", "Beta"}));

    // The deletion is asked and frees the collection item.
    prompts->Answers.push_back({kPromptYes});
    // Row 1 holds Alpha by now. After it is gone Beta moves up and its number drops from 03 to 02.
    SelectRow(1);
    collector->DeleteSelected();
    EXPECT_EQ(prompts->Records.size(), 1u);
    EXPECT_EQ(Captions(), QStringList({"01 - Gamma", "02 - Beta"}));
    EXPECT_EQ(Names(), QStringList({"Gamma", "Beta"}));
    EXPECT_EQ(collector->CountPanel()->text(), QStringLiteral("2 "));

    // A new item goes to the end, selected.
    collector->AddItem();
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(collector->ObjList()->ItemIndex(), 2);
    EXPECT_TRUE(Captions().value(2).startsWith(QStringLiteral("03 - ")));
}

TEST_F(CollectorTest, AWizardPageThatMayNotBeEmptyCannotFinishEmpty)
{
    int can = 0, cannot = 0;
    collector->OnCanFinish = [&](TDlgForm *) { ++can; };
    collector->OnCannotFinish = [&](TDlgForm *) { ++cannot; };
    collector->AllowEmpty = false;
    EXPECT_TRUE(collector->CanFinish());
    // Row 0 is selected anew before each deletion, as the remaining rows move up. Three rounds
    // empty the list of three.
    for (int i = 0; i < 3; ++i) SelectRow(0), collector->DeleteSelected();
    EXPECT_TRUE(collector->ObjList()->IsEmpty());
    EXPECT_FALSE(collector->CanFinish());
    EXPECT_GT(cannot, 0);
    // The counter is cleared so that the check below counts only calls caused by adding the item.
    can = 0;
    collector->AddItem();
    EXPECT_TRUE(collector->CanFinish());
    EXPECT_GT(can, 0);
    collector->AllowEmpty = true;
    // With empty lists allowed, even a page without a collection can finish.
    collector->SetCollection(nullptr);
    EXPECT_TRUE(collector->CanFinish());
}

TEST_F(CollectorTest, TheTunerShowsTheListAndItsChangesRenameTheItem)
{
    TTunerDouble *made = nullptr;
    // The factory hands the new tuner back twice, as a widget through the reference and as an
    // interface by return value, because the two base classes are unrelated.
    TCollector::EmbeddedTunerFactory = [&](QWidget *parent, TComponent *, QWidget *&widget) {
        made = new TTunerDouble(parent);
        widget = made;
        return static_cast<IObjectTuner *>(made);
    };
    std::unique_ptr<TCollector> form(CreateCollector(nullptr, nullptr, &list, "Calendars"));
    // The factory is static and its lambda refers to a local variable, so it is cleared as soon as
    // the form is made.
    TCollector::EmbeddedTunerFactory = nullptr;
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(form->Tuner(), made);
    EXPECT_EQ(form->ObjList()->Tuner(), made);
    form->show();
    EXPECT_EQ(made->SourceControl(), form->ObjList());
    EXPECT_FALSE(form->DoItAction()->isVisible() && !form->DoItAction()->isEnabled());
    form->ObjList()->setCurrentItem(form->ObjList()->Item(1));
    // The name is changed behind the view's back, as a tuner would do it. The caption follows when
    // TunerValueChanged is called.
    list.Item(1)->SetName(QStringLiteral("Bravo"));
    form->TunerValueChanged();
    EXPECT_EQ(form->ObjList()->Item(1)->text(0), QStringLiteral("02 - Bravo"));
    form->close();
}

TEST_F(CollectorTest, ExecuteEndsWithOkFromDoIt)
{
    // ExecuteCollector blocks until its dialog closes, so the action is queued beforehand and runs
    // inside the dialog's own event loop. The cast leaves any other modal window alone.
    QTimer::singleShot(0, [] {
        auto *form = dynamic_cast<TCollector *>(QApplication::activeModalWidget());
        if (form) form->DoItAction()->trigger();
    });
    EXPECT_TRUE(ExecuteCollector(nullptr, &list, QStringLiteral("Calendars"), true));
    QTimer::singleShot(0, [] {
        if (auto *form = dynamic_cast<TCollector *>(QApplication::activeModalWidget()))
            form->close();
    });
    // Closing the window without the action counts as a cancel, so the answer is false.
    EXPECT_FALSE(ExecuteCollector(nullptr, &list, QStringLiteral("Calendars"), true));
}
