// The store's day lists looked up by their file: the race save numbers its
// heats from them and the saved-events screen shows them, so both work on
// the same cached races of a day.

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
