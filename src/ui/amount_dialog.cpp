#include "ui/amount_dialog.h"

#include "exchange/supervisor_receipt.h"
#include "ui/message_box.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

const QString kInitialText = QStringLiteral("0,00");

} // namespace

TfVvod::TfVvod(QWidget* parent)
    : QDialog(parent)
    , m_field(new QLineEdit(kInitialText, this))
    , m_ok(new QPushButton(QStringLiteral("ОК"), this))
    , m_cancel(new QPushButton(QStringLiteral("Отмена"), this)) {
    setObjectName(QStringLiteral("TfVvod"));
    setWindowTitle(QStringLiteral("Введите сумму"));
    setModal(true);

    auto* label = new QLabel(QStringLiteral("Введите сумму:"), this);
    label->setBuddy(m_field);
    m_field->setObjectName(QStringLiteral("amountField"));
    m_field->setAlignment(Qt::AlignRight);
    m_field->setValidator(
        new QRegularExpressionValidator(QRegularExpression("[0-9]{0,10}(,[0-9]{0,4})?"), this));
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
    layout->addWidget(label);
    layout->addWidget(m_field);
    layout->addSpacing(6);
    layout->addWidget(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);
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
