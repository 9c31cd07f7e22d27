#pragma once

#include <QString>

namespace orbisk::app {

// The program folder: the installed data folder of the program, or the build tree's content
// folder when run from the build. Content paths of the windows are written as the program folder
// followed by a relative path in the letter case and with the separators the windows use; the
// files on disk may be spelt otherwise.
const QString& ProgramFolder();
void SetProgramFolder(const QString& folder);

// The existing file or folder below root that relative names, each part matched without regard to
// letter case ('/' and '\' both separate parts; an exact match is preferred). Empty when a part is
// missing or when relative would leave root ("..").
QString ResolveContentPath(const QString& root, const QString& relative);

// The same below the program folder. When nothing matches, the unresolved path (program folder
// followed by relative with '/' separators) so that an error can name it.
QString ContentPath(const QString& relative);

} // namespace orbisk::app
