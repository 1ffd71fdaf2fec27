#pragma once
// Where the templates of a print number live: <program folder>/rep/<P>/,
// one file per template, display name = file name without its extension.
// A name that comes from an operator (a new template) is checked and
// resolved under its folder, so it never names a file outside it.
#include <QString>
#include <QStringList>
#include <stdexcept>

namespace TemplateFolder {

inline const QString Extension = QStringLiteral(".mpt");

class BadName : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// appDir + "/rep/" + printId + "/"
QString folderFor(const QString& appDir, const QString& printId);

// The folder exists or was created (only its last part: "rep" itself must
// exist). False when it can be neither found nor created.
bool ensure(const QString& folder);

// Display names of the folder's templates, in the order the folder lists them.
QStringList list(const QString& folder);

// Exactly the names that save and list: not empty, no separator, no "..",
// no control character, not starting with a dot, valid text, and at most
// 255 bytes as a file name with the extension.
bool isValidName(const QString& name);
// folder + name + Extension; throws BadName for a name that is not valid or
// whose file would not lie directly in the folder.
QString pathFor(const QString& folder, const QString& name);

} // namespace TemplateFolder
