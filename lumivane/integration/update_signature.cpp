/*
 * Checks a file's bytes against an Ed25519 signature through OpenSSL. The key is decoded and
 * tested first, then the signature is brought to its 64 raw bytes, and only then is the file read
 * and the check run. Each failing step stores a reason and returns false; on success the reason is
 * left as it was.
 */
#include "lumivane/integration/update_signature.h"

#include <QFile>
#include <QRegularExpression>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

namespace {

// Lets unique_ptr release the OpenSSL key on each return path.
struct TKeyFree {
    void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }
};
struct TContextFree {
    void operator()(EVP_MD_CTX *context) const { EVP_MD_CTX_free(context); }
};

// The DER bytes of a PEM public key; the key may stand on one line (as a setting holds it).
QByteArray PemBody(const QString &pem)
{
    static const QRegularExpression armour(QStringLiteral("-----(BEGIN|END) PUBLIC KEY-----"));
    // Also matches a backslash followed by n, the way a one-line setting may hold a line break.
    static const QRegularExpression space(QStringLiteral("\\s+|\\\\n"));
    QString body = pem;
    if (!body.contains(armour)) return QByteArray();
    body.remove(armour).remove(space);
    const auto decoded =
        QByteArray::fromBase64Encoding(body.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? *decoded : QByteArray();
}

} // namespace

bool VerifyFileSignature(const QString &fileName, const QByteArray &signature,
                         const QString &publicKeyPem, QString &reason)
{
    const QByteArray der = PemBody(publicKeyPem);
    if (der.isEmpty()) {
        reason = QStringLiteral("No public key to check the signature with.");
        return false;
    }
    const auto *cursor = reinterpret_cast<const unsigned char *>(der.constData());
    // d2i_PUBKEY moves the pointer it is given, hence the separate cursor; unreadable DER yields
    // null.
    std::unique_ptr<EVP_PKEY, TKeyFree> key(d2i_PUBKEY(nullptr, &cursor, long(der.size())));
    if (!key || EVP_PKEY_id(key.get()) != EVP_PKEY_ED25519) {
        reason = QStringLiteral("The public key is no Ed25519 key.");
        return false;
    }
    QByteArray raw = signature.trimmed();
    // 64 bytes count as raw. Base64 of 64 bytes is 88 characters long with padding, so the length
    // tells the two forms apart.
    if (raw.size() != 64) {
        const auto decoded =
            QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors);
        raw = decoded ? *decoded : QByteArray();
    }
    if (raw.size() != 64) {
        reason = QStringLiteral("The signature is missing or malformed.");
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    const QByteArray data = file.readAll();
    std::unique_ptr<EVP_MD_CTX, TContextFree> context(EVP_MD_CTX_new());
    // Ed25519 takes the whole message in one call and no digest name. OpenSSL can return negative
    // values for errors, so only 1 counts as valid.
    const bool valid =
        context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
        EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(raw.constData()),
                         size_t(raw.size()),
                         reinterpret_cast<const unsigned char *>(data.constData()),
                         size_t(data.size())) == 1;
    if (!valid) reason = QStringLiteral("The signature does not match the file.");
    return valid;
}
