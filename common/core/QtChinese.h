#pragma once
// The toolkit's own texts (standard buttons of message boxes, file dialogs,
// context menus) in Chinese like the rest of the programs: Qt's Chinese
// translations from the system's translation folder, the few file-dialog
// texts that catalogue lacks, and Chinese (China) as the default and as the
// system locale, so calendars, date boxes, and the file dialogs' sizes, dates
// and types speak Chinese whatever the machine's language.
class QCoreApplication;

namespace QtChinese {

// Chinese (China) as the system locale that Qt formats file sizes and dates
// with. Call first in main(), before the application object: Qt reads the
// system locale once. The process's environment, and with it the C
// library's locale and that of the programs it starts, stays as it was.
void useChineseSystemLocale();

// True when Qt's Chinese catalogue was found and installed; the default
// locale is Chinese (China) in either case. Call once after the
// application object exists.
bool install(QCoreApplication& app);

} // namespace QtChinese
