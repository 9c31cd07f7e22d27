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
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    Folder() = cleaned;
}

QString ResolveContentPath(const QString& root, const QString& relative)
{
    QString current = root;
    for (const QString& part : SplitParts(relative)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String(".."))
            return {};
        const QString exact = current + QLatin1Char('/') + part;
        if (QFileInfo::exists(exact)) {
            current = exact;
            continue;
        }
        const QStringList entries = QDir(current).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        QString found;
        for (const QString& entry : entries) {
            if (entry.compare(part, Qt::CaseInsensitive) == 0) {
                found = entry;
                break;
            }
        }
        if (found.isEmpty())
            return {};
        current += QLatin1Char('/') + found;
    }
    return current;
}

QString ContentPath(const QString& relative)
{
    const QString resolved = ResolveContentPath(ProgramFolder(), relative);
    if (!resolved.isEmpty())
        return resolved;
    return ProgramFolder() + QLatin1Char('/') + SplitParts(relative).join(QLatin1Char('/'));
}

} // namespace orbisk::app
