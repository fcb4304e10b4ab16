/*
 * Prepares the engine's default session and lets the user answer the questions the engine raises
 * while an action runs. CreateInstaller hooks the session's events; when the session starts,
 * Startup gives it a private folder and, if no session is active yet, may start the engine with a
 * configuration file. The network folder comes after that, since its setting is read from the
 * loaded configuration. RunWithInputRequests wraps an action in a TInputReqAssist, whose answers
 * pass through the one TInputReqCache, so a kept choice is not asked again.
 */
#include "lumivane/model/data/engine_setup.h"

#include "lumivane/foundation/dialog_services.h"
#include "lumivane/foundation/dictionary.h"
#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/prompter.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/temp_files.h"
#include "platform/engine/input_requests.h"
#include "platform/engine/session.h"
#include "platform/rtl/exceptions.h"
#include "platform/system/named_mutex.h"
#include "platform/system/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

std::unique_ptr<TInstaller> g_installer;
std::unique_ptr<TInputReqCache> g_inputReqCache;

// The tables of the program were made with this password; an installation whose tables were
// made with another one names it in the engine configuration.
const QString kDefaultTablePassword = QStringLiteral("LumVan");
const QString kParadoxDriver = QStringLiteral("PARADOX");
// More running instances of one user than this are not expected; the search stops there.
constexpr int kMaxPrivateNumber = 999;

QString configIn(const QString &folder)
{
    // QDir takes an empty path for the current folder, so without this test a stray file there
    // would be accepted.
    if (folder.isEmpty()) return QString();
    const QString file = QDir(folder).filePath(QLatin1String(kEngineConfigFileName));
    return QFileInfo(file).isFile() ? QDir::cleanPath(file) : QString();
}

bool anySessionActive()
{
    for (int i = 0; i < Sessions().Count(); ++i)
        if (Sessions().Sessions(i)->Active()) return true;
    return false;
}

QString withSlash(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

} // namespace

QString DefaultEngineConfigFile()
{
    const QString program = FolderEnvironment().ProgramFile;
    if (!program.isEmpty()) {
        // With the program C:/App/Bin/x.exe, configIn looks in C:/App/Bin/../Common/Bde32 and
        // returns the cleaned path C:/App/Common/Bde32/Idapi.cfg.
        const QString own =
            configIn(QFileInfo(program).absolutePath() + QStringLiteral("/../Common/Bde32"));
        if (!own.isEmpty()) return own;
    }
    TRegistry reg(KEY_READ);
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    if (!reg.OpenKeyReadOnly(QStringLiteral("SOFTWARE\\Borland\\Database Engine")))
        return QString();
    return configIn(reg.ReadString(QStringLiteral("DllPath")));
}

QString SessionTablePassword()
{
    const QString configured =
        EngineConfig().DriverInitValue(kParadoxDriver, QStringLiteral("SESSION PASSWORD"));
    return configured.isEmpty() ? kDefaultTablePassword : configured;
}

void AddSessionPassword(TSession *session, bool &cont)
{
    // Old passwords go first, so the session holds just this one; cont asks the engine to try the
    // table again with it.
    session->RemoveAllPasswords();
    session->AddPassword(SessionTablePassword());
    cont = true;
}

TInstaller::TInstaller()
{
    TSession *session = Session();
    // With a session already active only the password event is set. The lambda holds this, which
    // is why the destructor must clear the event.
    if (!anySessionActive()) session->OnStartup = [this](TSession *s) { Startup(s); };
    session->OnPassword = AddSessionPassword;
}

TInstaller::~TInstaller()
{
    TSession *session = Session();
    // The events go first, so that nothing done below can call back into an installer being
    // destroyed. The lock is a member and is released only after this body, so the private number
    // stays taken during the engine's shutdown.
    session->OnStartup = nullptr;
    session->OnPassword = nullptr;
    if (!session->Active()) session->SetPrivateDir(QString());
    if (m_engineStarted) {
        try {
            ShutdownEngine();
        } catch (const std::exception &) {
            // The program ends either way.
        }
    }
}

void TInstaller::Startup(TSession *session)
{
    // This comes before the early return, so the session gets its private folder even when another
    // session is already active.
    SetupPrivateDir(session);
    if (anySessionActive()) return;
    if (UseDynamicEngine()) {
        ChangeToEngineDir();
        StartEngine(ExpandPathToUNC(DynamicBDEConfigFile));
        // Set only after StartEngine returns: if that raises, the destructor does not try to shut
        // the engine down.
        m_engineStarted = true;
        SetupNetDir(session);
        return;
    }
    if (EngineConfig().FileName().isEmpty()) {
        const QString file = DefaultEngineConfigFile();
        if (!file.isEmpty()) StartEngine(file);
    }
}

void TInstaller::SetupPrivateDir(TSession *session)
{
    // A number once taken serves all later calls, so the session returns to the same folder
    // without a new lock. With numbers 1 and 2 held by other instances, n reaches 3 and the folder
    // is Private3.
    if (m_privateNumber == 0) {
        const QString base =
            ProgramUserName(QStringLiteral("TInstaller")) + QStringLiteral("_Private");
        for (int n = 1; n <= kMaxPrivateNumber && m_privateNumber == 0; ++n) {
            try {
                auto lock = std::make_unique<TNamedMutex>(base + QString::number(n));
                if (!lock->Acquire(0)) continue; // another instance has this number
                m_privateLock = std::move(lock);
                m_privateNumber = n;
            } catch (const Exception &) {
                // A lock that cannot be made is not held: the next number is tried.
            }
        }
        if (m_privateNumber == 0)
            throw Exception(QStringLiteral("No private folder of the database engine is free"));
        m_privateDir = withSlash(GetUserDataFolder()) + QStringLiteral("Private") +
                       QString::number(m_privateNumber);
    }
    if (!QDir().mkpath(m_privateDir))
        throw Exception(QStringLiteral("Cannot create the folder %1").arg(m_privateDir));
    session->SetPrivateDir(m_privateDir);
    GetInterim().RegisterFolder(session, m_privateDir);
}

bool TInstaller::UseDynamicEngine()
{
    if (m_useDynamicEngine < 0) {
        // The engine is part of the program, so no engine loaded from another folder can stand
        // in the way: CollisionFree asks for nothing more.
        const QString file = ExpandPathToUNC(DynamicBDEConfigFile);
        m_useDynamicEngine = DynamicBDEEnabled && !file.isEmpty() && QFileInfo(file).isFile();
    }
    return m_useDynamicEngine == 1;
}

void TInstaller::ChangeToEngineDir()
{
    const QString folder = ExpandPathToUNC(DynamicBDEPath);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return;
    // The way back is saved only before the first change; a second call would otherwise overwrite
    // it with the engine folder.
    if (!m_dirChanged) m_previousDir = QDir::currentPath();
    if (QDir::setCurrent(folder)) m_dirChanged = true;
}

void TInstaller::RestoreCurrentDir()
{
    if (!m_dirChanged) return;
    QDir::setCurrent(m_previousDir);
    m_dirChanged = false;
}

void TInstaller::SetupNetDir(TSession *session)
{
    const QString configured =
        ExpandPathMacros(EngineConfig().DriverInitValue(kParadoxDriver, QStringLiteral("NET DIR")));
    QString folder = configured;
    static const QRegularExpression driveRoot(QStringLiteral("^[A-Za-z]:[\\\\/]$"));
    if (folder == QLatin1String("/") || driveRoot.match(folder).hasMatch())
        folder = GetCommonDataFolder();
    if (folder.isEmpty()) return;
    // An ordinary folder still equals the configured one here, and the session is left as it is.
    // Only a folder put in place of a root goes on to SetNetFileDir.
    if (QDir::cleanPath(folder) == QDir::cleanPath(configured)) return;
    session->SetNetFileDir(withSlash(QDir::cleanPath(folder)));
}

TInstaller *GetInstaller()
{
    return g_installer.get();
}

void CreateInstaller()
{
    if (!g_installer) g_installer = std::make_unique<TInstaller>();
}

void FreeInstaller()
{
    g_installer.reset();
}

// ---- Input requests -----------------------------------------------------------------------------

bool TInputReqCache::Find(qint32 id, int &answer) const
{
    for (const TReqRec &rec : m_items)
        if (rec.Id == id) {
            answer = rec.Answer;
            return true;
        }
    return false;
}

void TInputReqCache::Remember(qint32 id, int answer)
{
    // Replacing in place keeps each id in the list at most once, so the first match in Find is the
    // only one.
    for (TReqRec &rec : m_items)
        if (rec.Id == id) {
            rec.Answer = answer;
            return;
        }
    m_items.append({id, answer});
}

TInputReqCache &GetInputReqCache()
{
    if (!g_inputReqCache) g_inputReqCache = std::make_unique<TInputReqCache>();
    return *g_inputReqCache;
}

TInputReqAssist::TInputReqAssist(const QString &caption, std::function<void()> action)
    : m_caption(caption), m_action(std::move(action))
{}

void TInputReqAssist::Execute()
{
    if (!m_action) return;
    // A worker thread cannot ask the user: there the engine's own answers stand.
    if (!InMainThread()) {
        m_action();
        return;
    }
    // The session opens before the scope exists, so the scope serves only requests raised by the
    // action. It is a local object and ends with this method, also when the action raises.
    Session()->Open();
    TInputRequestScope scope([this](TInputRequest &request) { return Answer(request); });
    m_action();
}

bool TInputReqAssist::Answer(TInputRequest &request)
{
    request.Save = false;
    int kept = 0;
    if (GetInputReqCache().Find(request.Id, kept)) {
        // Kept answers count from 0, the engine's from 1: a kept 0 selects the first answer.
        request.Selected = kept + 1;
        return true;
    }
    TDictionary *dictionary = GetDictionary();
    QStringList items;
    for (const TInputAnswer &answer : request.Answers)
        items << dictionary->Translate(answer.Keyword);
    const int count = int(request.Answers.size());
    // Turns the engine's proposal into a list index. With three answers, Selected 3 gives 2, while
    // 1, 0 or 4 gives 0, the first line.
    const int preset =
        request.Selected >= 2 && request.Selected <= count ? request.Selected - 1 : 0;
    QString caption = m_caption.isEmpty() ? QString() : m_caption + QStringLiteral(" - ");
    // The low byte is read as a signed number: an id ending in 0x05 gives CB5, one ending in 0xFF
    // gives CB-1.
    caption += dictionary->Translate(QStringLiteral("CB") +
                                     QString::number(qint8(quint8(request.Id & 0xFF))));
    TPrompter *prompter = GetPrompter();
    // The engine's own words say what happened; the list only names the ways on.
    prompter->SetDetail(request.Message);
    bool keep = true;
    const int chosen = prompter->ChooseItem(caption, items.join(QLatin1Char('\n')), preset, keep);
    // Leaving here skips Remember, so a cancelled question is put to the user again next time.
    if (prompter->Result() != kPromptYes || chosen < 0 || chosen >= count) return false;
    request.Selected = chosen + 1;
    if (keep) GetInputReqCache().Remember(request.Id, chosen);
    return true;
}

void RunWithInputRequests(const QString &caption, const std::function<void()> &action)
{
    TInputReqAssist(caption, action).Execute();
}
