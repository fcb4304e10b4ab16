#pragma once
// The About box: the open bus's about data (emblem, version, rights notice and description)
// above the program's own name, version and legal notice.

#include <QDialog>
#include <QString>

class QLabel;
class QFrame;
class QTextEdit;
class TDatabus;
class TPicture;

class TAboutBox : public QDialog {
public:
    explicit TAboutBox(QWidget *owner = nullptr);

    /// Fills the upper block: the emblem (none for an empty picture), "Version: <version>"
    /// (nothing for an empty version), the rights notice and the information text.
    void SetAbout(const QString &version, const QString &rights, TPicture *picture,
                  const QString &info);

    QLabel *Emblem() const { return m_img2; }
    QLabel *BusVersion() const { return m_ver2; }
    QLabel *Rights() const { return m_cpr; }
    QTextEdit *Info() const { return m_info; }
    QLabel *ProgramVersion() const { return m_ver; }
    QLabel *LegalNotice() const { return m_l3; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *m_img2;
    QLabel *m_ver2;
    QLabel *m_cpr;
    QFrame *m_bvl1;
    QTextEdit *m_info;
    QLabel *m_ver;
    QLabel *m_l3;
    bool m_hasEmblem = false;
};

/// Runs the About box modally under the caption.
void ShowAboutBox(const QString &caption, const QString &version, const QString &rights,
                  TPicture *picture, const QString &info);
/// The About box of the bus: its About data, and for an empty description the configured
/// "About" text of the user interface's language.
void ShowBusAboutBox(TDatabus *bus, const QString &caption);
/// The text the About box of the bus shows below its emblem.
QString BusAboutText(TDatabus *bus);
