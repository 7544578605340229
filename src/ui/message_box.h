#pragma once

#include <QMessageBox>
#include <QString>
#include <functional>

class QWidget;

// Every message box of the desktop app goes through here, so a test can take the message
// instead of a window appearing.
namespace message_box {

struct Message {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

using Handler = std::function<void(const Message&)>;

// Shows the message in a box that does not block the caller: the box opens, the call returns,
// and the box deletes itself when the operator closes it. An empty title gives the
// application's display name. GUI thread only.
void show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text);

// The same, but returns only when the operator has closed the box: for a program that ends
// right after the message.
void showAndWait(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text);

// Asks a question with the answers Yes and No and returns true for Yes. The box is modal: the
// event loop (and with it the engine's signals) keeps running while the operator decides.
bool ask(QWidget* parent, const QString& title, const QString& text);

// Tests: while an answerer is set, questions go to it and no box is shown. An empty answerer
// restores the boxes.
using Answerer = std::function<bool(const Message&)>;
void setAnswerer(Answerer answerer);

// Tests: while a handler is set, messages go to it and no box is shown. An empty handler
// restores the boxes.
void setHandler(Handler handler);

} // namespace message_box
