/*
 * Checks the number_input rules for three kinds of field, first by typing keys into a QLineEdit
 * set up with attach, then by passing pasted text straight to a Validator. A point is taken as the
 * decimal comma. Decimal fields keep at most four decimals and take no sign, SignedDecimal allows
 * a leading minus, and Whole refuses both separators. A refused key leaves the text as it was and
 * shows the kind's refusalHint as a tool tip.
 */
#include "ui/number_input.h"

#include <QLineEdit>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

using number_input::Kind;

// Keys typed one by one into a number field, as an operator types them.
TEST(NumberInput, APointIsTheDecimalCommaAndOtherKeysAreRefusedVisibly) {
    // One typing case: the field kind, its starting text, the keys typed, the expected text, and
    // whether a refusal hint should be showing after the last key.
    struct Case {
        Kind kind;
        const char* before;
        const char* typed;
        const char* after;
        bool refused; // the hint was shown
    };
    // A starting text of "0,00" is replaced by the first key, while a starting "7" is kept and
    // typed on, giving "70,5".
    const Case cases[] = {
        {Kind::Decimal, "", "500.5", "500,5", false},
        {Kind::Decimal, "", "1,25", "1,25", false},
        {Kind::Decimal, "", ".5", ",5", false},
        {Kind::Decimal, "", "1.2.3", "1,23", true},       // a second separator
        {Kind::Decimal, "", "12a", "12", true},           // a letter
        {Kind::Decimal, "", "-3", "3", true},             // no sign
        {Kind::Decimal, "", "0.12345", "0,1234", true},   // four decimals
        {Kind::Decimal, "0,00", "500.5", "500,5", false}, // the initial 0,00 is replaced
        {Kind::Decimal, "7", "0.5", "70,5", false},       // any other text is typed on
        {Kind::SignedDecimal, "", "-2.5", "-2,5", false},
        {Kind::SignedDecimal, "", "2-", "2", true},
        {Kind::Whole, "", "1005", "1005", false},
        {Kind::Whole, "", "10.5", "105", true},
        {Kind::Whole, "", "1,5", "15", true},
    };
    for (const Case& c : cases) {
        // A new field for each case, so no text or validator from an earlier case carries over.
        QLineEdit edit;
        number_input::attach(&edit, c.kind);
        edit.setText(QString::fromUtf8(c.before));
        edit.show();
        // Clears any tool tip left by an earlier case, so visibility reflects only this case's
        // keys.
        QToolTip::hideText();
        QTest::keyClicks(&edit, QString::fromUtf8(c.typed));
        // Label for failure messages: the starting text plus the keys typed.
        const std::string name = std::string(c.before) + " + " + c.typed;
        EXPECT_EQ(edit.text().toStdString(), c.after) << name;
        EXPECT_EQ(QToolTip::isVisible(), c.refused) << name;
        if (c.refused) {
            EXPECT_EQ(QToolTip::text(), number_input::refusalHint(c.kind)) << name;
        }
    }
    // Leaves no hint showing for later tests.
    QToolTip::hideText();
}

// Pasted text goes through the same rules.
TEST(NumberInput, PastedTextIsTakenLikeTypedText) {
    // The validator is used on its own, because pasted text reaches it whole rather than key by
    // key.
    number_input::Validator decimal(Kind::Decimal);
    struct Case {
        const char* text;
        const char* becomes;
        bool acceptable;
    };
    // Points become commas even in text that is not acceptable: "1.5." turns into "1,5," and is
    // still rejected, while "1 000" is rejected unchanged.
    for (const Case& c : {Case{"1.5", "1,5", true}, Case{"12,50", "12,50", true},
                          Case{"1 000", "1 000", false}, Case{"1.5.", "1,5,", false}}) {
        QString text = QString::fromUtf8(c.text);
        // The cursor position is passed by reference; these cases check only the text and the
        // verdict.
        int pos = 0;
        const bool acceptable = decimal.validate(text, pos) == QValidator::Acceptable;
        EXPECT_EQ(acceptable, c.acceptable) << c.text;
        EXPECT_EQ(text.toStdString(), c.becomes) << c.text;
    }
}

} // namespace
