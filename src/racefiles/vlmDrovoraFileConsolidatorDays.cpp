// The store's day lists looked up by day: the race save numbers its heats
// from them and the saved-events screen shows them, so both work on the
// same cached races of a day.

#include "racefiles/vlmDrovoraFileConsolidator.h"

#include <QDir>
#include <QFileInfo>

RaceListRef TvlmDrovoraFileConsolidatorForm::FindCachedDayList(const QString &filePath) const
{
    if (filePath.isEmpty())
        return nullptr;
    const QString wanted = QDir::cleanPath(QFileInfo(filePath).absoluteFilePath());
    for (const RaceListRef &list : Cache)
        if (list->entry && !list->entry->secondFile &&
            QDir::cleanPath(QFileInfo(list->entry->filePath).absoluteFilePath()) == wanted)
            return list;
    return nullptr;
}

RaceListRef TvlmDrovoraFileConsolidatorForm::LoadDayRaceList(const QString &dateText)
{
    const QString path = GetDayFilePath(dateText);
    if (path.isEmpty())
        return nullptr;
    if (RaceListRef cached = FindCachedDayList(path))
        return LoadRaceFile(cached->entry);
    auto entry = std::make_shared<s_file_info>();
    entry->key = dateText;
    entry->filePath = path;
    entry->folder = QFileInfo(path).absolutePath() + QDir::separator();
    return LoadRaceFile(entry);
}
