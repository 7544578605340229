#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// `TfVvod`, the amount dialog (title "Введите сумму", which its caller replaces): the title
// again as a heading (the caller's title is what says cash in or out, and a title bar may cut
// it; the dialog is as wide as its whole title), one amount field, right-aligned, digits and
// the decimal comma (a point typed becomes one), initially "0,00", and "ОК" / "Отмена".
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
    QLabel* heading() const { return m_heading; }
    QPushButton* okButton() const { return m_ok; }
    QPushButton* cancelButton() const { return m_cancel; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void confirm();
    void cancel();
    void showTitle();

    QLabel* m_heading;
    QLineEdit* m_field;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};
