/*
 * Checks the application themes: `themes::apply` switches the style and palette for each known
 * value and rejects unknown ones, and the light and dark palettes and the controls drawn with them
 * reach minimum contrast ratios. `luminance` and `contrast` turn two colours into a ratio, and
 * `strongest` applies that ratio pixel by pixel over a rectangle of two images. Each test that
 * switches the theme relies on the `ThemesTest` fixture to restore the system theme afterwards, so
 * the order in which tests run does not matter.
 */
#include "ui/themes.h"

#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace {

// The contrast ratio of two colours as the web's accessibility guidelines define it: 1 for
// equal colours, 21 for black on white. Text wants 4.5, the outline or mark of a control 3.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        // Converts a gamma-encoded channel in 0..1 to linear light: 0 stays 0, 1 gives
        // (1.055/1.055)^2.4 = 1, and small values are scaled linearly.
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights sum to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking max and min makes the argument order irrelevant; black on white gives (1 + 0.05) / (0
    // + 0.05) = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The highest contrast between the pixels of one rectangle of two images (or of one image and
// a colour): how well a mark or an outline stands out.
double strongest(const QImage& a, const QImage& b, const QRect& area) {
    // Starts at 1, the ratio of equal colours, so an area where no pixel differs, or an empty
    // area, yields 1.
    double best = 1;
    // QRect's bottom() and right() are inclusive, so `<=` visits exactly the rectangle's pixels.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            best = std::max(best, contrast(a.pixelColor(x, y), b.pixelColor(x, y)));
        }
    }
    return best;
}

// Puts the system theme back so other tests see the platform's look.
class ThemesTest : public ::testing::Test {
protected:
    // gtest runs TearDown even after a failed ASSERT, so a failing test still restores the system
    // theme.
    void TearDown() override { themes::apply(themes::kSystem); }
};

TEST_F(ThemesTest, EachThemeSetsItsStyleAndColours) {
    // Read before any theme is applied; the fixture guarantees that this is the platform style.
    const QString platformStyle = QApplication::style()->name();
    struct Case {
        int theme;
        QString style;
        QColor window;
        QColor text;
    };
    // The expected colours are computed before the loop applies anything, so the system case takes
    // the standard palette of the platform style.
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
        // Compared without regard to case, so a style name that differs only in capitalisation
        // still matches.
        EXPECT_EQ(QApplication::style()->name().toLower(), c.style.toLower())
            << "theme " << c.theme;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), c.window) << "theme " << c.theme;
        EXPECT_EQ(QApplication::palette().color(QPalette::Text), c.text) << "theme " << c.theme;
    }
}

TEST_F(ThemesTest, DarkPaletteReadsLightOnDark) {
    const QPalette dark = themes::darkPalette();
    // QColor lightness runs from 0 to 255, so the base must sit in the darkest quarter and the
    // text above about 70%.
    EXPECT_LT(dark.color(QPalette::Base).lightness(), 64);
    EXPECT_GT(dark.color(QPalette::Text).lightness(), 180);
    EXPECT_GT(dark.color(QPalette::ButtonText).lightness(), 180);
}

TEST_F(ThemesTest, UnknownValueChangesNothing) {
    ASSERT_TRUE(themes::apply(themes::kDark));
    for (int theme : {-1, 3, 42}) {
        // After each rejected value the window colour must still be the dark one, which shows that
        // a failed apply leaves the previous theme in place.
        EXPECT_FALSE(themes::apply(theme)) << "theme " << theme;
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  themes::darkPalette().color(QPalette::Window))
            << "theme " << theme;
    }
}

TEST_F(ThemesTest, EveryColourPairOfTheLightAndDarkThemesReads) {
    struct Pair {
        QPalette::ColorGroup group;
        QPalette::ColorRole text;
        QPalette::ColorRole ground;
        double least;
    };
    const Pair pairs[] = {
        {QPalette::Active, QPalette::WindowText, QPalette::Window, 4.5},
        {QPalette::Active, QPalette::Text, QPalette::Base, 4.5},
        {QPalette::Active, QPalette::Text, QPalette::AlternateBase, 4.5},
        {QPalette::Active, QPalette::ButtonText, QPalette::Button, 4.5},
        {QPalette::Active, QPalette::HighlightedText, QPalette::Highlight, 4.5},
        {QPalette::Active, QPalette::ToolTipText, QPalette::ToolTipBase, 4.5},
        {QPalette::Active, QPalette::Link, QPalette::Base, 4.5},
        {QPalette::Active, QPalette::PlaceholderText, QPalette::Base, 3},
        {QPalette::Disabled, QPalette::WindowText, QPalette::Window, 3},
        {QPalette::Disabled, QPalette::Text, QPalette::Base, 3},
        {QPalette::Disabled, QPalette::ButtonText, QPalette::Button, 3},
    };
    for (const auto& [name, palette] :
         {std::pair{"light", themes::lightPalette()}, std::pair{"dark", themes::darkPalette()}}) {
        for (const Pair& p : pairs) {
            // The colour is read from the given group, so disabled colours are checked separately
            // from active ones.
            EXPECT_GE(contrast(palette.color(p.group, p.text), palette.color(p.group, p.ground)),
                      p.least)
                << name << " " << p.group << " " << p.text << " on " << p.ground;
        }
    }
}

// The selected radio button (Продажа/Возврат, Наличными/Безналичными), a ticked check box and
// the frame of a text field stand out from what is around them in the light and dark themes.
TEST_F(ThemesTest, MarksAndOutlinesOfControlsStandOutInTheLightAndDarkThemes) {
    for (int theme : {themes::kLight, themes::kDark}) {
        ASSERT_TRUE(themes::apply(theme));
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* radioOff = new QRadioButton("Возврат продажи");
        auto* radioOn = new QRadioButton("Продажа");
        auto* boxOff = new QCheckBox("Учитывать НДС");
        auto* boxOn = new QCheckBox("Учитывать НДС");
        auto* field = new QLineEdit;
        radioOn->setAutoExclusive(false);
        radioOn->setChecked(true);
        boxOn->setChecked(true);
        for (QWidget* w :
             std::initializer_list<QWidget*>{radioOff, radioOn, boxOff, boxOn, field}) {
            layout->addWidget(w);
        }
        // Showing the window and processing events lays the widgets out, giving them real sizes
        // before they are grabbed.
        window.show();
        QCoreApplication::processEvents();
        const QColor ground = window.palette().color(QPalette::Window);
        const auto image = [](QWidget* w) { return w->grab().toImage(); };
        const auto indicator = [](QAbstractButton* b, QStyle::SubElement element) {
            QStyleOptionButton option;
            option.initFrom(b);
            // The indicator rectangle is in the button's own coordinates, the same as those of its
            // grabbed image.
            return b->style()->subElementRect(element, &option, b);
        };
        for (const auto& [off, on, element] :
             {std::tuple<QAbstractButton*, QAbstractButton*, QStyle::SubElement>{
                  radioOff, radioOn, QStyle::SE_RadioButtonIndicator},
              std::tuple<QAbstractButton*, QAbstractButton*, QStyle::SubElement>{
                  boxOff, boxOn, QStyle::SE_CheckBoxIndicator}}) {
            const QRect area = indicator(off, element);
            const QImage offImage = image(off);
            // A plain image of the window colour stands for the background, so any pixel of the
            // unchecked indicator that differs from it is the outline.
            QImage window(offImage.size(), offImage.format());
            window.fill(ground);
            EXPECT_GE(strongest(offImage, window, area), 3.0)
                << "theme " << theme << ": the outline of " << off->text().toStdString();
            // The checked and unchecked images differ only where the mark is drawn, so the
            // strongest difference in the indicator area measures the mark.
            EXPECT_GE(strongest(image(on), offImage, area), 3.0)
                << "theme " << theme << ": the mark of " << on->text().toStdString();
        }
        const QImage fieldImage = image(field);
        QImage around(fieldImage.size(), fieldImage.format());
        around.fill(ground);
        // Only the leftmost three pixel columns are compared, where the field's frame is drawn
        // against the background.
        EXPECT_GE(strongest(fieldImage, around, QRect(0, 0, 3, fieldImage.height())), 3.0)
            << "theme " << theme << ": the frame of a text field";
    }
}

} // namespace
