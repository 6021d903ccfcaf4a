#pragma once

#include "HubSimulator.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QString>

class RealProgram;
class VirtualDesktop;
namespace hubsim {
class UnitSimulator;
}

// A centre timing sprints on four lanes, for end-to-end tests of the real
// program: its settings, its remembered start device and gates behind a
// simulated hub, its member file, and the user's steps on the race and
// setup screens that time a race with them. Each step says what failed in
// `error` and returns false (or an empty id), so the test reports it.
class SprintClub
{
  public:
    // The middle of the race screen's left soft button (Save once a race has
    // stopped) and of its setup button.
    static constexpr QPoint SaveButton{62, 80};
    static constexpr QPoint SetupButton{515, 25};
    // The middle soft button: Start once a race is armed, Stop while it runs.
    static constexpr QPoint StartButton{299, 79};

    // The soft buttons' pictures, as the program draws them.
    enum SoftButtonPicture {
        NoPicture = -1,
        StartPicture,
        StopPicture,
        SavePicture,
        RerunPicture,
        DeletePicture,
        TriggerPicture
    };
    // Which picture a race screen's soft button around `centre` shows.
    static SoftButtonPicture softButton(const VirtualDesktop &desktop, const QString &window, const QPoint &centre);
    SoftButtonPicture softButton(const QString &window, const QPoint &centre) const
    {
        return softButton(m_desktop, window, centre);
    }
    // Waits until it shows `picture`: the control itself is there.
    static bool waitForSoftButton(const VirtualDesktop &desktop, const QString &window, const QPoint &centre,
                                  SoftButtonPicture picture, int timeoutMs = 30000);
    bool waitForSoftButton(const QString &window, const QPoint &centre, SoftButtonPicture picture,
                           int timeoutMs = 30000) const
    {
        return waitForSoftButton(m_desktop, window, centre, picture, timeoutMs);
    }

    SprintClub(VirtualDesktop &desktop, hubsim::UnitSimulator &sim, qint32 starterSerial, qint32 firstGateSerial,
               int lanes = 4);

    // The settings, the units remembered (the start device, the end gate and
    // one gate a lane, each reporting itself synchronised) and the member
    // file with members 7 (Ann Lee) and 8 (Bob Ray), then `moreMembers`
    // (lines of the same columns). The store is not flushed: a test adds its
    // own settings first.
    bool prepare(QString &error, const QByteArray &moreMembers = QByteArray());
    static bool setRegistry(const QString &name, qint32 value, const QString &subKey = QString());

    QList<hubsim::HubSimulator::Transmit> toStarter(quint8 type) const;
    bool findRaceScreen(QString &window) const;
    QImage leftSoftButton(const QString &window) const;

    // From the race screen: the setup button, the units switched on and taken
    // in, Go Race, the gates' clocks synchronised and the race armed. The
    // armed race's id; empty when a step failed.
    QByteArray goRace(RealProgram &program, QString &window, QString &error);
    // The gun, heard by the start device 300 ms ago on the hub's clock, then
    // each lane's gate with its race time.
    bool startAndTime(const QByteArray &id, const QList<quint32> &finishes, QString &error);
    // The two steps of it: the gun, and one lane's gate with its race time.
    bool startGun(const QByteArray &id, QString &error);
    bool timeLane(int lane, quint32 finish, QString &error);
    // The race stops by itself, and not too early: seen running (Stop shown)
    // before its first lane was timed, so before its last, it shows Save no
    // earlier than 5 s after the latest finish timed since the gun. A stop
    // before that is reported as an early stop.
    bool waitForStop(const QString &window, QString &error);
    // The gap the race keeps after its latest finish before it stops itself.
    static constexpr qint64 StopAfterLastFinishMs = 5000;

  private:
    VirtualDesktop &m_desktop;
    hubsim::UnitSimulator &m_sim;
    qint32 m_starter;
    qint32 m_firstGate;
    int m_lanes;
    // The race screen of the last goRace/findRaceScreen.
    mutable QString m_window;
    // Of the race under way: seen running (its Stop button shown) before
    // the first lane was timed, the gun on the hub's clock, and the latest
    // finish timed.
    bool m_seenRunning = false;
    quint32 m_gunClock = 0;
    quint32 m_latestFinish = 0;
};
