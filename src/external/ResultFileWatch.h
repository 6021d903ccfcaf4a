#pragma once

// Which result files of the watched folder may be taken. A photo-finish
// system writes its file over some time: a file is taken only once its size
// and write time have stood still for a quiet period, and a file that changes
// after it was taken is told once, so the user knows the race holds an
// earlier state of it. A file that gave no race (a header written before its
// results) is not taken: it is read again once it has changed. A taken file
// that is gone (archived by the photo-finish system) has not changed.

#include <QHash>
#include <QString>
#include <QtGlobal>

class TResultFileWatch
{
  public:
    static constexpr qint64 QuietMs = 1000;

    struct Look
    {
        qint64 size = -1;
        qint64 writeMs = 0;
        bool operator==(const Look &o) const { return size == o.size && writeMs == o.writeMs; }
    };
    // The file as it stands on disk; size -1 when it is gone.
    static Look LookAt(const QString &path);

    // A file not taken yet, seen at `nowMs` (monotonic): true once it has
    // looked the same for QuietMs.
    bool IsSettled(const QString &path, const Look &look, qint64 nowMs);
    // The file was taken as it looked then.
    void Taken(const QString &path, const Look &look);
    // A file taken before: true the first time it looks other than taken,
    // while it is there.
    bool ChangedSinceTaken(const QString &path, const Look &look);
    QList<QString> TakenFiles() const { return m_taken.keys(); }
    // The file was read as it looked then and gave no race.
    void Passed(const QString &path, const Look &look);
    // A file passed before: true (and forgotten) once it looks otherwise,
    // so it is read again when it has settled.
    bool ChangedSincePassed(const QString &path, const Look &look);
    QList<QString> PassedFiles() const { return m_passed.keys(); }
    void Clear();

  private:
    struct Seen
    {
        Look look;
        qint64 stillSince = 0;
    };
    struct TakenFile
    {
        Look look;
        bool told = false;
    };
    QHash<QString, Seen> m_seen;
    QHash<QString, TakenFile> m_taken;
    QHash<QString, Look> m_passed;
};
