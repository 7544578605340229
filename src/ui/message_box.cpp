/*
 * Routes every message box through two hooks held in function-local statics, empty until a test
 * sets them. Each call builds a Message, using the application's display name for an empty title,
 * then hands it to the hook if one is set or else shows a real box. ask runs a modal Yes/No box,
 * show opens a box and returns at once, showAndWait runs a modal box until it closes.
 */
#include "ui/message_box.h"

#include <QApplication>

namespace message_box {
namespace {

// Created on first use and empty until setHandler assigns it, so the real boxes are the default.
Handler& handler() {
    static Handler instance;
    return instance;
}

Answerer& answerer() {
    static Answerer instance;
    return instance;
}

} // namespace

bool ask(QWidget* parent, const QString& title, const QString& text) {
    Message message{QMessageBox::Question,
                    title.isEmpty() ? QApplication::applicationDisplayName() : title, text};
    if (answerer()) {
        return answerer()(message);
    }
    QMessageBox box(message.icon, message.title, message.text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    // No is the default button, so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void setAnswerer(Answerer answerer) {
    message_box::answerer() = std::move(answerer);
}

void show(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& text) {
    Message message{icon, title.isEmpty() ? QApplication::applicationDisplayName() : title, text};
    if (handler()) {
        handler()(message);
        return;
    }
    // Made on the heap because the call returns before the box closes; WA_DeleteOnClose frees it.
    auto* box = new QMessageBox(message.icon, message.title, message.text, QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Without a parent a window-modal box would block nothing; keep it a plain window then.
    box->setWindowModality(parent ? Qt::WindowModal : Qt::NonModal);
    box->show();
}

void showAndWait(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                 const QString& text) {
    Message message{icon, title.isEmpty() ? QApplication::applicationDisplayName() : title, text};
    if (handler()) {
        handler()(message);
        return;
    }
    QMessageBox box(message.icon, message.title, message.text, QMessageBox::Ok, parent);
    box.exec();
}

void setHandler(Handler handler) {
    message_box::handler() = std::move(handler);
}

} // namespace message_box
