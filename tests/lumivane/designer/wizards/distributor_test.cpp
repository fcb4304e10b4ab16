// The wizards of the mail tasks, run through the program's task factory on the build's demo bus:
// the pages in order with their titles and rows, what OK keeps, adds and runs, a cancelled new
// task, the sender certificate of a work flow and the mail settings asked first.
#include "lumivane/designer/distributor.h"

#include "lumivane/designer/object_factories.h"
#include "lumivane/designer/prop_dialog.h"
#include "lumivane/designer/prop_form.h"
#include "lumivane/designer/prop_inputs.h"
#include "lumivane/designer/prop_proxies.h"
#include "lumivane/designer/wizard_dialog.h"
#include "lumivane/foundation/cipher.h"
#include "lumivane/integration/mail_sender.h"
#include "lumivane/model/settings/link_collections.h"
#include "lumivane/model/settings/node_style.h"
#include "lumivane/model/settings/work_style.h"
#include "lumivane/tasks/mail_tasks.h"
#include "tests/lumivane/model/demo_fixture.h"
#include "tests/screenshots.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>

namespace {

/// Mail tasks that note their runs (and whether each ran transient) instead of mailing.
class TNotingFlow : public TWorkFlow {
    LV_CLASS(TNotingFlow)
public:
    explicit TNotingFlow(TComponent *owner) : TWorkFlow(owner) {}
    // Static, because a task that is not kept may be gone by the time the test looks. Each run
    // adds one entry, true for a transient task. The list outlives a test, so SetUp clears it.
    static inline QList<bool> Runs;

protected:
    // The inherited Perform is not called, so a run leaves only its note and mails nothing.
    void Perform() override { Runs << Transient(); }
};

// The same for table mails, with a list of its own, so that a run of the wrong kind of task would
// show up.
class TNotingTableMail : public TTableMail {
    LV_CLASS(TNotingTableMail)
public:
    explicit TNotingTableMail(TComponent *owner) : TTableMail(owner) {}
    static inline QList<bool> Runs;

protected:
    void Perform() override { Runs << Transient(); }
};

} // namespace

// The empty body publishes nothing beyond the parent class.
LV_PUBLISHED(TNotingFlow, TWorkFlow) {}
LV_PUBLISHED(TNotingTableMail, TTableMail) {}

namespace {

constexpr int kModalOk = 1;
// The texts of key and password are unusual on purpose for the tests: one test searches the
// recorded messages for them, and a common word could turn up there by chance.
const QString kOpenKey = QStringLiteral("open sesame");
const QString kPassword = QStringLiteral("Pa55-word");

/// What the factory gets to run a wizard of the class for the target.
TFactoryData FactoryData(TClass taskClass, TDatabus *bus, TProtoNode *target = nullptr,
                         bool offerRun = false)
{
    // The task is left unset, since the wizard fills it in. RunWizard also changes OfferRun, so
    // callers keep the data in a variable and read both afterwards.
    TFactoryData data;
    data.TaskClass = taskClass;
    data.Bus = bus;
    data.Target = target;
    data.OfferRun = offerRun;
    return data;
}

/// Runs `answer` on the next modal window.
void WhenModal(std::function<void(QWidget *)> answer)
{
    // Running a wizard blocks the test in a modal loop, so the answer has to be arranged before
    // the wizard starts. The timer fires inside that loop. One call serves one window: a timer
    // whose window does not appear keeps waiting and would answer a later one.
    auto *timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        QWidget *dialog = QApplication::activeModalWidget();
        // The window may not exist or may not be shown yet; the timer simply tries again after 5
        // ms.
        if (!dialog || !dialog->isVisible()) return;
        // Stopped before the answer runs, because an answer may process events itself and the
        // timer would then call it a second time. The timer is deleted later, as this code is
        // still running from its signal.
        timer->stop();
        timer->deleteLater();
        // The answer normally closes the wizard. The guarded pointer turns null if the window is
        // deleted, so the check after the answer does not touch a dead object.
        QPointer<QWidget> open(dialog);
        answer(dialog);
        // A failed check leaves the wizard open: it is cancelled so the test goes on.
        if (open && open->isVisible())
            if (auto *wizard = dynamic_cast<TWizardDlg *>(open.data())) wizard->SetModalResult(2);
    });
    timer->start();
}

TPropDialog *PageDialog(TWizardDlg *wizard, int index)
{
    // Gives null when the form on that page is of another kind, which the callers have to expect.
    return dynamic_cast<TPropDialog *>(wizard->PageForm(index));
}

QStringList RowNames(TPropDialog *page)
{
    QStringList names;
    // A missing page gives an empty list, so the comparison in the test fails with a readable
    // difference instead of a crash.
    if (page)
        for (const auto &row : page->PropForm()->Rows()) names << row->Proxy()->GetName();
    return names;
}

TPropDef *RowOf(TPropDialog *page, const char *name)
{
    // The row remains owned by the form. A name that is not there gives null; unlike RowNames,
    // this needs a page that exists.
    for (const auto &row : page->PropForm()->Rows())
        if (row->Proxy()->GetName() == QLatin1String(name)) return row.get();
    return nullptr;
}

/// The mail page gets an address, as the user would type it.
void GiveAddress(TPropDialog *page)
{
    // The text is put into the edited object, not typed into the control. LoadAll then brings it
    // into the rows, and CheckValid judges the page with the new text, so the order of the two
    // calls matters.
    auto *agent = dynamic_cast<TMailAgent *>(page->PropForm()->Instance);
    ASSERT_TRUE(agent);
    agent->ToAddress()->SetText(QStringLiteral("next@example.org"));
    page->PropForm()->LoadAll();
    page->PropForm()->CheckValid();
}

/// The certificate page gets its three texts.
void GiveKeys(TPropDialog *page, const QString &key, const QString &password,
              const QString &confirmation)
{
    // Value1 is the open key, Value2 the password and Value3 its confirmation. All three are
    // overwritten at each call, so nothing remains from an earlier one.
    auto *keys = dynamic_cast<T3StrAdapter *>(page->PropForm()->Instance);
    ASSERT_TRUE(keys);
    keys->Value1 = key;
    keys->Value2 = password;
    keys->Value3 = confirmation;
    page->PropForm()->LoadAll();
    page->PropForm()->CheckValid();
}

void ChooseRun(TWizardDlg *wizard, TTAAction action)
{
    // The run choice lives in an adapter among the wizard's components. When no run is offered
    // there is no such adapter and the call changes nothing, which the cases without an offer rely
    // on.
    for (int i = 0; i < wizard->ComponentCount(); ++i)
        if (auto *adapter = dynamic_cast<TTaskAdapter *>(wizard->Components(i)))
            adapter->SetAction(action);
}

class DistributorTest : public BuiltDemoFixture {
protected:
    void SetUp() override
    {
        // The flag is global, so its old value is kept here and put back at the end of TearDown.
        wasInteractive = IsInteractive;
        IsInteractive = true;
        BuiltDemoFixture::SetUp();
        RegisterClasses({TNotingFlow::StaticClassInfo(), TNotingTableMail::StaticClassInfo()});
        TNotingFlow::Runs.clear();
        TNotingTableMail::Runs.clear();
        // The settings are copied from the fixture at each call, so a test can change them at a
        // later point and the next wizard sees the change.
        MailSettingsSource() = [this](TMailSettings &settings) {
            settings = mail;
            return true;
        };
        mail.Host = QStringLiteral("127.0.0.1");
        mail.Address = QStringLiteral("me@example.org");
        // Adds the page titles in the form number=text. The tests compare titles with these texts,
        // so the catalogue must hold them before a wizard opens.
        for (const char *line :
             {"50102=Work Flow Settings", "50104=Mail Message", "50105=Sender Certificate",
              "50117=Choose", "50118=Task Properties"})
            prompts->Catalogue().Add(QString::fromLatin1(line));
        customers = OpenNode("Customers");
        ASSERT_TRUE(customers);
    }
    void TearDown() override
    {
        // The function holds a pointer to this fixture and must be gone before the fixture is. The
        // task factory, where tests register their own classes, is released before the demo bus is
        // taken down.
        MailSettingsSource() = nullptr;
        FreeTaskFactory();
        BuiltDemoFixture::TearDown();
        IsInteractive = wasInteractive;
    }
    int TasksOf(TClass cls) const
    {
        int count = 0;
        // Compares the exact class, so a task of a derived class is not counted.
        for (int i = 0; i < bus->ComponentCount(); ++i)
            if (bus->Components(i)->ClassType() == cls) ++count;
        return count;
    }
    TTaskCollection *ToolMenu() const { return customers->Style()->ToolMenu(); }
    /// Every recorded message's text, arguments and detail in one text.
    QString MessageTexts() const
    {
        QString text;
        for (const auto &record : prompts->Records)
            text += record.Text + record.Detail + record.Arguments.join(QString());
        return text;
    }

    bool wasInteractive = false;
    TMailSettings mail;
    TDataNode *customers = nullptr;
};

TEST_F(DistributorTest, TheWorkFlowWizardShowsItsFivePagesInOrder)
{
    // The wizard no longer exists when RunWizard returns. Whatever the test wants to check is
    // therefore copied out while the window is open, and checked afterwards.
    struct Seen {
        QString caption;
        QStringList titles;
        QList<QStringList> rows;
        QString subject, returnAddress;
        QList<bool> required, masked;
        bool addressRequired = false;
    } seen;
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        seen.caption = wizard->windowTitle();
        // Four pages belong to every work flow; the fifth, the run choice, is there because a run
        // is offered. An ASSERT inside the answer leaves only the answer, after which the wizard
        // is cancelled.
        ASSERT_EQ(wizard->PageCount(), 5);
        for (int i = 0; i < wizard->PageCount(); ++i) seen.rows << RowNames(PageDialog(wizard, i));
        TPropDialog *mailPage = PageDialog(wizard, 0);
        TPropDef *address = RowOf(mailPage, "ToAddress");
        seen.addressRequired = address && address->Required;
        auto *flow = dynamic_cast<TWorkFlow *>(mailPage->PropForm()->Instance);
        ASSERT_TRUE(flow);
        // Read before the test enters anything, so these are the values the wizard fills in by
        // itself: the node's label and the address from the mail settings.
        seen.subject = flow->Subject();
        seen.returnAddress = flow->ReturnAddress();
        GiveAddress(mailPage);
        TPropDialog *keys = PageDialog(wizard, 2);
        for (const char *name : {"Value1", "Value2", "Value3"}) {
            TPropDef *row = RowOf(keys, name);
            ASSERT_TRUE(row);
            seen.required << row->Required;
            auto *edit = qobject_cast<QLineEdit *>(row->Control());
            // A control that is not a line edit counts as unmasked, so a change of control cannot
            // slip through as hidden input.
            seen.masked << (edit && edit->echoMode() == QLineEdit::Password);
        }
        // Kept and not run: nothing is mailed from a test.
        ChooseRun(wizard, tskSave);
        // Walks through the pages with four clicks on Next for five pages. The certificate texts
        // are given when page 2 is reached, since Next stays disabled there without them.
        for (int i = 0; i < wizard->PageCount(); ++i) {
            seen.titles << wizard->TipBar()->text();
            if (i == 2) GiveKeys(keys, kOpenKey, kPassword, kPassword);
            if (i + 1 < wizard->PageCount()) wizard->NextButton()->click();
        }
        wizard->DoItButton()->click();
    });
    TFactoryData data = FactoryData(TWorkFlow::StaticClassInfo(), bus.get(), customers, true);
    ASSERT_TRUE(GetTaskFactory()->RunWizard(data));

    EXPECT_EQ(seen.caption, TaskWizardCaption(TWorkFlow::StaticClassInfo(), true));
    const QStringList titles{WizardMessageText(50104), WizardMessageText(50102),
                             WizardMessageText(50105), WizardMessageText(50117),
                             WizardMessageText(50118)};
    EXPECT_EQ(seen.titles, titles);
    // The literal titles are checked as well, because a catalogue without these entries could make
    // both sides of the comparison above equal and still wrong.
    EXPECT_EQ(titles.at(0), QStringLiteral("Mail Message"));
    EXPECT_EQ(titles.at(1), QStringLiteral("Work Flow Settings"));
    EXPECT_EQ(titles.at(2), QStringLiteral("Sender Certificate"));
    ASSERT_EQ(seen.rows.size(), 5);
    EXPECT_EQ(seen.rows.at(0), (QStringList{"Style", "ToAddress", "Subject", "Body"}))
        << "a work flow has no file type";
    EXPECT_EQ(seen.rows.at(1), (QStringList{"Acknowledges", "ReturnAddress"}));
    EXPECT_EQ(seen.rows.at(2), (QStringList{"Value1", "Value2", "Value3"}));
    EXPECT_EQ(seen.rows.at(3), QStringList{"Action"});
    // Compares only the first three rows; the page may have more without failing the test.
    EXPECT_EQ(seen.rows.at(4).mid(0, 3), (QStringList{"Title", "ActiveTitle", "Hint"}));
    EXPECT_TRUE(seen.addressRequired);
    EXPECT_EQ(seen.required, (QList<bool>{true, true, true}));
    EXPECT_EQ(seen.masked, (QList<bool>{true, true, true})) << "no key is shown in clear";
    EXPECT_EQ(seen.subject, customers->DisplayLabel());
    EXPECT_EQ(seen.returnAddress, mail.Address);

    auto *flow = dynamic_cast<TWorkFlow *>(data.Task);
    ASSERT_TRUE(flow);
    EXPECT_EQ(flow->Owner(), bus.get());
    EXPECT_EQ(flow->ToAddress()->Text().trimmed(), QStringLiteral("next@example.org"));
    EXPECT_FALSE(data.OfferRun) << "kept only: the run flag is cleared";
    EXPECT_FALSE(flow->Transient());
    EXPECT_GE(ToolMenu()->IndexOfComponent(flow), 0) << "a new task joins the node's commands";
    // The certificate: made from both texts, neither kept in clear.
    EXPECT_FALSE(flow->Sign().isEmpty());
    EXPECT_FALSE(flow->Seal().isEmpty());
    // Neither stored text may be the plain password or key. The pair is then checked with the
    // right key and with a wrong one, so a check that accepted everything would fail here.
    EXPECT_NE(flow->Sign(), kPassword);
    EXPECT_NE(flow->Seal(), kOpenKey);
    EXPECT_TRUE(CheckSignSeal(flow->Sign().toLatin1(), flow->Seal().toLatin1(), kOpenKey.toUtf8()));
    EXPECT_FALSE(CheckSignSeal(flow->Sign().toLatin1(), flow->Seal().toLatin1(),
                               QByteArrayLiteral("another key")));
    // The password and key must not reach a recorded message either, neither in its text nor in
    // its arguments or detail.
    EXPECT_FALSE(MessageTexts().contains(kPassword));
    EXPECT_FALSE(MessageTexts().contains(kOpenKey));
}

TEST_F(DistributorTest, TheCertificatePageHoldsTheWizardUntilKeyAndPasswordAreGiven)
{
    const struct {
        const char *name;
        QString key, password, confirmation;
        // Whether the Next button should be enabled after the three texts are given. In the case
        // without a password, password and confirmation are both empty and so agree, which means
        // that equality alone is not enough. In the fourth case they differ in the last letter.
        bool next;
    } cases[] = {
        {"nothing", {}, {}, {}, false},
        {"no open key", {}, kPassword, kPassword, false},
        {"no password", kOpenKey, {}, {}, false},
        {"confirmation differs", kOpenKey, kPassword, QStringLiteral("Pa55-wort"), false},
        {"all given", kOpenKey, kPassword, kPassword, true},
    };
    QList<bool> next;
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        GiveAddress(PageDialog(wizard, 0));
        wizard->NextButton()->click();
        wizard->NextButton()->click();
        // Both clicks must have reached the certificate page; otherwise the button read below
        // would belong to another page.
        ASSERT_EQ(wizard->CurrentPage(), 2);
        for (const auto &c : cases) {
            GiveKeys(PageDialog(wizard, 2), c.key, c.password, c.confirmation);
            // The state is collected here and judged after the wizard has closed, so one wrong
            // case does not stop the others.
            next << wizard->NextButton()->isEnabled();
        }
        wizard->CancelButton()->click();
    });
    TFactoryData data = FactoryData(TWorkFlow::StaticClassInfo(), bus.get(), customers);
    EXPECT_FALSE(GetTaskFactory()->RunWizard(data));
    // Makes sure the answer got through all five cases before the results are read by index.
    ASSERT_EQ(next.size(), int(std::size(cases)));
    for (int i = 0; i < next.size(); ++i) EXPECT_EQ(next.at(i), cases[i].next) << cases[i].name;
}

TEST_F(DistributorTest, AnEditedWorkFlowGetsANewCertificateAndNoRunChoice)
{
    auto *flow = new TWorkFlow(bus.get());
    flow->SetName(QStringLiteral("Flow1"));
    flow->ToAddress()->SetText(QStringLiteral("first@example.org\nsecond@example.org"));
    // These old texts are no valid pair for the key given below, so the later check passes only if
    // both were replaced.
    flow->SetSign(QStringLiteral("old sign"));
    flow->SetSeal(QStringLiteral("old seal"));
    flow->SetTransient(false);
    int pages = 0;
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        pages = wizard->PageCount();
        // The addresses are already there, so the wizard can move on to the certificate page
        // without the mail page being filled in.
        wizard->NextButton()->click();
        wizard->NextButton()->click();
        GiveKeys(PageDialog(wizard, 2), kOpenKey, kPassword, kPassword);
        wizard->NextButton()->click();
        wizard->DoItButton()->click();
    });
    TProTask *task = nullptr;
    ASSERT_TRUE(
        GetTaskFactory()->EditTask(bus.get(), customers, task, TWorkFlow::StaticClassInfo(), flow));
    EXPECT_EQ(task, flow);
    EXPECT_EQ(pages, 4) << "an existing task is not offered a run";
    EXPECT_TRUE(CheckSignSeal(flow->Sign().toLatin1(), flow->Seal().toLatin1(), kOpenKey.toUtf8()));
    // A negative index means that the task is not in the menu. It was made directly in the bus and
    // not added there, and editing must not change that.
    EXPECT_LT(ToolMenu()->IndexOfComponent(flow), 0) << "an edited task is not added again";
    EXPECT_EQ(bus->FindComponent(QStringLiteral("Flow1")), flow);
}

TEST_F(DistributorTest, TheRunChoiceDecidesWhatIsKeptAddedAndRun)
{
    struct Case {
        const char *name;
        bool workFlow;
        bool offerRun;
        TTAAction choice;
        // The expected outcome: whether the task is returned and remains, whether it joins the
        // node's menu, whether it ran, and the value of OfferRun afterwards.
        bool kept, inMenu, ran, runFlag;
    };
    // In the cases without an offer the choice is tskExec, which would throw the task away if it
    // took effect. It has no adapter to reach, so the task is kept and not run.
    const Case cases[] = {
        {"flow: run without keeping", true, true, tskExec, false, false, true, true},
        {"flow: keep and run", true, true, tskSaveExec, true, true, true, true},
        {"flow: keep only", true, true, tskSave, true, true, false, false},
        {"flow: no run offered", true, false, tskExec, true, true, false, false},
        {"mail: run without keeping", false, true, tskExec, false, false, true, true},
        {"mail: keep and run", false, true, tskSaveExec, true, true, true, true},
        {"mail: no run offered", false, false, tskExec, true, true, false, false},
    };
    // The noting classes get the same handlers as the real ones, so the wizard behaves as usual
    // and only the run itself is replaced.
    GetTaskFactory()->Register(TNotingFlow::StaticClassInfo(), TDistributor::WorkFlowHandler);
    GetTaskFactory()->Register(TNotingTableMail::StaticClassInfo(), TDistributor::TableMailHandler);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TNotingFlow::Runs.clear();
        TNotingTableMail::Runs.clear();
        // Taken anew for each case, because the tasks kept by earlier cases stay in the menu.
        const int menuBefore = ToolMenu()->Count();
        int pages = -1;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            pages = wizard->PageCount();
            GiveAddress(PageDialog(wizard, 0));
            // Only a work flow has a certificate page, at index 2. For a table mail that index is
            // the last page or does not exist.
            if (c.workFlow) GiveKeys(PageDialog(wizard, 2), kOpenKey, kPassword, kPassword);
            ChooseRun(wizard, c.choice);
            // Moves on until the wizard can be finished. The second condition ends the loop when a
            // page blocks Next, so a refused page fails the test instead of hanging it.
            while (!wizard->DoItButton()->isEnabled() && wizard->NextButton()->isEnabled())
                wizard->NextButton()->click();
            wizard->DoItButton()->click();
        });
        TFactoryData data = FactoryData(c.workFlow ? TNotingFlow::StaticClassInfo()
                                                   : TNotingTableMail::StaticClassInfo(),
                                        bus.get(), customers, c.offerRun);
        ASSERT_TRUE(GetTaskFactory()->RunWizard(data));
        // A work flow has 4 pages and a table mail 2, plus one when a run is offered: 5 and 3 at
        // most.
        EXPECT_EQ(pages, (c.workFlow ? 4 : 2) + (c.offerRun ? 1 : 0));
        EXPECT_EQ(data.OfferRun, c.runFlag) << "the run flag";
        const QList<bool> runs = c.workFlow ? TNotingFlow::Runs : TNotingTableMail::Runs;
        // One run gives one entry. A task run without being kept is transient and notes true; one
        // that is kept and run notes false; without a run the list is empty.
        EXPECT_EQ(runs, c.ran ? QList<bool>{!c.kept} : QList<bool>{});
        EXPECT_EQ(data.Task != nullptr, c.kept);
        EXPECT_EQ(ToolMenu()->Count(), menuBefore + (c.inMenu ? 1 : 0));
        if (c.kept) {
            EXPECT_FALSE(data.Task->Transient());
            EXPECT_GE(ToolMenu()->IndexOfComponent(data.Task), 0);
        }
        // A transient task goes when its run is over.
        QCoreApplication::sendPostedEvents();
        // Deferred deletion normally waits for an event loop, and the test body is not in one.
        // Asking for it by type removes the transient task before the next case starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(DistributorTest, TheTableMailWizardOffersItsChoicesAsLists)
{
    QStringList titles;
    QStringList rows;
    QString combo;
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        ASSERT_EQ(wizard->PageCount(), 3);
        TPropDialog *mailPage = PageDialog(wizard, 0);
        rows = RowNames(mailPage);
        GiveAddress(mailPage);
        TPropDef *type = RowOf(mailPage, "FileType");
        ASSERT_TRUE(type);
        auto *list = qobject_cast<QComboBox *>(type->Control());
        ASSERT_TRUE(list) << "the file type is a drop-down list";
        combo = list->currentText();
        // The user picks HTML from the list.
        const int html = list->findText(QStringLiteral("dftHTML"));
        ASSERT_GE(html, 0);
        list->setCurrentIndex(html);
        // Setting the index from code does not emit activated, which Qt reserves for a choice by
        // the user. It is emitted by hand so that the row reacts as it would to the user.
        emit list->activated(html);
        // The task still holds the old type although the list shows the new one. The checks after
        // the wizard show that Do It stores it.
        EXPECT_EQ(dynamic_cast<TTableMail *>(mailPage->PropForm()->Instance)->FileType(), dftXML)
            << "the page keeps its rows until Do It";
        ChooseRun(wizard, tskSave);
        for (int i = 0; i < wizard->PageCount(); ++i) {
            titles << wizard->TipBar()->text();
            if (i == 0)
                EXPECT_TRUE(
                    SaveScreenshot(wizard->grab(), QStringLiteral("table_mail_wizard.png")));
            if (i + 1 < wizard->PageCount()) wizard->NextButton()->click();
        }
        wizard->DoItButton()->click();
    });
    TFactoryData data = FactoryData(TTableMail::StaticClassInfo(), bus.get(), customers, true);
    ASSERT_TRUE(GetTaskFactory()->RunWizard(data));
    EXPECT_EQ(titles, (QStringList{WizardMessageText(50104), WizardMessageText(50117),
                                   WizardMessageText(50118)}));
    EXPECT_EQ(rows, (QStringList{"FileType", "ToAddress", "Subject", "Body"}))
        << "a table mail has no exchange style";
    EXPECT_EQ(combo, QStringLiteral("dftXML"));
    auto *tableMail = dynamic_cast<TTableMail *>(data.Task);
    ASSERT_TRUE(tableMail);
    EXPECT_EQ(tableMail->FileType(), dftHTML) << "the mail page is stored on OK";
    EXPECT_EQ(tableMail->Subject(), customers->DisplayLabel());
    EXPECT_GE(ToolMenu()->IndexOfComponent(tableMail), 0);
}

TEST_F(DistributorTest, ACancelledEditLeavesTheMailTaskAsItWas)
{
    auto *tableMail = new TTableMail(bus.get());
    tableMail->SetName(QStringLiteral("Mail1"));
    tableMail->ToAddress()->SetText(QStringLiteral("first@example.org"));
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        TPropDef *type = RowOf(PageDialog(wizard, 0), "FileType");
        ASSERT_TRUE(type);
        auto *list = qobject_cast<QComboBox *>(type->Control());
        ASSERT_TRUE(list);
        const int html = list->findText(QStringLiteral("dftHTML"));
        // The list shows the new type and the row is told about it, so there is a real change for
        // Cancel to drop.
        list->setCurrentIndex(html);
        emit list->activated(html);
        // The changed page is left before the wizard is cancelled, which shows that going to the
        // next page does not store the change either.
        wizard->NextButton()->click();
        wizard->CancelButton()->click();
    });
    TProTask *task = nullptr;
    EXPECT_FALSE(GetTaskFactory()->EditTask(bus.get(), customers, task,
                                            TTableMail::StaticClassInfo(), tableMail));
    // Cancelling removes a task that was made for the wizard, but one that existed before must
    // survive with its name and values.
    EXPECT_EQ(bus->FindComponent(QStringLiteral("Mail1")), tableMail) << "an edited task stays";
    EXPECT_EQ(tableMail->FileType(), dftXML);
}

TEST_F(DistributorTest, ACancelledNewMailTaskLeavesNothingInTheBus)
{
    for (TClass cls : {TTableMail::StaticClassInfo(), TWorkFlow::StaticClassInfo()}) {
        SCOPED_TRACE(cls->ClassName.toStdString());
        // Taken inside the loop, since each kind of task has to leave the bus and the menu as it
        // found them.
        const int before = bus->ComponentCount();
        const int menuBefore = ToolMenu()->Count();
        int during = 0;
        WhenModal([&](QWidget *dialog) {
            auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
            ASSERT_TRUE(wizard);
            // Counted while the wizard is open: the task is already a component of the bus then,
            // so the unchanged count afterwards means it was removed again.
            during = TasksOf(cls);
            GiveAddress(PageDialog(wizard, 0));
            wizard->NextButton()->click();
            wizard->CancelButton()->click();
        });
        TFactoryData data = FactoryData(cls, bus.get(), customers, true);
        EXPECT_FALSE(GetTaskFactory()->RunWizard(data));
        EXPECT_EQ(during, 1) << "the task was made for the wizard";
        EXPECT_EQ(data.Task, nullptr);
        EXPECT_EQ(bus->ComponentCount(), before);
        EXPECT_EQ(ToolMenu()->Count(), menuBefore);
    }
}

TEST_F(DistributorTest, WithoutANodeTheMailIsAboutTheBusAndJoinsTheMainToolMenu)
{
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        GiveAddress(PageDialog(wizard, 0));
        // Without an offered run a table mail has two pages, so one click on Next reaches the last
        // one.
        wizard->NextButton()->click();
        wizard->DoItButton()->click();
    });
    TFactoryData data = FactoryData(TTableMail::StaticClassInfo(), bus.get());
    ASSERT_TRUE(GetTaskFactory()->RunWizard(data));
    auto *tableMail = dynamic_cast<TTableMail *>(data.Task);
    ASSERT_TRUE(tableMail);
    // With no target node, the title of the bus takes the place of the node's label, and the task
    // goes into the main tool menu instead of a node's menu.
    EXPECT_EQ(tableMail->Subject(), bus->GetTitle());
    EXPECT_GE(bus->Style()->MainMenu()->ToolMenu()->Items()->IndexOfComponent(tableMail), 0);
}

TEST_F(DistributorTest, TheMailSettingsAreAskedForBeforeTheWizard)
{
    // The user declines to give them: no wizard, no task.
    mail = TMailSettings{};
    int edited = 0;
    const auto keptEditor = MailSettingsEditor();
    // Puts the old editor back even when an ASSERT leaves the test early. The replacement refers
    // to local variables and must not stay in place after them.
    auto restoreEditor = qScopeGuard([&] { MailSettingsEditor() = keptEditor; });
    // Fills in the fixture's settings, from which the settings source then answers. The counter
    // shows whether the editor was opened at all.
    MailSettingsEditor() = [&] {
        ++edited;
        mail.Host = QStringLiteral("127.0.0.1");
        mail.Address = QStringLiteral("me@example.org");
        return true;
    };
    // The answer is queued before the wizard is asked for, as the question comes up inside
    // RunWizard.
    prompts->Answers.push_back({kPromptNo});
    const int before = bus->ComponentCount();
    TFactoryData data = FactoryData(TWorkFlow::StaticClassInfo(), bus.get(), customers);
    // A wizard shown now would never be answered: the test would hang, not pass.
    EXPECT_FALSE(GetTaskFactory()->RunWizard(data));
    // Exactly one question was asked, and after the No the editor stayed closed and the bus
    // unchanged.
    EXPECT_EQ(prompts->Numbers(), std::vector<int>{kMsgMailSettingsMissing});
    EXPECT_EQ(edited, 0);
    EXPECT_EQ(data.Task, nullptr);
    EXPECT_EQ(bus->ComponentCount(), before);

    // The user gives them: the wizard follows, with the address just given.
    prompts->Answers.push_back({kPromptYes});
    QString returnAddress;
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        if (auto *flow = dynamic_cast<TWorkFlow *>(PageDialog(wizard, 0)->PropForm()->Instance))
            returnAddress = flow->ReturnAddress();
        // Cancelled once the address is read, so RunWizard reports false in this round too; the
        // opened editor and the address tell it apart from the refusal.
        wizard->CancelButton()->click();
    });
    EXPECT_FALSE(GetTaskFactory()->RunWizard(data));
    EXPECT_EQ(edited, 1);
    EXPECT_EQ(returnAddress, QStringLiteral("me@example.org"));
    EXPECT_EQ(bus->ComponentCount(), before);
}

TEST_F(DistributorTest, ScreenshotOfTheWorkFlowCertificatePage)
{
    bool saved = false;
    WhenModal([&](QWidget *dialog) {
        auto *wizard = dynamic_cast<TWizardDlg *>(dialog);
        ASSERT_TRUE(wizard);
        GiveAddress(PageDialog(wizard, 0));
        wizard->NextButton()->click();
        wizard->NextButton()->click();
        GiveKeys(PageDialog(wizard, 2), kOpenKey, kPassword, kPassword);
        // Lets the pending repaints happen first, so that the picture shows the certificate page
        // with its texts.
        QApplication::processEvents();
        const QImage shot = wizard->grab().toImage();
        saved = SaveScreenshot(shot, QStringLiteral("work_flow_wizard.png"));
        // More than two colours among the sampled points show that the page was really drawn and
        // is not a blank area.
        EXPECT_GT(SampledColours(shot), 2);
        wizard->CancelButton()->click();
    });
    TFactoryData data = FactoryData(TWorkFlow::StaticClassInfo(), bus.get(), customers, true);
    EXPECT_FALSE(GetTaskFactory()->RunWizard(data));
    // Stays false if the answer stopped early or the picture could not be written, so neither
    // passes unnoticed.
    EXPECT_TRUE(saved);
}

} // namespace
