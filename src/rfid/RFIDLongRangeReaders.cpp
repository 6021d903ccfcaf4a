/*
 * Manages four positions with four reader objects each, one per reader class, and opens the port
 * of just the chosen model at a position. The constructor pairs each reader with a serial channel
 * and listens to its port state; Open and Close then work the channels and have the readers check
 * their ports. m_openSlot remembers the slot chosen last and decides whose port changes are passed
 * on. BindRaceScreen sends tag reads to the race screen and fills RFIDReaderLinks, whose functions
 * point back into this object until the destructor empties them.
 */
#include "rfid/RFIDLongRangeReaders.h"

#include "core/Registry.h"
#include "race/RFIDReaderLinks.h"
#include "radio/SerialXBEE_RealTime.h"
#include "rfid/RaceReaderScreen.h"
#include "rfid/vlmRFIDClouIoTInterface.h"
#include "rfid/vlmRFIDFDY8100UInterface.h"
#include "rfid/vlmRFIDR2000Interface.h"
#include "rfid/vlmRFIDZK105Interface.h"

int TRFIDLongRangeReaders::SlotOfModel(const QString &model)
{
    if (model == QLatin1String("R2000"))
        return SlotR2000;
    if (model == QLatin1String("ZK105"))
        return SlotZK105;
    // Two model texts share this slot. The comparison is exact, so "Integrated" does not also
    // catch "Integrated Fixed", which has a slot of its own.
    if (model == QLatin1String("FDY-8100U") || model == QLatin1String("Integrated"))
        return SlotFDY;
    if (model == QLatin1String("Integrated Fixed"))
        return SlotFixed;
    return -1;
}

TRFIDLongRangeReaders::TRFIDLongRangeReaders(QObject *owner) : QObject(owner)
{
    for (int p = 0; p < Positions; ++p) {
        auto &r = m_readers[size_t(p)];
        if (p == 0) {
            r[SlotR2000] = vlmRFIDR2000InterfaceForm;
            r[SlotZK105] = vlmRFIDZK105InterfaceForm;
            r[SlotFDY] = vlmRFIDFDY8100UInterfaceForm;
            r[SlotFixed] = vlmRFIDClouIoTInterfaceForm;
        }
        // Fills the slots still empty: all four at positions 1 to 3, and at position 0 those whose
        // global reader does not exist. Objects made here are children of this one and go with it.
        if (!r[SlotR2000])
            r[SlotR2000] = new TvlmRFIDR2000InterfaceForm(this);
        if (!r[SlotZK105])
            r[SlotZK105] = new TvlmRFIDZK105InterfaceForm(this);
        if (!r[SlotFDY])
            r[SlotFDY] = new TvlmRFIDFDY8100UInterfaceForm(this);
        if (!r[SlotFixed])
            r[SlotFixed] = new TvlmRFIDClouIoTInterfaceForm(this);
        for (int s = 0; s < 4; ++s) {
            auto *channel = new TTSerial(qobject_cast<QWidget *>(owner));
            m_channels[size_t(p)][size_t(s)] = channel;
            r[size_t(s)]->SetSerial(channel);
            // All four readers of a position report here, but only the slot in m_openSlot is
            // passed on, so the idle ones stay silent to the outside.
            connect(r[size_t(s)].data(), &TvlmRFIDReader::PortStateChanged, this, [this, p, s](bool open) {
                if (m_openSlot[size_t(p)] == s)
                    emit PortStateChanged(p, open);
            });
        }
    }
}

TRFIDLongRangeReaders::~TRFIDLongRangeReaders()
{
    // The stored functions capture this object, so they must be gone before it is.
    RFIDReaderLinks = s_rfid_reader_links();
    // The global readers can outlive this object, while their extra lists point into readers 2 and
    // 3, which are destroyed with it. A global that went first shows as null and is skipped.
    for (const QPointer<TvlmRFIDReader> &reader : m_readers[0]) {
        if (!reader)
            continue;
        reader->ExtraSeenList1 = nullptr;
        reader->ExtraSeenList2 = nullptr;
    }
}

// m_openSlot is left as it is, so a closing reported during these calls still gets through as a
// change of the chosen channel.
void TRFIDLongRangeReaders::Close(int position)
{
    if (position < 0 || position >= Positions)
        return;
    for (int s = 0; s < 4; ++s) {
        m_channels[size_t(position)][size_t(s)]->Close();
        m_readers[size_t(position)][size_t(s)]->StopReading();
        m_readers[size_t(position)][size_t(s)]->SyncPortState();
    }
}

bool TRFIDLongRangeReaders::Open(int position, const QString &model, int port)
{
    if (position < 0 || position >= Positions)
        return false;
    // This must come before m_openSlot changes, or the closing of the model used so far would be
    // filtered out.
    Close(position);
    const int slot = SlotOfModel(model);
    // The slot is stored even when no port opens. An unknown model stores -1, which makes IsOpen
    // answer false.
    m_openSlot[size_t(position)] = slot;
    if (slot < 0 || port <= 0) {
        for (int s = 0; s < 4; ++s)
            m_readers[size_t(position)][size_t(s)]->SyncPortState();
        return false;
    }
    TTSerial *channel = m_channels[size_t(position)][size_t(slot)];
    // The baud rate comes from the reader object in the slot, so it follows the model.
    const bool open = channel->OpenPort(false, m_readers[size_t(position)][size_t(slot)]->BaudRate(), port, false);
    // The reader reads the port itself.
    channel->StopReceive();
    for (int s = 0; s < 4; ++s)
        m_readers[size_t(position)][size_t(s)]->SyncPortState();
    return open;
}

bool TRFIDLongRangeReaders::IsOpen(int position) const
{
    // The slot is tested before it serves as an index: it is -1 until a known model has been
    // chosen.
    if (position < 0 || position >= Positions || m_openSlot[size_t(position)] < 0)
        return false;
    return m_readers[size_t(position)][size_t(m_openSlot[size_t(position)])]->IsChannelOpen();
}

void TRFIDLongRangeReaders::ApplyAntennas()
{
    if (!TRegForm)
        return;
    const std::array<bool, 4> antennas{TRegForm->RFIDAntenna1, TRegForm->RFIDAntenna2, TRegForm->RFIDAntenna3,
                                       TRegForm->RFIDAntenna4};
    // The cast holds because the constructor puts only R2000 readers in this slot. The loop ends
    // before DesktopPosition.
    for (int p = 0; p < 3; ++p)
        static_cast<TvlmRFIDR2000InterfaceForm *>(m_readers[size_t(p)][SlotR2000].data())->AntennaEnabled = antennas;
}

void TRFIDLongRangeReaders::OpenFromSettings()
{
    if (!TRegForm)
        return;
    // Faults are cleared before the UseRFID check, so they go even when no port will be opened.
    for (int p = 0; p < 3; ++p)
        static_cast<TvlmRFIDR2000InterfaceForm *>(m_readers[size_t(p)][SlotR2000].data())->AntennaFault = {};
    if (!TRegForm->UseRFID)
        return;
    const std::array<int, 3> ports{TRegForm->RFIDSerialPort, TRegForm->RFIDSerialPort2, TRegForm->RFIDSerialPort3};
    // A position whose port is 0 or less is passed over entirely, so the closing step inside Open
    // does not run for it either.
    for (int p = 0; p < 3; ++p)
        if (ports[size_t(p)] > 0)
            Open(p, TRegForm->RFIDModule, ports[size_t(p)]);
}

void TRFIDLongRangeReaders::BindRaceScreen()
{
    for (int p = 0; p < 3; ++p) {
        QList<QObject *> position;
        for (int s = 0; s < 4; ++s) {
            TvlmRFIDReader *reader = m_readers[size_t(p)][size_t(s)].data();
            position << static_cast<QObject *>(reader);
            // The handler captures nothing and looks up the screen at each read, so it stays valid
            // when the screen is closed or replaced.
            reader->OnTagRead = [](QObject *sender, const QByteArray &tag, qint32 time, quint8 antenna) {
                // A read before the reader's start is no race time.
                if (time < 0) {
                    qCInfo(lcRfid) << "tag before the start dropped" << tag << time;
                    return;
                }
                // Only times of 0 or more get here, so the conversion is exact; -5 would have
                // turned into 4294967291.
                if (RaceReaderScreen *screen = RaceReaderScreen::Current())
                    screen->TakeReaderTag(sender, tag, quint32(time), antenna);
            };
            // A tag read by any of the three readers of a class is reported
            // once; the ZK105 class has no such link.
            if (s != SlotZK105) {
                // The remainder wraps within the three long-range positions: position 2 is linked
                // to 0 and 1. TagDecoded looks in these lists and suppresses a tag that another
                // position already holds.
                reader->ExtraSeenList1 = &m_readers[size_t((p + 1) % 3)][size_t(s)]->SeenTags;
                reader->ExtraSeenList2 = &m_readers[size_t((p + 2) % 3)][size_t(s)]->SeenTags;
            }
        }
        if (RaceReaderScreen *screen = RaceReaderScreen::Current())
            screen->SetLongRangeReaders(p, position);
    }
    // The model is read from the settings at each call, not at binding, so a changed choice takes
    // effect without binding again. An unknown model does nothing.
    auto chosen = [this](const std::function<void(TvlmRFIDReader *)> &f) {
        const int slot = TRegForm ? SlotOfModel(TRegForm->RFIDModule) : -1;
        if (slot >= 0)
            for (int p = 0; p < 3; ++p)
                f(m_readers[size_t(p)][size_t(slot)]);
    };
    // The helper is captured by value because the local one ends with this function, while the
    // links are called later.
    RFIDReaderLinks.StartReading = [chosen](qint32 startMs) {
        chosen([startMs](TvlmRFIDReader *r) { r->StartReadingAt(startMs); });
    };
    RFIDReaderLinks.ClearSeenTags = [chosen] { chosen([](TvlmRFIDReader *r) { r->ClearSeenTags(); }); };
    RFIDReaderLinks.SetStartTime = [chosen](qint32 startMs) {
        chosen([startMs](TvlmRFIDReader *r) { r->SetStartTime(startMs); });
    };
    // The shift goes to three classes at all three positions, whichever model is chosen; the
    // Integrated Fixed slot is not among them.
    RFIDReaderLinks.ShiftStartTime = [this](qint32 ms) {
        for (int p = 0; p < 3; ++p)
            for (int s : {SlotR2000, SlotZK105, SlotFDY})
                m_readers[size_t(p)][size_t(s)]->ShiftStartTime(ms);
    };
    // Stopping does not ask for the chosen model, so a reader started before the setting changed
    // is still reached if it is in one of these three slots.
    RFIDReaderLinks.StopReading = [this] {
        for (int p = 0; p < 3; ++p)
            for (int s : {SlotR2000, SlotZK105, SlotFDY})
                m_readers[size_t(p)][size_t(s)]->StopReading();
    };
}
