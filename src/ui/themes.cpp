#include "ui/themes.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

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

void setStyleAndPalette(const QString& styleName, const QPalette* palette) {
    if (QApplication::style()->name().compare(styleName, Qt::CaseInsensitive) != 0) {
        if (QStyle* style = QStyleFactory::create(styleName)) {
            QApplication::setStyle(style);
        }
    }
    const QPalette chosen = palette ? *palette : QApplication::style()->standardPalette();
    QApplication::setPalette(chosen);
    // Set for every theme, so that a switch away from the dark one leaves no trace.
    const QPalette outlined = controlPalette(chosen);
    for (const char* className : kOutlinedControls) {
        QApplication::setPalette(outlined, className);
    }
    // A header is an item view that fills its empty part with the window colour.
    QApplication::setPalette(chosen, "QHeaderView");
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

QPalette controlPalette(const QPalette& palette) {
    if (palette.color(QPalette::Window).lightness() >= 128) {
        return palette;
    }
    // The style outlines a control with its window colour made darker (by 140 to 150 %), and
    // draws a radio button's dot in its text colour made darker by 120 %: a light grey window
    // colour gives outlines of #787878 to #808080 and a bright dot on the dark field, which
    // keep a contrast of 3:1 with the window and the field. The controls paint no window
    // colour of their own, so nothing else changes.
    QPalette p = palette;
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Window, QColor(0xb4, 0xb4, 0xb4));
        p.setColor(group, QPalette::Text, Qt::white);
    }
    p.setColor(QPalette::Disabled, QPalette::Window, QColor(0x8c, 0x8c, 0x8c));
    return p;
}

bool isKnown(int theme) {
    return theme == kSystem || theme == kLight || theme == kDark;
}

QPalette lightPalette() {
    return makePalette(QColor(0xe4, 0xe8, 0xee), Qt::white, QColor(0xf0, 0xf3, 0xf7),
                       QColor(0x1e, 0x25, 0x2e), QColor(0xd6, 0xdc, 0xe4), QColor(0x3a, 0x6e, 0xa5),
                       QColor(0x8a, 0x92, 0x9c), QColor(0x1f, 0x5f, 0xa8));
}

QPalette darkPalette() {
    return makePalette(QColor(0x2d, 0x2d, 0x30), QColor(0x1e, 0x1e, 0x1e), QColor(0x26, 0x26, 0x28),
                       QColor(0xdc, 0xdc, 0xdc), QColor(0x3a, 0x3a, 0x3d), QColor(0x3d, 0x7a, 0xb8),
                       QColor(0x7a, 0x7a, 0x7a), QColor(0x6a, 0xa8, 0xe8));
}

bool apply(int theme) {
    if (!isKnown(theme)) {
        return false;
    }
    const QString systemStyle = platformStyleName();
    if (theme == kSystem) {
        setStyleAndPalette(systemStyle, nullptr);
    } else {
        const QPalette palette = theme == kLight ? lightPalette() : darkPalette();
        setStyleAndPalette(QStringLiteral("Fusion"), &palette);
    }
    return true;
}

} // namespace themes
