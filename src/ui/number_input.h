#pragma once

#include <QStyledItemDelegate>
#include <QValidator>

class QLineEdit;

// The number fields of the windows (amounts, quantities, prices, codes): what the operator
// types stays in the system's number format. In a decimal field a point is taken as the
// decimal separator and shown as a comma (many keyboards and numeric pads give a point); any
// other character that does not fit is refused, and the refusal is shown at the field, so a
// keystroke is never dropped unseen. GUI thread only.
namespace number_input {

enum class Kind {
    Decimal,       // up to 10 whole digits and 4 decimals: amounts, quantities, prices
    SignedDecimal, // the same with an optional leading minus (a stock can be short)
    Whole,         // digits only: codes, numbers, passwords
};

// The hint shown at a field when a key is refused.
QString refusalHint(Kind kind);

// Gives edit the validator of kind and shows the hint whenever it refuses a key. In a decimal
// field that shows the initial "0,00", the first key typed replaces it.
void attach(QLineEdit* edit, Kind kind);
// Shows the hint of kind whenever edit's own validator refuses a key (the field of a spin box).
void showRefusals(QLineEdit* edit, Kind kind);

// The validator behind attach(): Acceptable for the field's whole language (the empty text
// included), Invalid for anything else; a point becomes the decimal comma first.
class Validator : public QValidator {
public:
    explicit Validator(Kind kind, QObject* parent = nullptr);
    State validate(QString& input, int& pos) const override;

private:
    Kind m_kind;
};

// A grid column of numbers: its editor is a frameless field of the kind, right-aligned.
class Delegate : public QStyledItemDelegate {
public:
    explicit Delegate(Kind kind, QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

private:
    Kind m_kind;
};

// The editor Delegate makes, for item delegates that pick the editor per column.
QLineEdit* makeEditor(QWidget* parent, Kind kind);

} // namespace number_input
