// The program's symmetric cipher: an ISAAC generator keyed by one 32-bit seed, XOR-ed with the
// text together with an autokey advanced from each cipher byte. Texts are byte strings; the
// result always has the length of the input. Stored cipher texts depend on every detail here,
// so the construction and the defaults of TCipherSettings must not change between builds that
// share data.
#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <array>
#include <span>

#include "platform/rtl/object.h"

class TMemoryStream;

// ISAAC pseudo-random generator (32-bit words). Words are handed out from index 0 of each block
// upward.
class TIsaac : public TObject {
public:
    // Copies the seed words (at most 256 are used) and seeds the generator with them.
    explicit TIsaac(std::span<const qint32> seedWords);

    // Clears the state, puts the words (up to index 255; the rest 0) into the results and runs
    // Init(true).
    void Seed(std::span<const qint32> words);
    // ISAAC initialisation; with useSeed the current results are mixed into the state.
    void Init(bool useSeed);
    // One ISAAC step: 256 new result words; the read index restarts at 0.
    void Generate();
    // The next 32-bit word.
    quint32 Next();

private:
    std::array<quint32, 256> results{};
    std::array<quint32, 256> memory{};
    qint32 readIndex = 0;
    quint32 aa = 0;
    quint32 bb = 0;
    quint32 cc = 0;
};

// The cipher's open constants. They are settings so that an installation can choose its own;
// the defaults (set in cipher.cpp, kDefaultCipherSettings) are what every build reads and writes
// unless told otherwise. Texts enciphered under one set can only be read under the same set.
// The built-in key is a secret of the installation: never log or show it.
struct TCipherSettings {
    quint32 Multiplier; // autokey multiplier M
    quint32 Addend;     // autokey addend A
    qint64 BuiltInKey;  // its decimal digits are the built-in key text
};

// The key text under which stored passwords (password rows, SetPassword) are enciphered;
// empty: the built-in key. An installation sets its own under "Main,Security" of the
// configuration. Never log or show it.
extern QString PasswordKey;

// The settings in force (the defaults until SetCipherSettings is called).
TCipherSettings CipherSettings();
// Replaces the settings; meant for start-up, before texts are enciphered or read.
void SetCipherSettings(const TCipherSettings &settings);
// The defaults, for tests and for resetting.
TCipherSettings DefaultCipherSettings();

// The cipher under a 32-bit seed. Never fails; an empty text gives an empty result.
QByteArray EncipherText(const QByteArray &text, quint32 seed);
QByteArray DecipherText(const QByteArray &text, quint32 seed);

// The cipher keyed by the CRC-32 of a key text (a QString key is taken as code page 1251 bytes).
QByteArray EncryptString(const QByteArray &text, const QByteArray &keyText);
QByteArray EncryptString(const QByteArray &text, const QString &keyText);
QByteArray DecryptString(const QByteArray &text, const QByteArray &keyText);
QByteArray DecryptString(const QByteArray &text, const QString &keyText);

// The cipher keyed by the program's built-in key text.
QByteArray EncryptStringBuiltIn(const QByteArray &text);
QByteArray DecryptStringBuiltIn(const QByteArray &text);

// The cipher applied in place to the stream's bytes from its position to its end; the position
// is left where it was. Nothing happens when the position is at or past the end.
void EncipherStream(TMemoryStream &stream, quint32 seed);
void DecipherStream(TMemoryStream &stream, quint32 seed);
void EncryptStream(TMemoryStream &stream, const QString &keyText);
void DecryptStream(TMemoryStream &stream, const QString &keyText);

// Each of the pair is enciphered with the other's former value as key: seal becomes
// EncryptString(seal, sign), sign becomes EncryptString(sign, old seal).
void SignAndSeal(QByteArray &sign, QByteArray &seal);
// True when the pair was made by SignAndSeal from some sign and the seal `expected`.
bool CheckSignSeal(const QByteArray &sign, const QByteArray &seal, const QByteArray &expected);
