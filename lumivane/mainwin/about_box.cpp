/*
 * Shows a modal window with the open bus's about data above the program's own. The constructor
 * builds the widgets and fills the program's block; SetAbout then fills the bus's block and notes
 * whether there is an emblem, and showEvent uses that note to show or hide the upper parts of the
 * block. SetAbout therefore has to run before the window is shown. ShowBusAboutBox is the way in
 * for a bus: it gathers the text, falling back to the configuration, and hands everything to
 * ShowAboutBox.
 */
#include "lumivane/mainwin/about_box.h"

#include "lumivane/foundation/environment.h"
#include "lumivane/foundation/folders.h"
#include "lumivane/foundation/key_services.h"
#include "lumivane/foundation/lexicon.h"
#include "lumivane/model/bus/bus_about.h"
#include "lumivane/model/bus/config_man.h"
#include "lumivane/model/bus/databus.h"
#include "platform/rtl/strings.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

namespace {

// Lexicon number of the word put before the bus's version, so the label follows the lexicon's
// language.
constexpr int kLexVersion = 135;

QFrame *Bevel(QWidget *parent, const char *name)
{
    auto *bevel = new QFrame(parent);
    bevel->setObjectName(QString::fromLatin1(name));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    return bevel;
}

// Takes the picture from the application's window icon. With no icon set the result is a null
// pixmap, and the label that gets it stays blank.
QPixmap ProgramPicture(int side)
{
    const QIcon icon = QApplication::windowIcon();
    return icon.isNull() ? QPixmap() : icon.pixmap(side, side);
}

} // namespace

TAboutBox::TAboutBox(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("AboutBox"));
    // ShowAboutBox keeps the box on the stack, so Qt must not delete it on closing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    QFont face(QStringLiteral("Tahoma"));
    // A size in pixels keeps the text in step with the pixel sizes of the window below, whatever
    // the screen's resolution setting.
    face.setPixelSize(11);
    setFont(face);
    // The 14 is the 7-pixel margin of the outer layout counted on both sides, which makes 437 by
    // 317.
    resize(423 + 14, 303 + 14);

    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(7, 7, 7, 7);
    // The program's logo on a lowered panel at the left.
    auto *logoPanel = new QFrame(this);
    logoPanel->setObjectName(QStringLiteral("LogoPanel"));
    logoPanel->setFrameShape(QFrame::Panel);
    logoPanel->setFrameShadow(QFrame::Sunken);
    auto *logoLayout = new QVBoxLayout(logoPanel);
    auto *logo = new QLabel(logoPanel);
    logo->setObjectName(QStringLiteral("Logo"));
    logo->setPixmap(ProgramPicture(96));
    logo->setAlignment(Qt::AlignCenter);
    logoLayout->addWidget(logo);
    outer->addWidget(logoPanel);

    auto *right = new QVBoxLayout;
    outer->addLayout(right, 1);
    // The bus's block: emblem, version line, rights notice, bevel and description.
    m_img2 = new QLabel(this);
    m_img2->setObjectName(QStringLiteral("Img2"));
    m_img2->setAlignment(Qt::AlignCenter);
    m_ver2 = new QLabel(this);
    m_ver2->setObjectName(QStringLiteral("Ver2"));
    m_cpr = new QLabel(this);
    m_cpr->setObjectName(QStringLiteral("Cpr"));
    // The notice comes from the bus, so it is shown letter for letter; by default a label would
    // guess, and could render angle brackets as markup.
    m_cpr->setTextFormat(Qt::PlainText);
    m_cpr->setWordWrap(true);
    m_bvl1 = Bevel(this, "Bvl1");
    m_info = new QTextEdit(this);
    m_info->setObjectName(QStringLiteral("Info"));
    m_info->setReadOnly(true);
    m_info->setFrameShape(QFrame::NoFrame);
    m_info->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette face2 = m_info->palette();
    // The read-only text takes the colour of a button face, so it looks like part of the window
    // and not like an input field.
    face2.setColor(QPalette::Base, palette().color(QPalette::Button));
    m_info->setPalette(face2);
    right->addWidget(m_img2);
    right->addWidget(m_ver2);
    right->addWidget(m_cpr);
    right->addWidget(m_bvl1);
    right->addWidget(m_info, 1);

    // The program's block.
    right->addWidget(Bevel(this, "Bvl2"));
    auto *program = new QHBoxLayout;
    auto *img = new QLabel(this);
    img->setObjectName(QStringLiteral("Img"));
    img->setPixmap(ProgramPicture(32));
    program->addWidget(img, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    auto *ad = new QLabel(QStringLiteral("front-end data\nmanagement system"), this);
    ad->setObjectName(QStringLiteral("Ad"));
    m_ver = new QLabel(QStringLiteral("Version : ") + GetOwnFileVersion(), this);
    m_ver->setObjectName(QStringLiteral("Ver"));
    auto *l2 = new QLabel(ProgramName() + QStringLiteral(" is made by Vantreel."), this);
    l2->setObjectName(QStringLiteral("L2"));
    m_l3 = new QLabel(GetOwnVersionValue(QStringLiteral("LegalCopyright")), this);
    m_l3->setObjectName(QStringLiteral("L3"));
    m_l3->setTextFormat(Qt::PlainText);
    // Without a legal notice in the program's version data the label is hidden and takes no room
    // in the layout.
    m_l3->setVisible(!m_l3->text().isEmpty());
    texts->addWidget(ad);
    texts->addWidget(m_ver);
    texts->addWidget(l2);
    texts->addWidget(m_l3);
    program->addLayout(texts, 1);
    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("btOK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    program->addWidget(ok, 0, Qt::AlignBottom);
    right->addLayout(program);
}

// Copies what it is given into the widgets and keeps no pointer to the picture. A null picture, a
// picture without a graphic and an empty graphic all count as no emblem. Calling it on a window
// already shown changes the texts, but the parts are shown or hidden at the next show event.
void TAboutBox::SetAbout(const QString &version, const QString &rights, TPicture *picture,
                         const QString &info)
{
    const TGraphic *graphic = picture ? picture->Graphic() : nullptr;
    m_hasEmblem = graphic && !graphic->Empty();
    m_img2->setPixmap(m_hasEmblem ? QPixmap::fromImage(graphic->Image()) : QPixmap());
    m_ver2->setText(version.isEmpty() ? QString()
                                      : LexiconText(kLexVersion) + QStringLiteral(": ") + version);
    m_cpr->setText(rights);
    m_info->setPlainText(info);
}

void TAboutBox::showEvent(QShowEvent *event)
{
    // Without an emblem the bus's block is the description alone, from the top.
    for (QWidget *part : {static_cast<QWidget *>(m_img2), static_cast<QWidget *>(m_ver2),
                          static_cast<QWidget *>(m_cpr), static_cast<QWidget *>(m_bvl1)})
        part->setVisible(m_hasEmblem);
    // Centres on the primary screen's area free of task bars. With 1920 by 1080 free from the
    // origin, the centre is (959, 539); a 437 by 317 box has its own centre at (218, 158), so it
    // moves to (741, 381).
    if (QScreen *screen = QApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    QDialog::showEvent(event);
}

void ShowAboutBox(const QString &caption, const QString &version, const QString &rights,
                  TPicture *picture, const QString &info)
{
    TAboutBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.SetAbout(version, rights, picture, info);
    box.exec();
}

// The trimmed copy serves the test alone: a description of blanks counts as empty, while a real
// one is returned with its own spacing. Without a configuration manager the fallback is an empty
// text.
QString BusAboutText(TDatabus *bus)
{
    const QString description = bus->About()->Description()->Text().trimmed();
    if (!description.isEmpty()) return bus->About()->Description()->Text();
    if (!ConfigMan) return QString();
    return ConfigMan->ReadValue(QStringLiteral("About"),
                                AppendUILanguage(QStringLiteral("MiniHelp")), QString());
}

void ShowBusAboutBox(TDatabus *bus, const QString &caption)
{
    ShowHourglass();
    // The guard gives the cursor back if fetching the text throws. On the normal path it is
    // dismissed and the cursor restored by hand, once, before the modal box opens; otherwise the
    // hourglass would stay over the box until it closes.
    auto restore = qScopeGuard([] { RestoreCursor(); });
    const QString text = BusAboutText(bus);
    restore.dismiss();
    RestoreCursor();
    ShowAboutBox(caption, bus->About()->Version(), bus->About()->Copyright(),
                 bus->About()->Emblem(), text);
}
