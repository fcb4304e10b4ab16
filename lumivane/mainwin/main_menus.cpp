/*
 * Fills the Properties and Help menus of the main window once and lets each menu refresh its own
 * captions, visibility and enabled states in an aboutToShow handler, so nothing has to tell the
 * menus that the bus or its selection changed. Clicks look up the selected node, the current field
 * or the help address again at that moment instead of relying on what the menu showed. Clicks and
 * refreshes run inside RunGuarded. Help addresses pass through OpenHelpAddress, which asks
 * IsSafeHelpAddress before handing anything to the desktop.
 */
#include "lumivane/mainwin/main_menus.h"

#include "lumivane/designer/prop_inputs.h"
#include "lumivane/designer/prop_pages.h"
#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/logins.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/str_utils.h"
#include "lumivane/mainwin/about_box.h"
#include "lumivane/mainwin/inet_update.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/mainwin/support_request.h"
#include "lumivane/mainwin/where_am_i.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/databus.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/nodes/node_tree.h"
#include "platform/db/fields.h"
#include "platform/gui/guarded.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>
#include <QUrl>

namespace {

constexpr int kMsgNoHelpFile = 50015;
constexpr int kMsgNotOpened = 50025;
constexpr int kMsgCertCaption = 50134;
constexpr int kMsgWhoAmI = 50144; // the system user, the node, the node's database user
constexpr int kLexWhereAmI = 97;
constexpr int kLexWhoAmI = 28;
constexpr int kLexAssociations = 332;
constexpr int kLexAbout = 226;
constexpr int kLexMyEMail = 29;
constexpr int kLexPasswords = 18;
constexpr int kLexIdleMode = 27;
constexpr int kLexReportError = 199;
constexpr int kLexProperties = 45;
constexpr int kLexNoData = 152;

// Creates an item whose click runs inside RunGuarded. The object name is the handle for findChild,
// which the mi_RecProps and certificate handlers use, so it must stay unique within its menu. The
// menu is the connection's context, so the handler goes when the menu does.
QAction *AddItem(QMenu *menu, const char *name, const QString &caption, std::function<void()> click)
{
    QAction *item = menu->addAction(caption);
    item->setObjectName(QString::fromLatin1(name));
    QObject::connect(item, &QAction::triggered, menu,
                     [click = std::move(click)] { RunGuarded([&] { click(); }); });
    return item;
}

} // namespace

// The quotes are added after the cut, so they stand around a shortened text too, and the limit
// applies to the text alone, not to the whole caption.
QString QuotedCaption(int lexicon, const QString &text)
{
    return LexiconText(lexicon) + QStringLiteral(" \"") + EllipsizeText(text, 32) +
           QLatin1Char('"');
}

// Decides by scheme first and by the file second. A web address needs only a valid form and a
// host; a local one must name an existing file with a listed suffix. An ftp address to a .pdf is
// refused for its scheme, /docs/guide.exe for its suffix.
bool IsSafeHelpAddress(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty()) return false;
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return url.isValid() && !url.host().isEmpty();
    // A local document: a plain path (or a file address) to a help document that exists.
    QString path = text;
    // A one-letter scheme can be a drive letter, as in C:\docs\guide.chm, so such a text stays a
    // path; a longer unknown scheme is refused.
    if (scheme == QLatin1String("file"))
        path = url.toLocalFile();
    else if (scheme.size() > 1)
        return false;
    const QFileInfo file(path);
    static const QStringList kinds = {QStringLiteral("htm"), QStringLiteral("html"),
                                      QStringLiteral("chm"), QStringLiteral("hlp"),
                                      QStringLiteral("pdf")};
    // The suffix is the part after the last dot, compared in lower case: Guide.PDF can pass,
    // guide.pdf.exe cannot.
    return file.isFile() && kinds.contains(file.suffix().toLower());
}

void OpenHelpAddress(const QString &address)
{
    if (!IsSafeHelpAddress(address)) {
        GetPrompter()->Error({kMsgNotOpened, address});
        return;
    }
    ShowHourglass();
    const auto restore = qScopeGuard([] { RestoreCursor(); });
    const QString text = address.trimmed();
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    // A path without a web or file scheme is made absolute first, since a relative one would reach
    // the desktop without the folder it has to be resolved against.
    QDesktopServices::openUrl(scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                                      scheme == QLatin1String("file")
                                  ? url
                                  : QUrl::fromLocalFile(QFileInfo(text).absoluteFilePath()));
}

// Builds the items once; those with empty captions get their text from the aboutToShow handler at
// the end. The lambdas hold the window and bus pointers, so both must live as long as the menu can
// be opened or clicked.
void AddPropertiesMenu(TKestrom *window, QMenu *menu)
{
    TDatabus *bus = window->MainDataBus();
    // The inspector shows the program, the bus, the selected node or the current field; the
    // window repaints first (not for a field).
    QAction *appProps = AddItem(menu, "mi_AppProps", ProgramName(), [window] {
        window->repaint();
        // A null object asks the inspector for the program itself. The hook may be unset, so each
        // inspector item tests it before the call.
        if (PropInspectorHook) PropInspectorHook(nullptr);
    });
    // Who the user is: to the system, and to the selected node's database.
    QAction *whoAmI = AddItem(menu, "mi_WhoAmI", LexiconText(kLexWhoAmI), [bus] {
        // The selection can be gone by the time of the click, although the item was enabled when
        // the menu opened.
        TProtoNode *node = bus->SelectedNode();
        if (!node) return;
        auto *data = node->AsDataNode();
        // For a node that is not a data node there is no database user to ask for, so the system
        // user name fills both places.
        GetPrompter()->Inform({kMsgWhoAmI, CurrentUserName(), node->DisplayLabel(),
                               data ? data->GetDBUserName() : CurrentUserName()});
    });
    QAction *busProps = AddItem(menu, "mi_BusProps", QString(), [window, bus] {
        window->repaint();
        if (PropInspectorHook) PropInspectorHook(bus);
    });
    QAction *nodeProps = AddItem(menu, "mi_NodeProps", QString(), [window, bus] {
        window->repaint();
        if (TProtoNode *node = bus->SelectedNode(); node && PropInspectorHook)
            PropInspectorHook(node);
    });
    // The record's auxiliary fields, read-only in the text dialog.
    QAction *recProps = AddItem(menu, "mi_RecProps", QString(), [bus, menu] {
        auto *node = dynamic_cast<TDataNode *>(bus->SelectedNode());
        if (!node) return;
        QString text = node->GetAuxText();
        if (text.isEmpty()) text = LexiconText(kLexNoData);
        // The item cannot be captured by its own handler, because the pointer is assigned only
        // after AddItem returns, so it is looked up by name for the dialog title.
        QAction *self = menu->findChild<QAction *>(QStringLiteral("mi_RecProps"));
        InputLines(PlainCaption(self ? self->text() : QString()) + QStringLiteral(" - ") +
                       LexiconText(kLexProperties),
                   text, true);
    });
    QAction *fieldProps = AddItem(menu, "mi_FieldProps", QString(), [bus] {
        if (TField *field = bus->GetCurrentField(); field && PropInspectorHook)
            PropInspectorHook(field);
    });
    AddItem(menu, "mi_WhereAmI", LexiconText(kLexWhereAmI), [window] { ShowWhereAmI(window); });
    menu->addSeparator();
    QAction *mail = AddItem(menu, "mi_EMail", LexiconText(kLexMyEMail) + QStringLiteral("..."),
                            [] { EditMailSettings(); });
    QAction *update = AddItem(menu, "mi_iUpdate", LexiconText(109), [window] {
        // The switch is flipped from the configuration's own state, not from the check mark, which
        // Qt has already toggled when the click arrives; the mark is set again from the
        // configuration when the menu next opens.
        TUpdateSpy *spy = GetConFile()->UpdateSpy();
        spy->SetEnabled(!spy->Enabled());
        GetConFile()->Save();
        if (TInetUpdate *part = TInetUpdate::Of(window)) part->CheckForUpdates();
    });
    update->setCheckable(true);
    // The login rule and the idle limits are edited on copies; the configuration takes them on
    // OK.
    QAction *pwCache =
        AddItem(menu, "mi_PWCache", LexiconText(kLexPasswords) + QStringLiteral("..."), [] {
            // EditPasswordCache puts the cursor back itself just before its dialog shows, so this
            // hourglass belongs to that call.
            ShowHourglass();
            EditPasswordCache();
        });
    QAction *idleLock =
        AddItem(menu, "mi_IdleLock", LexiconText(kLexIdleMode) + QStringLiteral("..."), [] {
            ShowHourglass();
            EditIdleLimits();
        });
    // The file types that open with the program.
    QAction *fileTypes = AddItem(menu, "mi_FileTypes",
                                 LexiconText(kLexAssociations) + QStringLiteral("..."), [window] {
                                     ShowHourglass();
                                     EditAssociations(window);
                                 });
    QMenu *cert = menu->addMenu(GetPrompter()->FormatMessage({kMsgCertCaption}));
    cert->setObjectName(QStringLiteral("mi_Cert"));
    AddItem(cert, "mi_OemCert", QStringLiteral("OEM"), [window, bus, cert] {
        QAction *self = cert->findChild<QAction *>(QStringLiteral("mi_OemCert"));
        CheckCertificate(window, bus->About()->Seal(), bus->About()->Sign(),
                         self ? self->text() : QString());
    });
    // The exchange work flow carries the sender's pair; a bus without one has none.
    AddItem(cert, "mi_SenderCert", LexiconText(286), [window, cert] {
        QAction *self = cert->findChild<QAction *>(QStringLiteral("mi_SenderCert"));
        CheckCertificate(window, QString(), QString(), self ? self->text() : QString());
    });
    // Runs each time the menu is about to open. Whether the bus is empty is settled first, so the
    // selected node and the current field are asked for only on a bus with content.
    QObject::connect(menu, &QMenu::aboutToShow, menu,
                     [bus, appProps, whoAmI, busProps, nodeProps, recProps, fieldProps, mail,
                      update, pwCache, idleLock, fileTypes, cert] {
                         RunGuarded([&] {
                             const bool temp = RunFromTempFolder;
                             const bool notEmpty = !bus->IsEmpty();
                             appProps->setText(ProgramName());
                             mail->setVisible(!temp);
                             busProps->setVisible(notEmpty);
                             busProps->setText(QuotedCaption(138, bus->GetTitle()));
                             TProtoNode *node = notEmpty ? bus->SelectedNode() : nullptr;
                             whoAmI->setEnabled(node != nullptr);
                             nodeProps->setVisible(node != nullptr);
                             if (node) nodeProps->setText(QuotedCaption(136, node->DisplayLabel()));
                             auto *data = dynamic_cast<TDataNode *>(node);
                             recProps->setVisible(data && data->HasData());
                             // Visibility was just set from data, so a visible item proves that
                             // the pointer is not null before it is used.
                             if (recProps->isVisible())
                                 recProps->setText(QuotedCaption(188, data->GetRecordCaption()) +
                                                   QStringLiteral("..."));
                             TField *field = notEmpty ? bus->GetCurrentField() : nullptr;
                             fieldProps->setVisible(field != nullptr);
                             if (field)
                                 fieldProps->setText(QuotedCaption(189, field->DisplayLabel()));
                             update->setVisible(!temp);
                             update->setEnabled(!temp && notEmpty);
                             update->setChecked(GetConFile()->UpdateSpy()->Enabled());
                             cert->menuAction()->setEnabled(notEmpty);
                             pwCache->setVisible(!temp && notEmpty && LoginTookPlace);
                             idleLock->setVisible(!temp);
                             idleLock->setEnabled(!temp && notEmpty);
                             fileTypes->setVisible(!temp);
                             // Stays visible but disabled while a wait dialog shows.
                             fileTypes->setEnabled(!temp && !IsWaitDialogShown());
                         });
                     });
}

// The subject and site items open whatever address is current at the click, and the aboutToShow
// handler hides them while that address is empty. The program help item stays visible, because its
// file is searched for only at the click and a missing one is reported there.
void AddHelpMenu(TKestrom *window, QMenu *menu)
{
    TDatabus *bus = window->MainDataBus();
    QAction *help = AddItem(menu, "mi_Help", ProgramName(), [] {
        const QString file = FindAnyHelpFile();
        if (file.isEmpty()) {
            GetPrompter()->Error({kMsgNoHelpFile});
            return;
        }
        OpenHelpAddress(file);
    });
    QAction *subject =
        AddItem(menu, "mi_SubjHelp", QString(), [bus] { OpenHelpAddress(bus->GetHelpFile()); });
    menu->addSeparator();
    QAction *site = AddItem(menu, "mi_Site", QString(), [] { OpenHelpAddress(HelpDeskURL); });
    QAction *appSite =
        AddItem(menu, "mi_AppSite", QString(), [bus] { OpenHelpAddress(bus->About()->WWW()); });
    QAction *report = AddItem(menu, "mi_SendErrDlg", LexiconText(kLexReportError),
                              [window] { SendSupportRequest(window); });
    menu->addSeparator();
    QAction *about = menu->addAction(LexiconText(kLexAbout) + QStringLiteral("..."));
    about->setObjectName(QStringLiteral("mi_About"));
    QObject::connect(about, &QAction::triggered, menu, [window, about] {
        RunGuarded([&] {
            window->repaint();
            ShowBusAboutBox(window->MainDataBus(), PlainCaption(about->text()));
        });
    });
    QObject::connect(menu, &QMenu::aboutToShow, menu, [bus, help, subject, site, appSite, report] {
        RunGuarded([&] {
            help->setText(ProgramName());
            subject->setText(bus->GetShortTitle());
            subject->setVisible(!bus->GetHelpFile().isEmpty());
            site->setText(LexiconText(108) + QStringLiteral(" - ") + ProgramName());
            site->setVisible(!HelpDeskURL.isEmpty());
            appSite->setText(LexiconText(108) + QStringLiteral(" - ") + bus->GetShortTitle());
            appSite->setVisible(!bus->About()->WWW().isEmpty());
            report->setVisible(!RunFromTempFolder);
        });
    });
}
