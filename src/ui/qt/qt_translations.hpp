#pragma once

class QTranslator;

namespace varnel::ui {

// Installs Qt's own Chinese translations (standard buttons, file dialogs) into the running
// application, so that Qt's texts speak the window's language whatever the system's locale.
// Returns the installed translator, owned by the application (deleting it uninstalls it); none
// when the translations are not installed (Debian: qt6-translations-l10n): Qt's English stays.
QTranslator* installQtChineseTranslations();

}  // namespace varnel::ui
