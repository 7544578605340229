#include "ui/amount_dialog.h"

#include "exchange/supervisor_receipt.h"
#include "ui/message_box.h"
#include "ui/number_input.h"
#include "ui/window_places.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kInitialText = QStringLiteral("0,00");
// Room the frame of a dialog takes in its title bar: the icon and the close button, with some
// to spare.
constexpr int kTitleBarButtons = 96;

} // namespace

TfVvod::TfVvod(QWidget* parent)
    : QDialog(parent)
    , m_heading(new QLabel(this))
    , m_field(new QLineEdit(kInitialText, this))
    , m_ok(new QPushButton(QStringLiteral("ОК"), this))
    , m_cancel(new QPushButton(QStringLiteral("Отмена"), this)) {
    setObjectName(QStringLiteral("TfVvod"));
    setWindowTitle(QStringLiteral("Введите сумму"));
    setModal(true);

    // The title says what the amount is for; it is said in the dialog too, since a title bar
    // can be too short for it.
    m_heading->setObjectName(QStringLiteral("heading"));
    QFont bold = m_heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.15);
    m_heading->setFont(bold);
    auto* label = new QLabel(QStringLiteral("Введите сумму:"), this);
    label->setBuddy(m_field);
    m_field->setObjectName(QStringLiteral("amountField"));
    m_field->setAlignment(Qt::AlignRight);
    number_input::attach(m_field, number_input::Kind::Decimal);
    m_field->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("9999999999,99")) + 24);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setDefault(true);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_ok, QDialogButtonBox::AcceptRole);
    buttons->addButton(m_cancel, QDialogButtonBox::RejectRole);
    // The roles only place the buttons; what they do is set here.
    disconnect(buttons, nullptr, this, nullptr);
    connect(m_ok, &QPushButton::clicked, this, &TfVvod::confirm);
    connect(m_cancel, &QPushButton::clicked, this, &TfVvod::cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_heading);
    layout->addWidget(label);
    layout->addWidget(m_field);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    showTitle();
    window_places::keepOnScreen(this);
}

void TfVvod::changeEvent(QEvent* event) {
    if (event->type() == QEvent::WindowTitleChange) {
        showTitle();
    }
    QDialog::changeEvent(event);
}

void TfVvod::showTitle() {
    m_heading->setText(windowTitle());
    // Wide enough for the whole title bar text: the title, and the program's name that the
    // window system adds, beside the icon and the buttons of the frame.
    QString shown = windowTitle();
    const QString program = QGuiApplication::applicationDisplayName();
    if (!program.isEmpty() && !shown.contains(program)) {
        shown += QStringLiteral(" — ") + program;
    }
    QFont titleFont = font();
    titleFont.setBold(true);
    m_heading->setMinimumWidth(QFontMetrics(titleFont).horizontalAdvance(shown) + kTitleBarButtons);
}

QString TfVvod::text() const {
    return m_field->text();
}

void TfVvod::confirm() {
    if (!parseEnteredAmount(m_field->text())) {
        message_box::show(this, QMessageBox::Warning, windowTitle(),
                          "«" + m_field->text() + "» - неверное значение суммы");
        m_field->setFocus();
        return;
    }
    accept();
}

void TfVvod::cancel() {
    m_field->setText(kInitialText);
    reject();
}

void TfVvod::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    QDialog::keyPressEvent(event);
}
