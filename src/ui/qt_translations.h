#pragma once

class QCoreApplication;

// Qt's own texts in Russian (message-box buttons, the context menu of text fields, the
// dialogs' standard buttons), from the translations the system's Qt ships (qtbase_ru, Debian
// package qt6-translations-l10n), whatever the system's language. The windows' own texts are
// Russian already.
namespace qt_translations {

// Installs the translator into app, which owns it. False when the translations are not
// installed (Qt's texts then stay English).
bool install(QCoreApplication* app);

} // namespace qt_translations
