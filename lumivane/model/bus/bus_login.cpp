// The bus's own login (a digest of the user name and password kept in the bus file), the
// password of the last bus login kept in memory, the login tasks that answer database logins,
// and the engine session that a bus binds its databases and data sets to.

#include "lumivane/foundation/cipher.h"
#include "lumivane/model/nodes/data_node.h"
#include "lumivane/model/data/data_sets.h"
#include "lumivane/model/bus/databus.h"
#include "platform/classes/type_info.h"
#include "platform/engine/database.h"
#include "platform/engine/session.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/exceptions.h"

#include <QRandomGenerator>
#include <QThread>
#include <QtEndian>

#include <cstdint>

#include <openssl/evp.h>

namespace {

// The digest is a salted PBKDF2 (HMAC-SHA-256) of the lower-cased user name and the password,
// so that a bus file tells neither the name nor its length and cannot be tested quickly. Its
// bytes: a format byte, the iteration count (4 bytes, big endian), the salt, the derived key.
constexpr char kDigestFormat = 1;
constexpr int kDigestIterations = 600000;
constexpr int kSaltLength = 16;
constexpr int kKeyLength = 32;
constexpr int kHeaderLength = 1 + 4;
constexpr int kDigestLength = kHeaderLength + kSaltLength + kKeyLength;
// A digest read from a file names its own iteration count; more than this is refused, so that
// a crafted file cannot keep the program busy for long.
constexpr quint32 kMaxIterations = 2000000;

QByteArray deriveKey(const QString &userName, const QString &password, const QByteArray &salt,
                     quint32 iterations)
{
    const QByteArray secret = userName.toLower().toUtf8() + '\0' + password.toUtf8();
    QByteArray key(kKeyLength, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), int(iterations), EVP_sha256(), kKeyLength,
                          reinterpret_cast<unsigned char *>(key.data())) != 1)
        throw Exception(QStringLiteral("The login digest could not be made"));
    return key;
}

QByteArray makeDigest(const QString &userName, const QString &password)
{
    QByteArray salt(kSaltLength, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()),
                                          kSaltLength / 4);
    QByteArray digest(kHeaderLength, Qt::Uninitialized);
    digest[0] = kDigestFormat;
    qToBigEndian<quint32>(kDigestIterations, digest.data() + 1);
    digest += salt;
    digest += deriveKey(userName, password, salt, kDigestIterations);
    return digest;
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= uchar(a[i]) ^ uchar(b[i]);
    return diff == 0;
}

// The key under which a login task's password travels in parameter 2: the decimal text of the
// parameter's index, which the script's parameter object uses for its enciphered text.
const QString kPasswordParamKey = QStringLiteral("2");

QString hexEncrypt(const QString &text)
{
    return QString::fromLatin1(EncryptString(CodePageEncode(text), kPasswordParamKey).toHex());
}

QString hexDecrypt(const QString &hex)
{
    return CodePageDecode(DecryptString(QByteArray::fromHex(hex.toLatin1()), kPasswordParamKey));
}

} // namespace

bool TDatabus::CheckLoginDigest(const QString &userName, const QString &password) const
{
    if (m_loginDigest.isEmpty()) return true;
    if (userName.isEmpty() || password.isEmpty()) return false;
    if (m_loginDigest.size() != kDigestLength || m_loginDigest[0] != kDigestFormat) return false;
    const quint32 iterations = qFromBigEndian<quint32>(m_loginDigest.constData() + 1);
    if (iterations == 0 || iterations > kMaxIterations) return false;
    const QByteArray salt = m_loginDigest.mid(kHeaderLength, kSaltLength);
    return sameBytes(deriveKey(userName, password, salt, iterations),
                     m_loginDigest.mid(kHeaderLength + kSaltLength));
}

void TDatabus::SetLoginDigest(const QString &userName, const QString &password)
{
    if (userName.isEmpty() || password.isEmpty())
        m_loginDigest.clear();
    else
        m_loginDigest = makeDigest(userName, password);
}

void TDatabus::StorePassword(const QString &password)
{
    m_storedPassword = password.isEmpty() ? QByteArray() : EncryptStringBuiltIn(password.toUtf8());
}

QString TDatabus::GetStoredPassword() const
{
    if (m_storedPassword.isEmpty()) return QString();
    return QString::fromUtf8(DecryptStringBuiltIn(m_storedPassword));
}

bool TDatabus::RunLoginTask(const QString &database, QString &userName, bool askForPassword,
                            QString &password)
{
    TProTask *task = m_tasks[askForPassword ? bteOnLogin : bteOnLoginData];
    if (!task || !IsAlive()) return false;
    task->SetParamValue(0, Variant(database));
    task->SetParamValue(1, Variant(userName));
    task->SetParamValue(2, Variant(QString()));
    // A bus that is not trusted, or came from outside the user's own files, learns who logged
    // in, never the password.
    const bool withheld = !askForPassword && (!IsTrusted() || (m_url && m_url->IsFromOutside()));
    task->SetParamValue(2, Variant(hexEncrypt(withheld ? QString() : password)));
    bool answer = false;
    try {
        task->SetResultValue(Variant());
        if (task->CanExecute()) task->Execute(this);
        const Variant result = task->ResultValue();
        answer = !result.IsNull() && result.AsBoolean();
    } catch (const std::exception &) {
        answer = false;
    }
    // The enciphered password does not stay behind in the task.
    const QString hex = task->ParamValue(2).AsString();
    task->SetParamValue(2, Variant(QString()));
    if (!answer) return false;
    userName = task->ParamValue(1).AsString();
    password = hexDecrypt(hex);
    return true;
}

bool TDatabus::LoginRetryAllowed(int attempt)
{
    if (TProTask *retry = m_tasks[bteOnLoginRetry]; retry && retry->CanExecute()) {
        retry->SetResultValue(Variant());
        retry->Execute(this);
        const Variant answer = retry->ResultValue();
        return !answer.IsNull() && answer.AsBoolean();
    }
    return m_tasks[bteOnLogin] == nullptr && attempt <= 1;
}

QString TDatabus::SetSessionName(const QString &name)
{
    m_sessionName = name;
    if (m_sessionName.isEmpty()) {
        const auto id = quint32(reinterpret_cast<std::uintptr_t>(QThread::currentThreadId()));
        m_sessionName =
            QStringLiteral("S") + QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
    }
    TSession *session = Sessions().OpenSession(m_sessionName);
    Sessions().SetCurrentSession(session);
    TSession *defaultSession = Sessions().FindSession(QString());
    for (TComponent *component : ComponentList()) {
        // A database of the default session counts as one without a session name.
        auto *database = dynamic_cast<TMyDatabase *>(component);
        if (database && database->Session() == defaultSession)
            database->SetSessionName(m_sessionName);
    }
    for (TProtoNode *node : m_nodes) ApplySessionToNode(node);
    return m_sessionName;
}

void TDatabus::ApplySessionToNode(TProtoNode *node)
{
    TDataNode *data = node ? node->AsDataNode() : nullptr;
    TDataSet *dataSet = data ? data->DataSet() : nullptr;
    if (!dataSet) return;
    const TPropInfo *prop = GetPropInfo(dataSet, QStringLiteral("SessionName"));
    if (!prop) return;
    const TTypeKind kind = prop->PropType()->Kind;
    if (kind == tkString || kind == tkLString || kind == tkWString)
        SetStrProp(dataSet, prop, m_sessionName);
}
