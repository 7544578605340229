#include "ui/about_window.h"

#include "ui/artwork.h"
#include "ui/window_places.h"

#include <QDesktopServices>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QUrl>

namespace {

// Kept as UTF-8 bytes and turned into a QString with fromUtf8 where the text box is built.
const char kLicence[] =
    "ЛИЦЕНЗИОННОЕ СОГЛАШЕНИЕ\n\n"
    "1. Программа «Tamblo Чек. Сервер» (далее — Программа) предоставляется пользователю на "
    "условиях настоящего соглашения. Устанавливая и используя Программу, пользователь "
    "принимает эти условия.\n\n"
    "2. Пользователь вправе устанавливать Программу на рабочие места своей организации и "
    "использовать её для печати чеков на зарегистрированной контрольно-кассовой технике.\n\n"
    "3. Пользователь не вправе продавать, сдавать в аренду или иным образом передавать "
    "Программу третьим лицам без согласия правообладателя.\n\n"
    "4. Программа предоставляется «как есть». Правообладатель не отвечает за убытки, "
    "возникшие из-за неправильной настройки кассового оборудования, сбоев связи или "
    "нарушения пользователем требований законодательства о применении ККТ.\n\n"
    "5. Пользователь сам отвечает за сохранность своих данных, паролей кассиров и "
    "настроек облачного сервиса.\n\n"
    "6. Правообладатель вправе выпускать обновления Программы; о новой версии Программа "
    "сообщает сама.";

} // namespace

AboutWindow::AboutWindow(QString version, QString website, QWidget* parent)
    : QDialog(parent)
    , m_website(std::move(website)) {
    setObjectName(QStringLiteral("TfAbout"));
    setWindowTitle(QStringLiteral("О программе"));
    setWindowIcon(artwork::appIcon());
    auto* layout = new QGridLayout(this);
    auto* picture = new QLabel;
    picture->setPixmap(artwork::splashPicture(QSize(480, 200)));
    layout->addWidget(picture, 0, 0, 1, 2);
    m_version = new QLabel(QStringLiteral("Вер. - ") + version);
    m_version->setObjectName(QStringLiteral("version"));
    layout->addWidget(m_version, 1, 0, 1, 2, Qt::AlignRight);
    auto* licence = new QPlainTextEdit(QString::fromUtf8(kLicence));
    licence->setObjectName(QStringLiteral("licence"));
    licence->setReadOnly(true);
    layout->addWidget(licence, 2, 0, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("© Tamblo, сервер фискальных чеков")), 3, 0);
    m_link = new QLabel(QStringLiteral("Наш сайт"));
    m_link->setObjectName(QStringLiteral("link"));
    m_link->setCursor(Qt::PointingHandCursor);
    // With no website the label is never shown, so a click cannot open an empty address.
    m_link->setVisible(!m_website.isEmpty());
    m_link->setToolTip(m_website);
    // A QLabel has no click signal, so the dialog's eventFilter receives the label's mouse events.
    m_link->installEventFilter(this);
    layout->addWidget(m_link, 3, 1, Qt::AlignRight);
    // The size is fixed before keepOnScreen, so the on-screen check uses the final 520 × 520 size.
    setFixedSize(520, 520);
    window_places::keepOnScreen(this);
}

// An already open dialog hidden behind other windows is raised and focused instead of opening
// another.
void AboutWindow::showAbout() {
    show();
    raise();
    activateWindow();
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_link) {
        // Works on a copy of the current font, so only the underline changes.
        QFont font = m_link->font();
        switch (event->type()) {
        case QEvent::Enter:
            font.setUnderline(true);
            m_link->setFont(font);
            break;
        case QEvent::Leave:
            font.setUnderline(false);
            m_link->setFont(font);
            break;
        case QEvent::MouseButtonRelease:
            // fromUserInput adds a scheme when the setting has none.
            QDesktopServices::openUrl(QUrl::fromUserInput(m_website));
            // The release is consumed; the other events go on to QDialog.
            return true;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}
