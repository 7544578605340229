/*
 * Builds the number fields from three parts: an anchored pattern per kind, a validator that turns
 * a point into a comma before matching, and a hint tooltip tied to the line edit's inputRejected
 * signal. attach() puts them together on a field. Decimal kinds also get the initial-zero filter.
 * makeEditor() and Delegate produce frameless, right-aligned fields with attach() already applied.
 */
#include "ui/number_input.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolTip>

namespace number_input {
namespace {

// How long the refusal tooltip stays up, in milliseconds (3 s).
constexpr int kHintMs = 3000;

// The first key typed into a field that still shows the initial "0,00" replaces it, wherever
// the click put the cursor: typed after it, "500.5" would read "5005,00".
class InitialZero : public QObject {
public:
    using QObject::QObject;

protected:
    // Selecting all the text before the key arrives makes the typed character replace "0,00". Keys
    // without printable text (arrows, Backspace) leave the text alone, and so does an existing
    // selection. Returning false lets the key through to the field.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* edit = static_cast<QLineEdit*>(watched);
            const auto* key = static_cast<QKeyEvent*>(event);
            if (!key->text().isEmpty() && key->text().at(0).isPrint() &&
                edit->text() == QLatin1String("0,00") && !edit->hasSelectedText()) {
                edit->selectAll();
            }
        }
        return false;
    }
};

// Built once and anchored, so the whole text must match. Every part is optional, so the empty text
// and partial input such as "12," or "-" are in the language. Decimal takes "12,5" but refuses
// "12,34567", which has five decimals.
const QRegularExpression& language(Kind kind) {
    static const QRegularExpression decimal(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{0,10}(,[0-9]{0,4})?")));
    static const QRegularExpression signedDecimal(
        QRegularExpression::anchoredPattern(QStringLiteral("-?[0-9]{0,10}(,[0-9]{0,4})?")));
    static const QRegularExpression whole(
        QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{0,18}")));
    switch (kind) {
    case Kind::Decimal:
        return decimal;
    case Kind::SignedDecimal:
        return signedDecimal;
    case Kind::Whole:
        break;
    }
    return whole;
}

} // namespace

QString refusalHint(Kind kind) {
    return kind == Kind::Whole ? QStringLiteral("Допустимы только цифры")
                               : QStringLiteral("Допустимы только цифры и десятичная запятая "
                                                "(точка вводится как запятая)");
}

Validator::Validator(Kind kind, QObject* parent)
    : QValidator(parent)
    , m_kind(kind) {}

// Only Acceptable or Invalid is ever returned, because partial input is already in the language. A
// point becomes a comma one for one, so the length and the cursor position stay valid.
QValidator::State Validator::validate(QString& input, int& pos) const {
    Q_UNUSED(pos); // the replacement keeps every character where it was
    if (m_kind != Kind::Whole) {
        input.replace(u'.', u',');
    }
    return language(m_kind).match(input).hasMatch() ? Acceptable : Invalid;
}

void attach(QLineEdit* edit, Kind kind) {
    // The validator and the filter are parented to edit, so they are deleted with it.
    edit->setValidator(new Validator(kind, edit));
    showRefusals(edit, kind);
    if (kind != Kind::Whole) {
        edit->installEventFilter(new InitialZero(edit));
    }
}

void showRefusals(QLineEdit* edit, Kind kind) {
    // With edit as the context object, the connection ends when the field is destroyed.
    QObject::connect(edit, &QLineEdit::inputRejected, edit, [edit, kind] {
        // Shown just below the field, where the operator is looking.
        QToolTip::showText(edit->mapToGlobal(QPoint(0, edit->height())), refusalHint(kind), edit,
                           QRect(), kHintMs);
    });
}

QLineEdit* makeEditor(QWidget* parent, Kind kind) {
    auto* edit = new QLineEdit(parent);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    attach(edit, kind);
    return edit;
}

Delegate::Delegate(Kind kind, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_kind(kind) {}

QWidget* Delegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                const QModelIndex&) const {
    return makeEditor(parent, m_kind);
}

} // namespace number_input
