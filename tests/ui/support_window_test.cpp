#include "ui/support_window.h"
#include "ui_test_support.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString kIncomplete = QStringLiteral(
    "Номер телефона введён не полностью. Введите все 10 цифр номера или оставьте поле пустым.");

// The phone field of "Тех.поддержка": typing starts at the first free digit wherever the click
// went, and a number typed in part is refused before anything is sent. Without an engine the
// sending itself fails ("Что-то пошло не так!!!"), which shows that a request went that far.
TEST(SupportWindow, PhoneTypingStartsAtTheFirstFreeDigitAndAPartNumberIsRefused) {
    SupportWindow window(nullptr, nullptr);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* phone = window.findChild<QLineEdit*>("num_tel");
    ASSERT_NE(phone, nullptr);
    const QPoint farRight(phone->width() - 4, phone->height() / 2);

    QTest::mouseClick(phone, Qt::LeftButton, {}, farRight);
    QCoreApplication::processEvents();
    EXPECT_EQ(phone->cursorPosition(), 3) << "just after +7(";
    QTest::keyClicks(phone, "916");
    EXPECT_EQ(phone->displayText(), "+7(916)___-__-__");
    QTest::mouseClick(phone, Qt::LeftButton, {}, farRight);
    QCoreApplication::processEvents();
    EXPECT_EQ(phone->cursorPosition(), 7);

    CapturedMessages messages;
    auto* send = window.findChild<QPushButton*>("send");
    send->click();
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].text, kIncomplete);
    EXPECT_EQ(QApplication::focusWidget(), phone);
    EXPECT_TRUE(window.isVisible());

    QTest::mouseClick(phone, Qt::LeftButton, {}, farRight);
    QCoreApplication::processEvents();
    QTest::keyClicks(phone, "1234567");
    EXPECT_EQ(phone->text(), "+7(916)123-45-67");
    for (const QString& number : {QStringLiteral("+7(916)123-45-67"), QString()}) {
        phone->setText(number);
        send->click();
        ASSERT_FALSE(messages.all().empty());
        EXPECT_EQ(messages.all().back().text, "Что-то пошло не так!!!")
            << number.toStdString() << ": a whole number, or none, is sent";
    }
}

} // namespace
