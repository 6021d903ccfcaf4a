// fileholder <path>: opens <path> read/write through clFile and keeps it open
// until standard input is closed. Prints "held" once the file is open, or
// "busy" and exits with 1 when the open failed.
// fileholder --rewrite <path> <text>: rewrites <path> with <text> through
// clFile (temporary file, sync, rename) and exits with 0 when it stands.
#include "core/Pc_file.h"

#include <QString>
#include <cstdio>
#include <cstring>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--rewrite") == 0) {
        clFile file;
        if (!file.OpenCreate(QString::fromLocal8Bit(argv[2])))
            return 1;
        const bool written = file.WriteString(QByteArray(argv[3]));
        if (!written)
            file.Abandon();
        return written && file.Close() ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: fileholder <path>\n");
        return 2;
    }
    clFile file;
    if (!file.OpenReadWrite(QString::fromLocal8Bit(argv[1]))) {
        std::printf("busy\n");
        std::fflush(stdout);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char c;
    while (::read(0, &c, 1) > 0) {
    }
    file.Close();
    return 0;
}
