#include "ui/themes.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <optional>

namespace themes {
namespace {

// The style the platform gave the application, remembered before the first switch so the
// system theme can return to it.
QString platformStyleName() {
    static const QString name = QApplication::style()->name();
    return name;
}

// The controls whose outline and mark the style draws from the palette's window and text
// colours rather than their own: a dark window colour leaves their frames and marks almost
// invisible on the dark field colour.
constexpr const char* kOutlinedControls[] = {"QRadioButton",     "QCheckBox", "QLineEdit",
                                             "QAbstractSpinBox", "QComboBox", "QPushButton",
                                             "QAbstractItemView"};

void setStyleAndPalette(const QString& styleName, int theme) {
    if (QApplication::style()->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(styleName)) {
            QApplication::setStyle(style);
        }
    }
    const QPalette palette = theme == kLight  ? lightPalette()
                             : theme == kDark ? darkPalette()
                                              : QApplication::style()->standardPalette();
    const QPalette controls = controlPalette(theme);
    QApplication::setPalette(palette);
    // Set for every theme, so that a switch leaves nothing of the one before.
    for (const char* className : kOutlinedControls) {
        QApplication::setPalette(controls, className);
    }
    // A header is an item view that fills its empty part with the window colour.
    QApplication::setPalette(palette, "QHeaderView");
}

// The style outlines a control with its window colour made darker (by 140 to 150 %), and
// draws the dot of a radio button and the tick of a check box in its text colour made darker
// by 120 %. outlineSource is the window colour that gives outlines of 3:1 with the window and
// the field colours; markColour, when set, the text colour that gives a bright mark on a dark
// field. The controls paint no window colour of their own, so nothing else changes.
QPalette withOutlines(QPalette palette, const QColor& outlineSource,
                      const std::optional<QColor>& markColour) {
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, outlineSource);
        if (markColour) {
            palette.setColor(group, QPalette::Text, *markColour);
        }
    }
    return palette;
}

QPalette makePalette(const QColor& window, const QColor& base, const QColor& alternateBase,
                     const QColor& text, const QColor& button, const QColor& highlight,
                     const QColor& disabledText, const QColor& link) {
    QPalette p;
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, alternateBase);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, disabledText);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, highlight);
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, link);
    p.setColor(QPalette::Light, button.lighter(130));
    p.setColor(QPalette::Midlight, button.lighter(115));
    p.setColor(QPalette::Mid, button.darker(130));
    p.setColor(QPalette::Dark, button.darker(160));
    p.setColor(QPalette::Shadow, Qt::black);
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, disabledText);
    }
    p.setColor(QPalette::Disabled, QPalette::Highlight, button.darker(120));
    return p;
}

} // namespace

QPalette controlPalette(int theme) {
    switch (theme) {
    case kLight:
        return withOutlines(lightPalette(), QColor(0x9a, 0xa0, 0xa8), std::nullopt);
    case kDark:
        return withOutlines(darkPalette(), QColor(0xb4, 0xb4, 0xb4), QColor(Qt::white));
    default:
        return QApplication::style()->standardPalette();
    }
}

bool isKnown(int theme) {
    return theme == kSystem || theme == kLight || theme == kDark;
}

QPalette lightPalette() {
    return makePalette(QColor(0xe4, 0xe8, 0xee), Qt::white, QColor(0xf0, 0xf3, 0xf7),
                       QColor(0x1e, 0x25, 0x2e), QColor(0xd6, 0xdc, 0xe4), QColor(0x3a, 0x6e, 0xa5),
                       QColor(0x6a, 0x72, 0x7c), QColor(0x1f, 0x5f, 0xa8));
}

QPalette darkPalette() {
    return makePalette(QColor(0x2d, 0x2d, 0x30), QColor(0x1e, 0x1e, 0x1e), QColor(0x26, 0x26, 0x28),
                       QColor(0xdc, 0xdc, 0xdc), QColor(0x3a, 0x3a, 0x3d), QColor(0x35, 0x6f, 0xa8),
                       QColor(0x8e, 0x8e, 0x8e), QColor(0x6a, 0xa8, 0xe8));
}

bool apply(int theme) {
    if (!isKnown(theme)) {
        return false;
    }
    setStyleAndPalette(theme == kSystem ? platformStyleName() : QStringLiteral("Fusion"), theme);
    return true;
}

} // namespace themes
