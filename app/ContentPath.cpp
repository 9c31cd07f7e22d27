/*
 * Finds files below the program folder when their spelling on disk differs from the one asked for
 * in letter case or separators. A relative path is split into parts, and ResolveParts walks down
 * the tree one part at a time, going back to try another spelling when a branch leads nowhere. An
 * empty string means not found throughout; ContentPath alone turns that into an unresolved path.
 */
#include "app/ContentPath.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>

namespace orbisk::app {

namespace {

QString& Folder()
{
    static QString folder;
    return folder;
}

QStringList SplitParts(const QString& relative)
{
    QString path = relative;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Empty parts are dropped, so a leading separator does not matter: "\Bmps\a.bmp" and
    // "/Bmps/a.bmp" both give Bmps and a.bmp.
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

} // namespace

const QString& ProgramFolder()
{
    return Folder();
}

void SetProgramFolder(const QString& folder)
{
    QString cleaned = QDir::cleanPath(folder);
    // Callers append '/' and a part, so the folder is kept without a trailing one. A lone "/"
    // stays as it is.
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    Folder() = cleaned;
}

namespace {

// Depth first: the exact spelling first, then every other spelling of the part, since a tree
// copied from a case-insensitive disk may hold one folder in several spellings.
QString ResolveParts(const QString& current, const QStringList& parts, qsizetype index)
{
    // All parts are matched. With no parts at all, the result is the root itself.
    if (index == parts.size())
        return current;
    const QString& part = parts[index];
    if (part == QLatin1String("."))
        return ResolveParts(current, parts, index + 1);
    if (part == QLatin1String(".."))
        return {};
    const QString exact = current + QLatin1Char('/') + part;
    if (QFileInfo::exists(exact)) {
        // An exact match can still be a dead end. If Bmps and bmps both exist and only bmps holds
        // a.bmp, asking for Bmps/a.bmp fails here and is found by the loop below.
        const QString found = ResolveParts(exact, parts, index + 1);
        if (!found.isEmpty())
            return found;
    }
    const QStringList entries = QDir(current).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (entry == part || entry.compare(part, Qt::CaseInsensitive) != 0)
            continue;
        const QString found = ResolveParts(current + QLatin1Char('/') + entry, parts, index + 1);
        if (!found.isEmpty())
            return found;
    }
    return {};
}

} // namespace

QString ResolveContentPath(const QString& root, const QString& relative)
{
    const QStringList parts = SplitParts(relative);
    if (parts.contains(QStringLiteral("..")))
        return {};
    return ResolveParts(root, parts, 0);
}

QString ContentPath(const QString& relative)
{
    const QString resolved = ResolveContentPath(ProgramFolder(), relative);
    if (!resolved.isEmpty())
        return resolved;
    return ProgramFolder() + QLatin1Char('/') + SplitParts(relative).join(QLatin1Char('/'));
}

} // namespace orbisk::app
