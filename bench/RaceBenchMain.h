#pragma once

// The start shared by the benches of the race screen's layers: an offscreen
// display, a home of their own (nothing is written below the user's), and
// the settings, member and log objects the race code reaches for.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>

#include "core/Registry.h"
#include "core/vlmLogging.h"
#include "members/vlmMemberData.h"

inline int RunRaceBenchmarks(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + "/.config").toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home.path() + "/.local/share").toLocal8Bit());
    QApplication app(argc, argv);
    TRegForm = new TTRegForm();
    vlmMemberDataForm = new TvlmMemberDataForm();
    vlmLog = new TvlmLog();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
