#pragma once

// The race screen as the long-range readers see it: it learns which reader
// objects are readers 1 to 3 and takes their tags. The race screen answers
// for it; the readers never include the race screen's form.

#include <QList>
#include <QtGlobal>

class QByteArray;
class QObject;

class RaceReaderScreen
{
  public:
    virtual ~RaceReaderScreen() = default;
    // The program's race screen while it is set, else none.
    static RaceReaderScreen *Current();

    // The reader objects of long-range reader `position` (0 to 2), one per class.
    virtual void SetLongRangeReaders(int position, const QList<QObject *> &readers) = 0;
    // A tag read at `time` on the race clock of the readers' start.
    virtual void TakeReaderTag(QObject *reader, const QByteArray &tag, quint32 time, quint8 antenna) = 0;
};
