#include "ui/qt_translations.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Qt's own texts (message-box buttons, a text field's context menu) read in Russian once the
// desktop program has loaded Qt's translations, whatever the system's language.
TEST(QtTranslations, MessageBoxButtonsAndTheFieldMenuReadInRussian) {
    QTranslator* translator = qt_translations::install(QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "Qt's Russian translations are not installed";

    QMessageBox box(QMessageBox::Question, "Настройки", "Вы хотите принять изменения?",
                    QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(box.button(QMessageBox::Yes)->text(), "&Да");
    EXPECT_EQ(box.button(QMessageBox::No)->text(), "&Нет");

    QLineEdit edit("текст");
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            texts << action->text();
        }
    }
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& text : texts) {
        // No English left: every item has Cyrillic letters.
        EXPECT_TRUE(text.contains(QRegularExpression("[А-Яа-яЁё]"))) << text.toStdString();
    }

    QCoreApplication::removeTranslator(translator);
    delete translator;
}

} // namespace
