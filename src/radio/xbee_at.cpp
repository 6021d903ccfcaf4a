/*
 * Builds AT command frames for an XBee module and tracks which settings it has confirmed, for
 * whichever of the two families is current. Set-up advances one step per call: xbee_apply_settings
 * and xbee_read_settings find the first setting whose answered bit is clear, send its command and
 * return false. xbee_on_at_response sets that bit when the answer arrives, so the next call moves
 * on. Both sides share the answer record of the current family. DD and HV answers choose
 * xbee_family, and with it the tables, records and API identifiers used from then on, so
 * xbee_setup_init belongs after the family is known.
 */
#include "radio/xbee_at.h"

#include "radio/xbee_message.h"

#include <cstring>

uint8_t xbee_wanted_channel = 23;
uint16_t xbee_wanted_pan_id = 0x3332;

namespace {

xbee_settings defaultWanted24()
{
    xbee_settings s;
    s.A1 = 0;
    s.A2 = 0;
    s.CH = 23;
    s.ID = 0x3332;
    s.MY = 0;
    s.SM = 1; // units sleep; the hub's own module is written with 0
    s.SP = 20;
    s.DP = 20;
    s.ST = 1000;
    s.value16 = 0xFFFF;
    s.value8 = 0;
    return s;
}

xbee_settings defaultWanted900()
{
    xbee_settings s;
    s.SM = 0;
    s.CE = 2;
    s.NH = 1;
    return s;
}

// The position in this array is the command number, so the order must follow the XBEE_AT_ numbers;
// entry 0 is a filler because numbering starts at 1.
const char *const letters24[] = {"",   "A1", "A2", "AC", "AI", "AS", "CE", "CH", "DA", "DH", "DL", "DN", "DP",
                                 "ED", "ID", "MY", "ND", "NI", "SC", "SM", "SP", "ST", "WR", "HV", "DD"};

struct Command900
{
    int number;
    const char *letters;
};
// Numbers here are sparse, so lookups search instead of indexing. DD and HV must stay in both
// families' tables: their answers select the family and have to be recognised whichever family is
// currently assumed.
const Command900 commands900[] = {{XBEE_AT_CE, "CE"}, {XBEE_AT_SM, "SM"}, {XBEE_AT_WR, "WR"}, {XBEE_AT_HV, "HV"},
                                  {XBEE_AT_DD, "DD"}, {XBEE_AT_BD, "BD"}, {XBEE_AT_NH, "NH"}};

// One confirmable setting: its command, answered bit, width and field.
struct SettingField
{
    int command;
    uint16_t bit;
    int width;
    // Exactly one of the two member pointers is set, and width has to agree with it: 1 for
    // byteField, 2 for wordField. Readers and writers choose by testing byteField alone.
    uint8_t xbee_settings::*byteField;
    uint16_t xbee_settings::*wordField;
};
// Settings are sent and queried in table order. CH comes first here and SM first in the 900 MHz
// table, which is what xbee_first_setting_answered relies on.
const SettingField fields24[] = {
    {XBEE_AT_CH, XBEE_ANSWER_CH, 1, &xbee_settings::CH, nullptr},
    {XBEE_AT_ID, XBEE_ANSWER_ID, 2, nullptr, &xbee_settings::ID},
    {XBEE_AT_MY, XBEE_ANSWER_MY, 2, nullptr, &xbee_settings::MY},
    {XBEE_AT_SM, XBEE_ANSWER_SM, 1, &xbee_settings::SM, nullptr},
    {XBEE_AT_SP, XBEE_ANSWER_SP, 2, nullptr, &xbee_settings::SP},
    {XBEE_AT_DP, XBEE_ANSWER_DP, 2, nullptr, &xbee_settings::DP},
    {XBEE_AT_ST, XBEE_ANSWER_ST, 2, nullptr, &xbee_settings::ST},
};
const SettingField fields900[] = {
    {XBEE_AT_SM, XBEE_ANSWER_SM, 1, &xbee_settings::SM, nullptr},
    {XBEE_AT_CE, XBEE_ANSWER_CE, 1, &xbee_settings::CE, nullptr},
    {XBEE_AT_NH, XBEE_ANSWER_NH, 1, &xbee_settings::NH, nullptr},
};

template <size_t N> const SettingField *findField(const SettingField (&table)[N], int command)
{
    for (const SettingField &f : table)
        if (f.command == command)
            return &f;
    return nullptr;
}

uint32_t fieldValue(const xbee_settings &s, const SettingField &f)
{
    return f.byteField ? s.*(f.byteField) : s.*(f.wordField);
}

void setFieldValue(xbee_settings &s, const SettingField &f, uint32_t v)
{
    if (f.byteField)
        s.*(f.byteField) = uint8_t(v);
    else
        s.*(f.wordField) = uint16_t(v);
}

bool is900()
{
    return xbee_family == XBEE_FAMILY_900;
}

uint16_t be16(const uint8_t *p)
{
    return uint16_t((p[0] << 8) | p[1]);
}

// A value of up to `width` bytes, big-endian; a module may send fewer bytes.
uint32_t valueOf(const xbee_at_response *r, int valueLength, int width)
{
    // Bytes beyond the width are ignored and missing ones are not padded: 0x33 0x32 with width 2
    // gives 0x3332, a lone 0x17 gives 23, and no bytes give 0.
    const int n = qMin(valueLength, width);
    uint32_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | r->value[size_t(i)];
    return v;
}

} // namespace

xbee_settings xbee24_wanted = defaultWanted24();
xbee_settings xbee900_wanted = defaultWanted900();
xbee_answers xbee24_answered;
xbee_answers xbee900_answered;
bool xbee_module_answered = false;
uint16_t xbee_device_type = 0;
uint16_t xbee_hardware_version = 0;
xbee_at_response_fn xbee_at_response_hook = nullptr;

const char *xbee_at_letters(int command)
{
    if (is900()) {
        for (const Command900 &c : commands900)
            if (c.number == command)
                return c.letters;
        return "";
    }
    if (command < 1 || command > XBEE_AT_DD)
        return "";
    return letters24[command];
}

int xbee_at_command_index(char first, char second)
{
    // The two letters of a response carry no terminator, so one is added here for strcmp.
    const char text[3] = {first, second, 0};
    if (is900()) {
        for (const Command900 &c : commands900)
            if (std::strcmp(c.letters, text) == 0)
                return c.number;
        return 0;
    }
    // Starts at 1 to pass over the empty filler entry; 0 is left free to mean an unknown command.
    for (int i = 1; i <= XBEE_AT_DD; ++i)
        if (std::strcmp(letters24[i], text) == 0)
            return i;
    return 0;
}

int xbee_at_command_index(const xbee_at_response *response)
{
    return xbee_at_command_index(response->command[0], response->command[1]);
}

// On the 900 MHz family both the 64-bit and 16-bit address variants of transmit (0x00, 0x01) and
// of receive (0x80, 0x81) map to one identifier each, while AT and modem status identifiers are
// the same in both. On false, *translated is left untouched.
bool xbee_translate_api(uint8_t api, uint8_t *translated)
{
    if (!is900()) {
        *translated = api;
        return true;
    }
    switch (api) {
    case 0x00:
    case 0x01:
        *translated = XBEE900_API_TX_REQUEST;
        return true;
    case 0x80:
    case 0x81:
        *translated = XBEE900_API_RX_PACKET;
        return true;
    case 0x89:
        *translated = XBEE900_API_TX_STATUS;
        return true;
    case 0x08:
    case 0x09:
    case 0x88:
    case 0x8A:
        *translated = api;
        return true;
    default:
        return false;
    }
}

bool xbee_send_at(xbee_port *link, uint8_t api, int command, int parameterLength, uint32_t parameter)
{
    const char *letters = xbee_at_letters(command);
    if (!letters[0])
        return true; // not a command of this family: nothing to send
    if (parameterLength != 0 && parameterLength != 1 && parameterLength != 2 && parameterLength != 4)
        return false;
    uint8_t useApi = 0;
    if (!xbee_translate_api(api, &useApi))
        return false;
    // The link has one build frame and one serialized buffer, so each send overwrites what the
    // previous one left there. The frame is cleared first so that no old data bytes remain.
    xbee_frame &f = link->build;
    f = xbee_frame{};
    f.start = XBEE_START_BYTE;
    f.api_id = useApi;
    // XBee modules send no response to a frame with id 0, so the id has to be nonzero for the
    // answer tracking to work.
    f.data[0] = is900() ? xbee900_next_frame_id() : 1;
    f.data[1] = uint8_t(letters[0]);
    f.data[2] = uint8_t(letters[1]);
    // The parameter goes out most significant byte first: ID 0x3332 with length 2 becomes 0x33,
    // 0x32.
    for (int i = 0; i < parameterLength; ++i)
        f.data[size_t(3 + i)] = uint8_t(parameter >> (8 * (parameterLength - 1 - i)));
    // The 4 counts the API identifier, the frame id and the two letters, so writing CH with one
    // byte gives length 5. Length and data must be final before the checksum is taken.
    f.length = uint16_t(parameterLength + 4);
    f.checksum = xbee_frame_checksum(&f);
    const int n = xbee_serialize_frame(&f, link->serialized.data());
    return QueueRadioFrame(link, n);
}

bool xbee_send_at_query(xbee_port *link, uint8_t api, int command)
{
    return xbee_send_at(link, api, command, 0, 0);
}

xbee_answers *xbee_current_answers()
{
    return is900() ? &xbee900_answered : &xbee24_answered;
}

// Touches only the records of the family current at the call. The channel and PAN id globals are
// copied into the 2.4 GHz record here, so a later change to them has no effect until this runs
// again.
void xbee_setup_init()
{
    if (is900()) {
        xbee900_wanted = defaultWanted900();
        xbee900_answered = xbee_answers{};
        return;
    }
    xbee24_wanted = defaultWanted24();
    xbee24_wanted.CH = xbee_wanted_channel;
    xbee24_wanted.ID = xbee_wanted_pan_id;
    xbee24_answered.values = xbee24_wanted;
    xbee24_answered.answered = 0;
}

void xbee_reset_answers()
{
    // Only the flags are cleared; the values stay readable while a new round of queries or writes
    // confirms them.
    xbee_current_answers()->answered = 0;
}

bool xbee_first_setting_answered()
{
    return is900() ? (xbee900_answered.answered & XBEE_ANSWER_SM) : (xbee24_answered.answered & XBEE_ANSWER_CH);
}

// Meant to be called repeatedly. On a fresh 2.4 GHz record the first call sends CH; once its
// answer has set the bit, the next call sends ID, and so on. With all seven answered, the next
// call sends WR, which makes the module store the settings, and returns whether that frame was
// queued.
bool xbee_apply_settings(const xbee_settings *wanted)
{
    xbee_answers *answers = xbee_current_answers();
    const SettingField *begin = is900() ? std::begin(fields900) : std::begin(fields24);
    const SettingField *end = is900() ? std::end(fields900) : std::end(fields24);
    const uint16_t all = is900() ? XBEE900_ALL_ANSWERS : XBEE24_ALL_ANSWERS;
    for (const SettingField *f = begin; f != end; ++f) {
        const uint32_t want = fieldValue(*wanted, *f);
        if (answers->answered & f->bit) {
            // An acknowledged write carries no value: take the written one.
            if (fieldValue(answers->values, *f) != want)
                setFieldValue(answers->values, *f, want);
            continue;
        }
        // The result of the send can be ignored: the bit stays clear until an answer comes, so the
        // next call tries the same setting again.
        xbee_send_at(&xbee_send_port, XBEE_API_AT_COMMAND, f->command, f->width, want);
        return false;
    }
    for (const SettingField *f = begin; f != end; ++f)
        if (fieldValue(answers->values, *f) != fieldValue(*wanted, *f))
            return false;
    if ((answers->answered & all) != all)
        return false;
    return xbee_send_at_query(&xbee_send_port, XBEE_API_AT_COMMAND, XBEE_AT_WR);
}

// Steps like xbee_apply_settings but with queries, which carry no parameter. Returns true, sending
// nothing, once each setting in the family's table is answered.
bool xbee_read_settings()
{
    xbee_answers *answers = xbee_current_answers();
    const SettingField *begin = is900() ? std::begin(fields900) : std::begin(fields24);
    const SettingField *end = is900() ? std::end(fields900) : std::end(fields24);
    for (const SettingField *f = begin; f != end; ++f) {
        if (!(answers->answered & f->bit)) {
            xbee_send_at_query(&xbee_send_port, XBEE_API_AT_COMMAND, f->command);
            return false;
        }
    }
    return true;
}

bool xbee_on_at_response(const xbee_at_response *response, int valueLength)
{
    // An installed hook takes the response before any state changes, so answered flags, values and
    // family stand still while it is in place.
    if (xbee_at_response_hook)
        return xbee_at_response_hook(response, valueLength);
    // Keeps the count within the fixed value array, since valueOf reads up to that many bytes from
    // it.
    valueLength = qBound(0, valueLength, int(response->value.size()));
    const int command = xbee_at_command_index(response);
    if (command == XBEE_AT_DD) {
        xbee_device_type = be16(response->value.data());
        xbee_module_answered = true;
        const uint16_t t = xbee_device_type;
        // Device types 4, 7, 8 and 11 select the 900 MHz family and others the 2.4 GHz one. The
        // change takes effect at once for each later table lookup.
        xbee_family = (t == 4 || t == 7 || t == 8 || t == 11) ? XBEE_FAMILY_900 : XBEE_FAMILY_24;
        return true;
    }
    if (command == XBEE_AT_HV) {
        xbee_hardware_version = be16(response->value.data());
        xbee_module_answered = true;
        xbee_family = xbee_hardware_version >= 0x2000 ? XBEE_FAMILY_900 : XBEE_FAMILY_24;
        return true;
    }
    // A refused command leaves its answered bit clear, so the stepping functions will send it
    // again.
    if (response->status != 0)
        return true;
    const SettingField *field = is900() ? findField(fields900, command) : findField(fields24, command);
    xbee_answers *answers = xbee_current_answers();
    if (field) {
        // Set for query answers and write acknowledgements alike. An acknowledgement has no value,
        // so the stored one is kept here and xbee_apply_settings fills in the written one.
        answers->answered |= field->bit;
        if (valueLength > 0)
            setFieldValue(answers->values, *field, valueOf(response, valueLength, field->width));
        return true;
    }
    if (!is900() && valueLength > 0) {
        // Kept for the service tool; nothing else reads them.
        if (command == XBEE_AT_A1)
            xbee24_answered.values.A1 = uint8_t(valueOf(response, valueLength, 1));
        else if (command == XBEE_AT_A2)
            xbee24_answered.values.A2 = uint8_t(valueOf(response, valueLength, 1));
        else if (command == XBEE_AT_CE)
            xbee24_answered.values.CE = uint8_t(valueOf(response, valueLength, 1));
    }
    return true;
}
