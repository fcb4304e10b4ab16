#pragma once
// The check of a downloaded program against its detached signature: an Ed25519 signature over
// the file's bytes, checked with the public key the configuration names.

#include <QByteArray>
#include <QString>

/// The public key in PEM form ("-----BEGIN PUBLIC KEY-----" ...), on one line or on several; the
/// signature raw (64 bytes) or in base64. True when the signature over the file's bytes checks
/// out; otherwise false and the reason.
bool VerifyFileSignature(const QString &fileName, const QByteArray &signature,
                         const QString &publicKeyPem, QString &reason);
