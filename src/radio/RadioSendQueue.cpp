/*
 * Holds outgoing radio frames in a ring and writes at most one per send tick. QueueFrame fills the
 * slot at write_index, SendTick empties the one at read_index, and equal indexes mean nothing is
 * left to send. A written slot stays findable through awaiting_status until a status is marked,
 * the queue is dropped or the slot is refilled. Waiting for clear-to-send can re-enter the queue,
 * so a clear counter tells SendTick that its frame has gone.
 */
#include "radio/RadioSendQueue.h"

#include "radio/xbee.h"

#include <cstring>

RadioSendQueue::RadioSendQueue()
{
    for (int i = 0; i < TX_QUEUE_SLOTS; ++i) {
        // Ids start at 1 because an XBee module sends no transmit status for frame id 0.
        tx_slots[size_t(i)].slot_id = uint8_t(i + 1);
        tx_slots[size_t(i)].length = 0;
        tx_slots[size_t(i)].api_id = 0;
    }
    DropAll();
}

void RadioSendQueue::ClearQueue()
{
    // Kept frames are copied out first, since requeuing starts at write_index and can overwrite
    // slots that held them.
    std::array<std::array<uint8_t, TX_SLOT_BYTES>, TX_QUEUE_SLOTS> kept;
    std::array<int, TX_QUEUE_SLOTS> keptLength{};
    int keptCount = 0;
    if (OnFrameDropped) {
        // Walks in send order across the wrap: read_index 48 and write_index 2 visit 48, 49, 0, 1.
        for (int i = read_index; i != write_index; i = (i + 1) % TX_QUEUE_SLOTS) {
            const s_tx_queue_slot &s = tx_slots[size_t(i)];
            if (s.sent || !OnFrameDropped(s.frame.data(), s.length))
                continue;
            kept[size_t(keptCount)] = s.frame;
            keptLength[size_t(keptCount)] = s.length;
            ++keptCount;
        }
    }
    DropAll();
    for (int k = 0; k < keptCount; ++k)
        QueueFrame(kept[size_t(k)].data(), keptLength[size_t(k)]);
}

void RadioSendQueue::DropAll()
{
    for (s_tx_queue_slot &s : tx_slots) {
        s.sent = 1;
        s.done = 1;
        s.awaiting_status = 0;
    }
    read_index = write_index;
    busy = false;
    // Lets a SendTick suspended in its clear-to-send wait see the drop, even if new frames were
    // queued since.
    ++m_clears;
}

bool RadioSendQueue::QueueFrame(const uint8_t *bytes, int n)
{
    if (n < 5 || n > TX_SLOT_BYTES)
        return false;
    // One slot stays empty, so a full ring differs from an empty one: with write_index 49 and
    // read_index 0, next is 0 and the frame is refused.
    const int next = (write_index + 1) % TX_QUEUE_SLOTS;
    if (next == read_index)
        return false;
    // A frame equal to one still waiting, but for its frame id and checksum,
    // counts as queued.
    for (const s_tx_queue_slot &s : tx_slots) {
        if (s.done || s.length != n)
            continue;
        bool same = true;
        for (int i = 0; i <= n - 2 && same; ++i)
            same = i == 4 || s.frame[size_t(i)] == bytes[i];
        if (same)
            return true;
    }
    s_tx_queue_slot &slot = tx_slots[size_t(write_index)];
    std::memcpy(slot.frame.data(), bytes, size_t(n));
    slot.length = uint16_t(n);
    slot.api_id = bytes[3];
    if (slot.api_id == XBEE24_API_TX16) {
        // The slot id becomes the frame id, so the transmit status finds the slot.
        slot.frame[4] = slot.slot_id;
        // The new frame id changes the sum, so the sender's checksum no longer fits.
        slot.frame[size_t(n - 1)] = xbee_buffer_checksum(slot.frame.data(), n);
    }
    slot.sent = 0;
    slot.done = 0;
    slot.awaiting_status = 0;
    write_index = next;
    return true;
}

bool RadioSendQueue::SendTick(bool open, const std::function<void()> &waitClearToSend,
                              const std::function<bool(uint8_t)> &writeByte)
{
    if (!open)
        return false;
    bool wrote = false;
    s_tx_queue_slot *slot = &tx_slots[size_t(read_index)];
    // Passing a slot already sent uses up the tick without writing.
    if (slot->sent) {
        if (read_index != write_index)
            ++read_index;
    } else if (!busy) {
        const uint32_t clears = m_clears;
        if (waitClearToSend)
            waitClearToSend();
        if (clears != m_clears)
            return false; // the queue was cleared while waiting: the frame is gone
        // Events run during the wait may have moved read_index, so the slot is looked up again.
        slot = &tx_slots[size_t(read_index)];
        if (slot->sent)
            return false;
        busy = true;
        for (int i = 0; i < slot->length; ++i)
            if (!writeByte(slot->frame[size_t(i)]))
                break; // a failed write still counts as sent: there is no resend
        slot->sent = 1;
        slot->awaiting_status = 1;
        busy = false;
        // From here an identical frame is no longer a duplicate and can be queued again.
        slot->done = 1;
        ++read_index;
        wrote = true;
    }
    if (read_index >= TX_QUEUE_SLOTS)
        read_index = 0;
    return wrote;
}

void RadioSendQueue::CountdownTick()
{
    // The slot behind read_index, the last one passed: read_index 0 gives 49.
    const int beforeRead = (read_index + TX_QUEUE_SLOTS - 1) % TX_QUEUE_SLOTS;
    for (int i = 0; i < TX_QUEUE_SLOTS; ++i) {
        s_tx_queue_slot &s = tx_slots[size_t(i)];
        if (!s.sent) {
            // An unsent slot is held at the full count, so its five ticks start only once it is
            // sent.
            s.countdown = TX_SLOT_COUNTDOWN;
            continue;
        }
        if (s.countdown > 0) {
            --s.countdown;
            if (s.countdown == 0) {
                s.sent = 1;
                s.done = 1;
                if (i == beforeRead)
                    busy = false;
            }
        }
    }
}

s_tx_queue_slot *RadioSendQueue::FindSlot(uint8_t frameId, bool family900)
{
    for (s_tx_queue_slot &s : tx_slots) {
        if (!s.awaiting_status)
            continue;
        if (!family900 && s.slot_id == frameId)
            return &s;
        // Several slots may carry the same id here; the lowest index wins.
        if (family900 && s.length >= 5 && s.api_id == XBEE900_API_TX_REQUEST && s.frame[4] == frameId)
            return &s;
    }
    return nullptr;
}

void RadioSendQueue::MarkDone(s_tx_queue_slot *slot)
{
    // Released even for a null slot, when the status matched no frame.
    busy = false;
    if (slot) {
        slot->done = 1;
        slot->awaiting_status = 0;
    }
}

int RadioSendQueue::Waiting() const
{
    int n = 0;
    for (const s_tx_queue_slot &s : tx_slots)
        n += s.sent ? 0 : 1;
    return n;
}

bool RadioSendQueue::CountingDown() const
{
    for (const s_tx_queue_slot &s : tx_slots)
        if (!s.sent || s.countdown > 0)
            return true;
    return false;
}
