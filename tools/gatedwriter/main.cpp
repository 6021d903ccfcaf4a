// gatedfilewriter append <path> <race id>
//   appends one race (lane 1 at 00:00:12.34) through the file helper.
// gatedfilewriter replace <path> <old text> <new text>
//   rewrites the first occurrence of <old text> in place with <new text> of
//   the same length, so the file keeps its size.
// Exits with 0 when done, 1 when the file could not be written.
#include "core/Pc_file.h"
#include "racefiles/CSVGatedStore.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args.at(1) == QLatin1String("append")) {
        s_csv_gated record;
        TGatedRaceStore::InitRaceRecord(record);
        record.line[1][1] = args.at(3);
        record.line[2][1] = QStringLiteral("16/05/2019");
        record.line[GATED_HEAD_LINE + 1][GATED_LANE] = QStringLiteral("1");
        record.line[GATED_HEAD_LINE + 1][GATED_TIME] = QStringLiteral("00:00:12.34");
        record.line[GATED_HEAD_LINE + 1][GATED_STATUS] = QStringLiteral("OK");
        clFile file;
        if (!file.OpenAppend(args.at(2)))
            return 1;
        const QByteArray bytes = GatedRecordBytes(record);
        const bool ok = file.WriteBytes(bytes.constData(), bytes.size());
        return file.Close() && ok ? 0 : 1;
    }
    if (args.size() == 5 && args.at(1) == QLatin1String("replace") && args.at(3).size() == args.at(4).size()) {
        clFile file;
        if (!file.OpenReadWrite(args.at(2)))
            return 1;
        QFile raw(args.at(2));
        if (!raw.open(QIODevice::ReadWrite))
            return 1;
        const qint64 at = raw.readAll().indexOf(args.at(3).toLatin1());
        if (at < 0 || !raw.seek(at) || raw.write(args.at(4).toLatin1()) != args.at(4).size())
            return 1;
        raw.close();
        file.Close();
        return 0;
    }
    std::fprintf(stderr, "usage: gatedfilewriter append <path> <race id> | replace <path> <old> <new>\n");
    return 2;
}
