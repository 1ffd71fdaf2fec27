#pragma once
// The toolkit's own texts (standard buttons of message boxes, file dialogs,
// context menus) in Chinese like the rest of the programs: Qt's Chinese
// translations from the system's translation folder, and Chinese as the
// default locale, so calendars, date boxes and number formats speak Chinese
// whatever the machine's language. Call once after the application object
// exists.
class QCoreApplication;

namespace QtChinese {

// True when Qt's Chinese catalogue was found and installed; the default
// locale is Chinese (China) in either case.
bool install(QCoreApplication& app);

} // namespace QtChinese
