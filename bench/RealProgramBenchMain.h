#pragma once

// The start shared by the benches that run the real program: an offscreen
// display, the test environment's own home, and the build folder the
// program is started from (the one above the bench unless given).

#include <benchmark/benchmark.h>

#include "TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>

inline int RunRealProgramBenchmarks(int argc, char **argv)
{
    TestSupport::prepareEnvironment();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (!qEnvironmentVariableIsSet("VELMORA_BUILD_DIR"))
        qputenv("VELMORA_BUILD_DIR",
                QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/..")).canonicalPath().toLocal8Bit());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
