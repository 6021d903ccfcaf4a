#pragma once

// AT commands of both module families: command tables, AT command frames,
// the module's answers and the settings the hub's module is given.

#include "radio/xbee.h"

#include <cstdint>

// Command numbers. The 2.4 GHz family knows 1 to 24; the 900 MHz family
// knows CE, SM, WR, HV, DD, BD and NH.
enum : int {
    XBEE_AT_A1 = 1,
    XBEE_AT_A2,
    XBEE_AT_AC,
    XBEE_AT_AI,
    XBEE_AT_AS,
    XBEE_AT_CE,
    XBEE_AT_CH,
    XBEE_AT_DA,
    XBEE_AT_DH,
    XBEE_AT_DL,
    XBEE_AT_DN,
    XBEE_AT_DP,
    XBEE_AT_ED,
    XBEE_AT_ID,
    XBEE_AT_MY,
    XBEE_AT_ND,
    XBEE_AT_NI,
    XBEE_AT_SC,
    XBEE_AT_SM,
    XBEE_AT_SP,
    XBEE_AT_ST,
    XBEE_AT_WR,
    XBEE_AT_HV,
    XBEE_AT_DD,
    XBEE_AT_BD,
    XBEE_AT_NH
};
// Fix the numbers the tables rely on.
static_assert(XBEE_AT_CE == 6 && XBEE_AT_SM == 19 && XBEE_AT_WR == 22 && XBEE_AT_DD == 24 && XBEE_AT_NH == 26);

// A settings record. The 2.4 GHz family uses A1 to ST and the two library
// values; the 900 MHz family uses SM, CE and NH.
struct xbee_settings
{
    uint8_t A1 = 0;
    uint8_t A2 = 0;
    uint8_t CH = 0;
    uint16_t ID = 0;
    uint16_t MY = 0;
    uint8_t SM = 0;
    uint16_t SP = 0;
    uint16_t DP = 0;
    uint16_t ST = 0;
    uint16_t value16 = 0;
    uint8_t value8 = 0;
    uint8_t CE = 0;
    uint8_t NH = 0;
};

// Answered-flag bits, one per setting the family confirms.
enum : uint16_t {
    XBEE_ANSWER_CH = 1 << 0,
    XBEE_ANSWER_ID = 1 << 1,
    XBEE_ANSWER_MY = 1 << 2,
    XBEE_ANSWER_SM = 1 << 3,
    XBEE_ANSWER_SP = 1 << 4,
    XBEE_ANSWER_DP = 1 << 5,
    XBEE_ANSWER_ST = 1 << 6,
    XBEE_ANSWER_CE = 1 << 7,
    XBEE_ANSWER_NH = 1 << 8
};
inline constexpr uint16_t XBEE24_ALL_ANSWERS = XBEE_ANSWER_CH | XBEE_ANSWER_ID | XBEE_ANSWER_MY | XBEE_ANSWER_SM |
                                               XBEE_ANSWER_SP | XBEE_ANSWER_DP | XBEE_ANSWER_ST;
inline constexpr uint16_t XBEE900_ALL_ANSWERS = XBEE_ANSWER_SM | XBEE_ANSWER_CE | XBEE_ANSWER_NH;

struct xbee_answers
{
    xbee_settings values;
    uint16_t answered = 0;
};

// Module-level wanted channel and PAN id, set by the channel's set-up.
extern uint8_t xbee_wanted_channel;
extern uint16_t xbee_wanted_pan_id;
// Wanted settings of each family (the 2.4 GHz record is also what a claimed
// unit is told to use) and what the module reported.
extern xbee_settings xbee24_wanted;
extern xbee_settings xbee900_wanted;
extern xbee_answers xbee24_answered;
extern xbee_answers xbee900_answered;
// Set by a DD or HV answer: a module answers on the hub's port.
extern bool xbee_module_answered;
// Device type and hardware version from the last DD and HV answers.
extern uint16_t xbee_device_type;
extern uint16_t xbee_hardware_version;

// While installed (the service tool's window is open) every AT response goes
// to this callback only.
using xbee_at_response_fn = bool (*)(const xbee_at_response *response, int valueLength);
extern xbee_at_response_fn xbee_at_response_hook;

// Letters of a command number in the current family ("" when unknown).
const char *xbee_at_letters(int command);
int xbee_at_command_index(const xbee_at_response *response);
int xbee_at_command_index(char first, char second);

// Translates an API identifier of the 2.4 GHz family for the current family;
// false when it has no counterpart.
bool xbee_translate_api(uint8_t api, uint8_t *translated);

bool xbee_send_at(xbee_port *link, uint8_t api, int command, int parameterLength, uint32_t parameter);
bool xbee_send_at_query(xbee_port *link, uint8_t api, int command);

void xbee_setup_init();
void xbee_reset_answers();
bool xbee_apply_settings(const xbee_settings *wanted);
bool xbee_read_settings();
// The answered record and flags of the current family.
xbee_answers *xbee_current_answers();
// The flag of the family's first setting (CH on 2.4 GHz, SM on 900 MHz).
bool xbee_first_setting_answered();
