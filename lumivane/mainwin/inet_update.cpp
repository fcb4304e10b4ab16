/*
 * Finds out whether a newer program or data bus is on offer, announces it by a menu-bar item and,
 * on a click, fetches, checks and starts the update program. CheckForUpdates first uses what is
 * already stored and only otherwise starts a background query, whose answer UpdateQueryDone stores
 * before showing the item. DownloadAndRunUpdate then goes through download, signature check and
 * the user's consent in that order, writes a hand-over file for the started program and closes the
 * window. The version stored in the configuration's update spy links these steps. The certificate
 * check at the end is independent of them.
 */
#include "lumivane/mainwin/inet_update.h"

#include "lumivane/controls/image_module.h"
#include "lumivane/designer/input_dialogs.h"
#include "lumivane/foundation/cipher.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/integration_services.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/integration/http_agent.h"
#include "lumivane/integration/update_signature.h"
#include "lumivane/mainwin/inet_menu_item.h"
#include "lumivane/mainwin/kestrom.h"
#include "lumivane/mainwin/personal_config.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/bus_url.h"
#include "lumivane/model/bus/databus.h"
#include "platform/engine/session.h"
#include "platform/gui/image_list.h"
#include "platform/gui/guarded.h"
#include "platform/system/instance_channel.h"
#include "platform/system/os_error.h"

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPixmap>
#include <QScopeGuard>
#include <QTimer>

namespace {

constexpr int kMsgCertMatches = 50058;
constexpr int kMsgCertDiffers = 50059;
constexpr int kMsgCertPrompt = 50133;
constexpr int kMsgCertCaption = 50134;
constexpr int kMsgNoCertificate = 50135;
constexpr int kMsgUpdateNotLoaded = 50360;
constexpr int kMsgInstallUpdate = 50361;
constexpr int kUpdateStateImage = 22;
constexpr int kUpdateItemImage = 22; // the update picture of the main-menu images
constexpr int kDownloadHint = 316;
constexpr int kCloseDelayMs = 250;

// processEvents returns as soon as nothing is pending, so the loop repeats until the time is up.
// Other handlers can run during the pause.
void Pause(int ms)
{
    QElapsedTimer clock;
    clock.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, ms);
    } while (clock.elapsed() < ms);
}

} // namespace

QString InstanceCloseNotice()
{
    return QStringLiteral("0x0012");
}

TInetUpdate::TInetUpdate(TKestrom *window, QMenuBar *menuBar)
    : QObject(window), m_window(window), m_menuBar(menuBar)
{
    // Of finds the object by this name among the window's direct children; a changed name here
    // must change there too.
    setObjectName(QStringLiteral("InetUpdate"));
}

TInetUpdate *TInetUpdate::Of(const TKestrom *window)
{
    return window->findChild<TInetUpdate *>(QStringLiteral("InetUpdate"),
                                            Qt::FindDirectChildrenOnly);
}

QString TInetUpdate::ProductName() const
{
    return m_window->MainDataBus()->About()->ProductName();
}

void TInetUpdate::CheckForUpdates()
{
    if (!m_window->IsMainInstance()) return;
    TUpdateSpy *spy = GetConFile()->UpdateSpy();
    // Switching the check off also removes an item that is already showing.
    if (UpdateURLBase.isEmpty() || !spy->Enabled()) {
        HideUpdateItem();
        return;
    }
    TDatabus *bus = m_window->MainDataBus();
    // An update known from an earlier query shows at once, without going to the network. The
    // stored bus version is looked up only when the bus has a product name.
    if (spy->IsUpdated() || (!ProductName().isEmpty() &&
                             TBusURL::HasStoredUpdate(ProductName(), bus->About()->Version()))) {
        ShowUpdateItem();
        return;
    }
    StartUpdateQuery();
}

void TInetUpdate::StartUpdateQuery()
{
    TiAgent *agent = GetAgent();
    // A busy agent is not waited for: this check is simply dropped, and a later CheckForUpdates
    // may try again.
    if (agent->Busy()) return;
    const QString address = TBusURL::GetUpdateURL(ProductName(), QStringLiteral(".upd"));
    if (address.isEmpty()) return;
    // The fetch runs on after this method returns, so the callback holds a guarded pointer and
    // does nothing if the object has gone by then.
    QPointer<TInetUpdate> self(this);
    agent->URL = address;
    agent->Synchronous = false;
    agent->Visible = false;
    agent->StreamKind = skMemoryStream;
    // A failed or empty fetch leaves the item as it was.
    agent->OnFail = nullptr;
    agent->OnDone = [self](TiAgent *done) {
        const QByteArray body = done->Stream() ? done->Stream()->ReadRest() : QByteArray();
        if (self && !body.isEmpty()) RunGuarded([&] { self->UpdateQueryDone(body); });
    };
    agent->Execute();
}

// Reads lines of the form name=value, where the program's own name and the product name count and
// others are ignored. The split is at the first equals sign, so "abc = 2=b" gives the name "abc"
// and the value "2=b".
void TInetUpdate::UpdateQueryDone(const QByteArray &body)
{
    TUpdateSpy *spy = GetConFile()->UpdateSpy();
    const QString product = ProductName();
    bool busNewer = false;
    for (const QString &line : QString::fromUtf8(body).split(QLatin1Char('\n'))) {
        const qsizetype at = line.indexOf(QLatin1Char('='));
        // Skips lines without an equals sign (-1) and those with nothing before it (0).
        if (at <= 0) continue;
        const QString name = line.left(at).trimmed();
        const QString value = line.mid(at + 1).trimmed();
        if (value.isEmpty()) continue;
        if (name.compare(ProgramName(), Qt::CaseInsensitive) == 0) {
            // Saved at once, so that the next CheckForUpdates can answer from the configuration.
            spy->SetVersion(value);
            GetConFile()->Save();
        } else if (!product.isEmpty() && name.compare(product, Qt::CaseInsensitive) == 0) {
            busNewer = TBusURL::StoreUpdateVersion(
                product, m_window->MainDataBus()->About()->Version(), value);
        }
    }
    // An answer without anything newer does not hide an item that already shows.
    if (busNewer || spy->IsUpdated()) ShowUpdateItem();
}

void TInetUpdate::ShowUpdateItem()
{
    // The item is built on first need and then kept; hiding and showing again reuse it, with its
    // action and shortcut.
    if (!m_menuItem) {
        m_menuItem = new TInetMenuItem(
            m_menuBar, [this] { DownloadAndRunUpdate(); }, m_window, QStringLiteral("Ctrl+U"),
            LexiconText(kDownloadHint));
        // Index 22 needs a list of at least 23 pictures. Otherwise the item stays without a
        // picture and paints as a plain tool button.
        if (ZQ && kUpdateItemImage < ZQ->MMImages()->Count())
            m_menuItem->SetPicture(QPixmap::fromImage(ZQ->MMImages()->Image(kUpdateItemImage)));
        m_item = m_menuItem->Action();
    }
    m_menuItem->ShowItem();
}

void TInetUpdate::HideUpdateItem()
{
    if (m_menuItem) m_menuItem->HideItem();
}

void TInetUpdate::DownloadAndRunUpdate()
{
    m_window->ShowStateImage(kUpdateStateImage);
    const QString address = TBusURL::GetUpdateURL(ProductName(), QStringLiteral(".exe"));
    if (address.isEmpty()) {
        HideUpdateItem();
        return;
    }
    // Nothing is started unless its signature checks out with the configured key; the file
    // becomes executable only after the check.
    QString program;
    QString signature;
    QString reason;
    // Program and signature are fetched separately, the signature from the same address with
    // ".sig" added. If either fetch fails, the signature check is not reached and the reason is
    // reported below.
    if (FetchToInetCache(address, 0, program) != kInetCacheCopyPresent) {
        reason = LastFetchError();
    } else if (FetchToInetCache(address + QStringLiteral(".sig"), 0, signature) !=
               kInetCacheCopyPresent) {
        reason = QStringLiteral("No signature: ") + LastFetchError();
    } else {
        QFile sig(signature);
        const QByteArray sigBytes = sig.open(QIODevice::ReadOnly) ? sig.readAll() : QByteArray();
        if (!VerifyFileSignature(program, sigBytes, UpdateKey, reason)) {
            // A program that fails the check is not left in the cache folder; its reason goes to
            // the error message below.
            QFile::remove(program);
        } else {
            // The test below takes a non-empty reason as a failure, so success has to leave it
            // empty.
            reason.clear();
        }
    }
    if (!reason.isEmpty() || program.isEmpty() || !QFileInfo::exists(program)) {
        GetPrompter()->Error({kMsgUpdateNotLoaded, reason});
        return;
    }
    // Up to here nothing but the cached files has changed, so a refusal leaves the configuration
    // and the other instances as they were.
    if (!GetPrompter()->Confirm({kMsgInstallUpdate, ProgramName()})) return;
    m_window->repaint();
    ShowHourglass();
    // Restores the cursor on every way out, also when writing the hand-over file raises an error.
    const auto restore = qScopeGuard([] { RestoreCursor(); });
    // Forgets the announced version, and saves that before the update starts and this window
    // closes.
    GetConFile()->UpdateSpy()->SetVersion(QString());
    GetConFile()->Save();
    // The other running instances close as the user would close them.
    if (TInstanceChannel *channel = m_window->InstanceChannel())
        channel->Broadcast(InstanceCloseNotice());
    Pause(50);
    const QString handOver = WriteHandOverFile();
    QFile::setPermissions(program,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    ShellExecuteFile(program, QuoteParam(handOver), QFileInfo(program).absolutePath());
    QPointer<TKestrom> window(m_window);
    // The close waits for the event loop, so this click handler, which belongs to an item of the
    // same window, has returned and the cursor is restored before the window goes.
    QTimer::singleShot(kCloseDelayMs, m_window, [window] {
        if (window) window->close();
    });
}

QString TInetUpdate::WriteHandOverFile() const
{
    const QString file =
        MakeUniqueFileName(QStringLiteral("i") + ProgramName() + QStringLiteral(".ini"),
                           GetTempFolder(), false, false);
    QStringList lines;
    // The started program gets three sections: [App] with the program and document paths, [Lib]
    // with the session's configuration file, and [DB] with one alias=driver line per database.
    lines << QStringLiteral("[App]")
          << QStringLiteral("ExePath=") +
                 QFileInfo(FolderEnvironment().ProgramFile).absoluteFilePath()
          << QStringLiteral("DocPath=") + m_window->MainDataBus()->URL()->FullPath()
          << QStringLiteral("[Lib]") << QStringLiteral("DbLib=") + Session()->ConfigFile()
          << QStringLiteral("[DB]");
    // The databases by alias and driver; their parameters (and passwords) stay out.
    for (const QString &alias : Session()->AliasNames())
        lines << alias + QLatin1Char('=') + Session()->GetAliasDriverName(alias);
    // NewOnly makes the open fail if a file of that name has appeared since the name was chosen,
    // so a foreign file is neither overwritten nor reused.
    QFile out(file);
    // Made for the user alone before anything is written.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::NewOnly) ||
        !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        RaiseLastOSError(file);
    out.write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // Closed before the path is returned, so the content is flushed when the update program reads
    // it.
    out.close();
    return file;
}

void CheckCertificate(TKestrom *window, const QString &seal, const QString &sign,
                      const QString &caption)
{
    TPrompter *prompter = GetPrompter();
    if (seal.isEmpty() || sign.isEmpty()) {
        prompter->Error({kMsgNoCertificate, window->MainDataBus()->GetTitle(), caption});
        return;
    }
    QString text;
    // Cancelling and leaving the text empty both end the check without a message.
    if (!InputString(prompter->FormatMessage({kMsgCertCaption}),
                     prompter->FormatMessage({kMsgCertPrompt}), text, window) ||
        text.isEmpty())
        return;
    // The pair is tested for deciphering back to the typed text: a text match, nothing more.
    const bool matches = CheckSignSeal(sign.toLatin1(), seal.toLatin1(), text.toUtf8());
    prompter->Inform({matches ? kMsgCertMatches : kMsgCertDiffers});
}
