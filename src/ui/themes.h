#pragma once

#include <QPalette>

// The three looks of the desktop app, chosen by `themes` of the settings record.
namespace themes {

constexpr int kSystem = 0; // the platform's own style and colours
constexpr int kLight = 1;  // Fusion, light slate palette
constexpr int kDark = 2;   // Fusion, dark carbon palette

bool isKnown(int theme);

// Applies theme to the whole application. Any other value changes nothing and gives false.
// GUI thread only; needs a QApplication.
bool apply(int theme);

QPalette lightPalette();
QPalette darkPalette();
// The palette of the controls whose outline or mark the style draws from the window and text
// colours (radio buttons, check boxes, fields, buttons, grids) in theme: the theme's palette
// with the window colour that keeps their outlines at 3:1 with what is around them, and in the
// dark theme white marks. The system theme keeps the platform's palette.
QPalette controlPalette(int theme);

} // namespace themes
