// Windowed controls and forms reached from scripts: components that are widgets.

#include "script_test_util.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation_gui/floating_forms.h"
#include "lumivane/script/component_objects.h"
#include "lumivane/script/script_environment.h"
#include "platform/classes/component.h"
#include "platform/rtl/scope_guard.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

namespace {

// A widget that is also a component, as the program's forms and controls are.
class TWidgetComponent : public QWidget, public TComponent {
public:
    // The owner and the Qt parent are separate links: scripts find form.Edit1 through the
    // component owner and its name, while showing and focus follow the widget parent. The tests
    // pass the form as both.
    TWidgetComponent(TComponent *owner, QWidget *parent, const QString &name)
        : QWidget(parent), TComponent(owner)
    {
        SetName(name);
        // A plain QWidget accepts no focus by default, which would make canfocus False for the
        // wrong reason.
        setFocusPolicy(Qt::StrongFocus);
    }
};

struct Case {
    const char *script;
    const char *outcome;
};

// The cases share one context and its objects, so what one script changes is what the next one
// starts from.
void RunCases(TGlue &glue, std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(RunText(QString::fromUtf8(c.script), &glue), QString::fromUtf8(c.outcome))
            << c.script;
}

} // namespace

TEST(ScriptControls, ShowHideAndFocus)
{
    TWidgetComponent form(nullptr, nullptr, QStringLiteral("Form1"));
    form.resize(200, 100);
    auto *edit = new TWidgetComponent(&form, &form, QStringLiteral("Edit1"));
    auto *label = new TWidgetComponent(&form, &form, QStringLiteral("Label1"));
    // Gives the label a reason of its own to refuse focus even when it is shown in the active
    // window.
    label->setFocusPolicy(Qt::NoFocus);
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("form"), ScriptObjectOf(&form));
    RunCases(glue, {
                       {"form.Edit1.canfocus", "False"}, // the form is not shown yet
                       {"form.Edit1.setfocus", "False"},
                       {"form.show", "True"},
                   });
    QApplication::setActiveWindow(&form); // what the window system does for a shown window
    // The list is one story in order: focus needs a visible form, hiding Edit1 takes its focus
    // ability away, and showing it again sets up the state that is checked after form.hide.
    RunCases(glue, {
                       {"form.Edit1.canfocus", "True"},
                       {"form.Label1.canfocus", "False"},
                       {"form.Edit1.setfocus", "True"},
                       {"form.Edit1.focused", "True"},
                       {"screen.activeform.name + '/' + screen.activecontrol.name", "Form1/Edit1"},
                       {"form.Label1.focused", "False"},
                       {"form.Edit1.handle > 0", "True"},
                       {"form.Edit1.name + '/' + form.Edit1.owner.name", "Edit1/Form1"},
                       {"form.Edit1.tag := 4; form.Edit1.tag", "4"},
                       {"form.Edit1.hide", "True"},
                       {"form.Edit1.canfocus", "False"},
                       {"form.Edit1.show", "True"},
                       {"form.Edit1.close", "0"}, // not a form: the context answers
                       {"form.Edit1.nosuchmember", "0"},
                       {"form.hide", "True"},
                   });
    // isVisible would be False for the edit, because its form is hidden. isVisibleTo asks whether
    // it would appear with the form, which shows that edit.show took effect by itself.
    EXPECT_TRUE(edit->isVisibleTo(&form));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(edit->Tag(), 4);
}

TEST(ScriptControls, CloseEndsTheRunSilently)
{
    // Needed to prove a negative: if showmessage('after') ran, it would appear in Shown().
    MessageRecorder recorder;
    TWidgetComponent form(nullptr, nullptr, QStringLiteral("Form1"));
    auto *edit = new TWidgetComponent(&form, &form, QStringLiteral("Edit1"));
    (void)edit;
    form.show();
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("form"), ScriptObjectOf(&form));
    // Statements after the close do not run, and no error is recorded.
    EXPECT_EQ(RunText(QStringLiteral("x := 1; form.close; showmessage('after')"), &glue),
              QStringLiteral("abort"));
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(recorder.Shown().isEmpty());
    EXPECT_TRUE(glue.Errors().isEmpty());
}

TEST(ScriptControls, ReleaseFreesTheFormLater)
{
    // Allocated without a smart pointer because form.release hands the deletion to Qt; a second
    // owner would free it twice.
    auto *form = new TWidgetComponent(nullptr, nullptr, QStringLiteral("Form2"));
    // A QPointer turns null when its widget is destroyed, so it can be asked after the form has
    // gone.
    QPointer<QWidget> watch(form);
    form->show();
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("form"), ScriptObjectOf(form));
    // Counted after ScriptObjectOf has made the form's script object, so losing that object gives
    // before - 1.
    const int before = PlatformScriptObjectCount();
    EXPECT_EQ(RunText(QStringLiteral("f := form; form.release; showmessage('after')"), &glue),
              QStringLiteral("abort"));
    ASSERT_FALSE(watch.isNull()) << "freed later, not during the member call";
    // No event loop runs in this test, so the deferred deletion is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(watch.isNull());
    EXPECT_EQ(PlatformScriptObjectCount(), before - 1);
    // The name is still bound in the context, but its object is gone, and the script reads 0
    // instead of reaching freed memory.
    EXPECT_EQ(RunText(QStringLiteral("form"), &glue), QStringLiteral("0"));
}

TEST(ScriptControls, ClosingTheMainFormEndsTheProgram)
{
    TWidgetComponent form(nullptr, nullptr, QStringLiteral("Main"));
    form.show();
    // Being the main form is what changes the meaning of close here: the script sets the shutdown
    // flag and leaves the window alone.
    GetZQFormList().SetMainForm(&form);
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("form"), ScriptObjectOf(&form));
    EXPECT_EQ(RunText(QStringLiteral("form.close"), &glue), QStringLiteral("abort"));
    EXPECT_TRUE(IsShuttingDown());
    EXPECT_TRUE(form.isVisible()) << "the program ends; the form is not closed on its own";
    // Both are program-wide. The main form must be unset before the local form is destroyed, and a
    // closing flag left on would carry over into later tests.
    GetZQFormList().SetMainForm(nullptr);
    SetClosingFlag(false);
}

TEST(ScriptControls, WithoutTheWindowedSideWidgetsArePlainComponents)
{
    // Takes the windowed side out of the shared environment and puts the former value back when
    // the test ends, including after a failed check.
    const TRestore<std::shared_ptr<TScriptGui>> noGui(ScriptEnvironment().Gui, nullptr);
    TWidgetComponent form(nullptr, nullptr, QStringLiteral("Form3"));
    form.show();
    QApplication::setActiveWindow(&form);
    TGlue glue;
    glue.AddNamedObject(QStringLiteral("form"), ScriptObjectOf(&form));
    // name still works because it belongs to the component side, while members that need a window
    // fall through to the answer 0.
    RunCases(glue, {
                       {"form.name", "Form3"},
                       {"form.hide", "0"}, // no control members: the context answers
                       {"screen.activeform", "0"},
                       {"application.handle", "0"},
                   });
    // Confirms that form.hide had no effect, beyond merely answering 0.
    EXPECT_TRUE(form.isVisible());
}
