#pragma once

#include <QIcon>
#include <QPixmap>

// Pictures drawn in code, so the app ships no image files.
namespace artwork {

// A receipt slip: the window and tray icon.
QIcon appIcon();

// The splash picture: the receipt, the name "Tamblo Чек" and a small caption.
QPixmap splashPicture(const QSize& size);

} // namespace artwork
