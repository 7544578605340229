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

// Tests: while a handler is set, messages go to it and no box is shown. An empty handler
// restores the boxes.
void setHandler(Handler handler);

} // namespace message_box
