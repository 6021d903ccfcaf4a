#pragma once

#include "SimFrames.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace hubsim {

// The hub's radio module in API mode on a pseudo-terminal, of either module
// family. It answers AT queries and writes (with status), DD and HV, sends a
// transmit status with the request's frame id for every transmit request
// (delivery failures on demand), and plays the hub's side of the application
// messages (MSG_I_AM_HERE in answer to Are You There). Faults can be injected:
// bad checksums, over-long frames, frames split across reads, "OK\r" noise,
// a half frame that never ends.
//
// Further simulated parties (timing units) subclass it and take the messages
// they answer in handleMessage().
class HubSimulator : public QObject
{
    Q_OBJECT
  public:
    enum Family { Family24 = 0, Family900 = 1 };

    struct AtCommand
    {
        QByteArray command; // two letters
        QByteArray parameter;
        uint8_t frameId = 0;
    };
    struct Transmit
    {
        uint8_t api = 0;
        uint8_t frameId = 0;
        uint16_t destination16 = 0;
        QByteArray destination64;
        QByteArray rf;
        AppMessage message;
        qint64 atMs = 0; // arrival, from the simulator's start
    };

    explicit HubSimulator(Family family = Family24, QObject *parent = nullptr);
    ~HubSimulator() override;

    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    // The path the program should open: the link when one was made.
    QString devicePath() const { return m_link.isEmpty() ? m_slavePath : m_link; }
    QString errorString() const { return m_error; }
    // A symbolic link to the pseudo-terminal, re-pointed by reopen().
    bool createLink(const QString &path);
    // The device goes away (link removed, pseudo-terminal closed) ...
    void unplug();
    // ... and comes back on a new pseudo-terminal behind the same link.
    bool replug();

    // Module.
    void setFamily(Family family);
    Family family() const { return m_family; }
    // Device type of the DD answer; -1: DD and HV are not answered.
    void setDeviceType(int type) { m_deviceType = type; }
    void setHardwareVersion(uint16_t hv) { m_hardwareVersion = hv; }
    // Settings commands answered before the module falls silent; -1: all.
    void setSettingAnswerLimit(int n) { m_answerLimit = n; }
    void setAnswersAt(bool on) { m_answersAt = on; }
    QByteArray atValue(const QByteArray &command) const { return m_values.value(command); }
    QList<AtCommand> atCommands() const { return m_atCommands; }
    void clearLog();

    // Transmit status: the next `count` requests fail with `status`.
    void setDeliveryFailures(int count, uint8_t status);
    QList<Transmit> transmits() const { return m_transmits; }

    // The hub's own application side.
    void setAnswersHub(bool on) { m_answersHub = on; }
    void setHubVersion(uint16_t version) { m_hubVersion = version; }

    // Sends an application message as received over the air.
    void sendMessage(int32_t sender, int32_t destination, uint8_t type, const QByteArray &payload,
                     uint16_t source16 = 0, const QByteArray &source64 = QByteArray());
    // Raw bytes to the program.
    bool inject(const QByteArray &bytes);
    // The same bytes in `parts` writes, each after the program had time to read.
    void injectSplit(const QByteArray &bytes, int parts, int gapMs);
    QByteArray receivePacket(const QByteArray &rf, uint16_t source16 = 0,
                             const QByteArray &source64 = QByteArray()) const;
    static QByteArray withBadChecksum(const QByteArray &frame);
    static QByteArray length91Frame();
    static QByteArray okNoise() { return QByteArrayLiteral("OK\r"); }

    int badFramesSeen() const { return m_reader.badFrames(); }
    int bytesSkipped() const { return m_reader.skippedBytes(); }

  signals:
    void transmitReceived(const hubsim::HubSimulator::Transmit &transmit);
    void atCommandReceived(const hubsim::HubSimulator::AtCommand &command);

  protected:
    // A message addressed over the air. Return true when it was answered.
    virtual bool handleMessage(const Transmit &transmit);
    // The hub's 16-bit and 64-bit source addresses of answers.
    QByteArray hubAddress64() const;

  private:
    bool openPty();
    void closePty();
    void readMaster();
    void handleFrame(const ApiFrame &frame);
    void handleAt(const ApiFrame &frame);
    void handleTransmit(const ApiFrame &frame);
    void answerAt(uint8_t frameId, const QByteArray &command, uint8_t status, const QByteArray &value);

    Family m_family;
    int m_master = -1;
    int m_slaveKeep = -1;
    QString m_slavePath;
    QString m_link;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    FrameReader m_reader;
    QElapsedTimer m_clock;

    int m_deviceType = 0x0003;
    uint16_t m_hardwareVersion = 0x180B;
    int m_answerLimit = -1;
    int m_settingAnswers = 0;
    bool m_answersAt = true;
    QHash<QByteArray, QByteArray> m_values;
    QList<AtCommand> m_atCommands;

    int m_failures = 0;
    uint8_t m_failureStatus = 1;
    QList<Transmit> m_transmits;

    bool m_answersHub = true;
    uint16_t m_hubVersion = 118;
};

} // namespace hubsim
