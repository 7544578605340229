#pragma once

#include <QDialog>

class QLineEdit;
class QPushButton;

// `TfVvod`, the amount dialog (title "Введите сумму", which its caller replaces): one amount
// field, right-aligned, digits and the decimal comma, initially "0,00", and "ОК" / "Отмена".
// It has no result of its own: the caller reads text() once it has closed.
//   "ОК"      an amount closes it with the text as typed; anything else shows the conversion
//             error and it stays open
//   "Отмена"  (also Esc) sets the text to "0,00" and closes it, so the caller reads 0
//   the frame's close button closes it with the text as typed
// It lives as long as the program and keeps its text between uses. GUI thread only.
class TfVvod : public QDialog {
    Q_OBJECT
public:
    explicit TfVvod(QWidget* parent = nullptr);

    QString text() const;
    QLineEdit* field() const { return m_field; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void confirm();
    void cancel();

    QLineEdit* m_field;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
