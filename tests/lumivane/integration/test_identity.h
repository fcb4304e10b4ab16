#pragma once
// A TLS identity for 127.0.0.1 that openssl makes for the test run, and a scope that trusts it.

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTemporaryDir>

// A certificate for 127.0.0.1 made by openssl for the test run.
struct TTestIdentity {
    QSslCertificate Certificate;
    QSslKey Key;
};

inline const TTestIdentity &Identity()
{
    static const TTestIdentity identity = [] {
        TTestIdentity made;
        QTemporaryDir folder;
        const QString key = folder.filePath(QStringLiteral("key.pem"));
        const QString cert = folder.filePath(QStringLiteral("cert.pem"));
        QProcess openssl;
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out",
                       cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                       "subjectAltName=IP:127.0.0.1"});
        openssl.waitForFinished(60000);
        QFile certFile(cert);
        QFile keyFile(key);
        if (certFile.open(QIODevice::ReadOnly) && keyFile.open(QIODevice::ReadOnly)) {
            made.Certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
            made.Key = QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem);
        }
        return made;
    }();
    return identity;
}

// Trusts the test's certificate for the test's duration.
class TTrustTestCertificate {
public:
    TTrustTestCertificate() : m_saved(QSslConfiguration::defaultConfiguration())
    {
        QSslConfiguration trusting = m_saved;
        trusting.addCaCertificate(Identity().Certificate);
        QSslConfiguration::setDefaultConfiguration(trusting);
    }
    ~TTrustTestCertificate() { QSslConfiguration::setDefaultConfiguration(m_saved); }

private:
    QSslConfiguration m_saved;
};
