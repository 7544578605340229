#pragma once

class QCoreApplication;
class QTranslator;

// Qt's own texts in Russian (message-box buttons, the context menu of text fields, the
// dialogs' standard buttons), from the translations the system's Qt ships (qtbase_ru, Debian
// package qt6-translations-l10n), whatever the system's language. The windows' own texts are
// Russian already.
namespace qt_translations {

// Installs the translator into app, which owns it, and returns it; null when the translations
// are not installed on the system (Qt's texts then stay English).
QTranslator* install(QCoreApplication* app);

} // namespace qt_translations
