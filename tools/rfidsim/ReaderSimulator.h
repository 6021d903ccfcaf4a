#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace rfidsim {

enum class Model { R2000, FDY8100U, ZK105, IntegratedFixed };

// The model of a setting text ("R2000", "FDY-8100U", "Integrated", "ZK105",
// "Integrated Fixed"); false for another text.
bool modelFromText(const QString &text, Model &model);

// One UHF reader on a pseudo-terminal. It keeps every frame the program
// sends, answers the set-up commands the way the reader does (region, band,
// start and stop), and sends tag reports, end-of-cycle replies, antenna
// faults and any raw bytes a test wants (corrupt, split, over-long).
class ReaderSimulator : public QObject
{
    Q_OBJECT
  public:
    explicit ReaderSimulator(Model model, QObject *parent = nullptr);
    ~ReaderSimulator() override;

    Model model() const { return m_model; }
    bool isOpen() const { return m_master >= 0; }
    QString slavePath() const { return m_slavePath; }
    QString devicePath() const { return m_link.isEmpty() ? m_slavePath : m_link; }
    QString errorString() const { return m_error; }
    // A symbolic link to the pseudo-terminal that survives unplug and replug.
    bool createLink(const QString &path);
    void unplug();
    bool replug();

    // Whether the set-up commands get their answers (default on).
    void setAnswering(bool on) { m_answering = on; }
    // "Integrated Fixed": the reader's state as its answers last told it.
    bool readerOn() const { return m_readerOn; }

    // Complete frames received from the program, in order, and bytes that
    // made no frame.
    QList<QByteArray> commands() const { return m_commands; }
    int commandCount(const QByteArray &frame) const { return int(m_commands.count(frame)); }
    void clearCommands() { m_commands.clear(); }
    QByteArray received() const { return m_received; }

    // Frames the reader sends. One frame per tag, except "ZK105", whose one
    // reply carries every tag.
    QByteArray tagFrames(const QList<QByteArray> &epcs, quint8 antenna = 0, bool withAddress = false) const;
    QByteArray endOfCycle() const;
    QByteArray antennaFault(quint8 antenna) const; // "R2000"
    bool sendTags(const QList<QByteArray> &epcs, quint8 antenna = 0) { return inject(tagFrames(epcs, antenna)); }
    bool inject(const QByteArray &bytes);

    // Frame builders of the three layouts.
    static QByteArray a0Frame(quint8 command, const QByteArray &data, quint8 address = 0x01);
    static QByteArray zk105Frame(quint8 command, quint8 status, const QByteArray &data, quint8 address = 0x00);
    static QByteArray fixedFrame(quint16 control, const QByteArray &data, quint8 address = 0x00);
    static quint16 crcMcrf4xx(const QByteArray &bytes);
    static quint16 crcUmts(const QByteArray &bytes);

  signals:
    void commandReceived(const QByteArray &frame);

  private:
    bool openPty();
    void closePty();
    void readMaster();
    void takeFrames();
    void answer(const QByteArray &frame);

    Model m_model;
    int m_master = -1;
    int m_slaveKeep = -1;
    QString m_slavePath;
    QString m_link;
    QString m_error;
    QSocketNotifier *m_notifier = nullptr;
    bool m_answering = true;
    bool m_readerOn = false;
    QByteArray m_pending;
    QByteArray m_received;
    QList<QByteArray> m_commands;
};

} // namespace rfidsim
