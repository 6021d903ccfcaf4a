#pragma once

// The hub channel's send queue: 50 tx_slots in a ring, at most 49 frames waiting.
// Senders copy a frame in and return; the channel's 49 ms tick writes one frame
// per tick. A frame still waiting is not queued twice, and a transmit status
// finds its slot again through the frame id.

#include <array>
#include <cstdint>
#include <functional>

inline constexpr int TX_QUEUE_SLOTS = 50;
inline constexpr int TX_SLOT_BYTES = 100;
inline constexpr int TX_SLOT_COUNTDOWN = 5;
inline constexpr int TX_CTS_TRIES = 200;

struct s_tx_queue_slot
{
    std::array<uint8_t, TX_SLOT_BYTES> frame{};
    uint16_t length = 0;
    uint8_t api_id = 0;
    uint8_t slot_id = 0; // 1 to 50, fixed
    uint8_t countdown = TX_SLOT_COUNTDOWN;
    uint8_t sent = 1;
    uint8_t done = 1;
    uint8_t awaiting_status = 0; // written, and no transmit status yet
};

class RadioSendQueue
{
  public:
    RadioSendQueue();

    // Copies a serialized frame in. True when queued or when an identical
    // frame (frame id and checksum aside) is still waiting; false when full.
    bool QueueFrame(const uint8_t *bytes, int n);
    // Drops everything waiting; a write in progress that waits for
    // clear-to-send notices the clear and writes nothing. The next frame
    // takes the slot after the last one used, so a late transmit status for
    // a dropped frame cannot be taken for a new frame's.
    // A clear makes room for a frame that must go at once, but must not lose
    // one that matters: each waiting frame is first shown to `OnFrameDropped`
    // (oldest first), which may have its sender ask again; a frame it answers
    // true for is kept, queued again after the clear in its order.
    void ClearQueue();
    std::function<bool(const uint8_t *frame, int n)> OnFrameDropped;
    // Drops everything waiting, none kept: for a link being set up afresh.
    void DropAll();

    // One send tick. `waitClearToSend` may process events (and so let the
    // queue be cleared meanwhile); `writeByte` writes one byte to the line.
    // Returns true when a frame was written.
    bool SendTick(bool open, const std::function<void()> &waitClearToSend,
                  const std::function<bool(uint8_t)> &writeByte);
    // The 100 ms slot countdown.
    void CountdownTick();
    // The slot a transmit status belongs to, or null: only a slot whose
    // frame was written and not yet reported on or cleared. On the 2.4 GHz family
    // the slot id is the frame id; on the 900 MHz family frames keep the id
    // they were built with, so the id stored in the frame is matched.
    s_tx_queue_slot *FindSlot(uint8_t frameId, bool family900);
    // A transmit status arrived for this slot.
    void MarkDone(s_tx_queue_slot *slot);

    // Frames queued and not yet written.
    int Waiting() const;
    // A send tick has something to do (a frame to write or a slot to pass).
    bool HasWork() const { return read_index != write_index; }
    // A countdown tick can still change a slot.
    bool CountingDown() const;

    std::array<s_tx_queue_slot, TX_QUEUE_SLOTS> tx_slots;
    int write_index = 0;
    int read_index = 0;
    bool busy = false;

  private:
    uint32_t m_clears = 0;
};
