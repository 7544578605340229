#include "ui/themes.h"

#include <QApplication>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

// Puts the system theme back so other tests see the platform's look.
class ThemesTest : public ::testing::Test {
protected:
    void TearDown() override { themes::apply(themes::kSystem); }
};

TEST_F(ThemesTest, EachThemeSetsItsStyleAndColours) {
    const QString platformStyle = QApplication::style()->name();
    struct Case {
        int theme;
        QString style;
        QColor window;
        QColor text;
    };
    const Case cases[] = {
        {themes::kDark, "fusion", themes::darkPalette().color(QPalette::Window),
         themes::darkPalette().color(QPalette::Text)},
        {themes::kLight, "fusion", themes::lightPalette().color(QPalette::Window),
         themes::lightPalette().color(QPalette::Text)},
        {themes::kSystem, platformStyle,
         QApplication::style()->standardPalette().color(QPalette::Window),
         QApplication::style()->standardPalette().color(QPalette::Text)},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(themes::apply(c.theme)) << "theme " << c.theme;
        EXPECT_EQ(QApplication::style()->name().toLower(), c.style.toLower())
            << "theme " << c.theme;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), c.window) << "theme " << c.theme;
        EXPECT_EQ(QApplication::palette().color(QPalette::Text), c.text) << "theme " << c.theme;
    }
}

TEST_F(ThemesTest, DarkPaletteReadsLightOnDark) {
    const QPalette dark = themes::darkPalette();
    EXPECT_LT(dark.color(QPalette::Base).lightness(), 64);
    EXPECT_GT(dark.color(QPalette::Text).lightness(), 180);
    EXPECT_GT(dark.color(QPalette::ButtonText).lightness(), 180);
}

TEST_F(ThemesTest, UnknownValueChangesNothing) {
    ASSERT_TRUE(themes::apply(themes::kDark));
    for (int theme : {-1, 3, 42}) {
        EXPECT_FALSE(themes::apply(theme)) << "theme " << theme;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  themes::darkPalette().color(QPalette::Window))
            << "theme " << theme;
    }
}

} // namespace
