/*
 * Looks up radio message codes in one constant table that pairs a code with its constant's name
 * and, for some rows, a screen text. The three public functions take a plain int and share the
 * same search, so they agree on which codes exist. They differ in how a miss shows: an empty name,
 * a fallback text holding the number, or false. A known code can still get the fallback text, so
 * that text does not tell whether a code is defined. The table never changes at run time, so calls
 * need no set order.
 */
#include "radio/RadioMessageCodes.h"

namespace {

// The pointers refer to string literals, which live as long as the program, so rows own nothing
// and need no cleanup.
struct CodeEntry
{
    quint8 code;
    // Must not be null: GetRadioMessageName converts it untested, and a null here would make a
    // known code look undefined.
    const char *name;
    const char *text; // nullptr: no text of its own
};

// A new constant needs a row here too; without one the lookups treat it as undefined. Rows are in
// ascending code order, but the search does not depend on it; if two rows shared a code, the first
// would win. The strings are separate from the constants, so renaming a constant means editing its
// string as well.
const CodeEntry kCodes[] = {
    {MSG_BLANK, "MSG_BLANK", "Blank"},
    {MSG_VERSION, "MSG_VERSION", "Version"},
    {MSG_REBOOT, "MSG_REBOOT", "Reboot"},
    {MSG_SHUTDOWN, "MSG_SHUTDOWN", "Shutdown"},
    {MSG_ARE_YOU_THERE, "MSG_ARE_YOU_THERE", "Are You There?"},
    {MSG_I_AM_HERE, "MSG_I_AM_HERE", "I Am Here"},
    {MSG_STAY_HERE, "MSG_STAY_HERE", "Stay Here"},
    {MSG_STAYING_HERE, "MSG_STAYING_HERE", "Staying Here"},
    {MSG_YOU_ARE_MINE, "MSG_YOU_ARE_MINE", "You Are Mine"},
    {MSG_I_AM_YOURS, "MSG_I_AM_YOURS", "I Am Yours"},
    {MSG_YOU_ARE_NOT_MINE, "MSG_YOU_ARE_NOT_MINE", "You Are Not Mine"},
    {MSG_I_AM_NOT_YOURS, "MSG_I_AM_NOT_YOURS", "I Am Not Yours"},
    {MSG_TIME_REQUEST, "MSG_TIME_REQUEST", "Time Request"},
    {MSG_TIME_RESPONSE, "MSG_TIME_RESPONSE", "Time Response"},
    {MSG_GPS_LOCKED, "MSG_GPS_LOCKED", nullptr},
    {MSG_GPS_NOT_LOCKED, "MSG_GPS_NOT_LOCKED", nullptr},
    {MSG_RACE_ARM, "MSG_RACE_ARM", "Race Arm"},
    {MSG_RACE_START, "MSG_RACE_START", "Race Start"},
    {MSG_RACE_STOP, "MSG_RACE_STOP", "Race Stop"},
    {MSG_RACE_SYNCED, "MSG_RACE_SYNCED", "Race Synced"},
    {MSG_RACE_SYNC_RECEIVED, "MSG_RACE_SYNC_RECEIVED", "Race Sync Received"},
    {MSG_RACE_NOT_SYNCED, "MSG_RACE_NOT_SYNCED", "Race Not Synced"},
    {MSG_RACE_NOT_SYNCED_RECEIVED, "MSG_RACE_NOT_SYNCED_RECEIVED", "Race Not Synced Received"},
    {MSG_RACE_FINISHED, "MSG_RACE_FINISHED", "Race Finished"},
    {MSG_TRIGGER, "MSG_TRIGGER", "Trigger"},
    {MSG_TRIGGER_RECEIVED, "MSG_TRIGGER_RECEIVED", "Trigger Received"},
    {MSG_START_TRIGGER, "MSG_START_TRIGGER", "Start Trigger"},
    {MSG_START_TRIGGER_RECEIVED, "MSG_START_TRIGGER_RECEIVED", "Start Trigger Received"},
    {MSG_RACE_TIME_SYNC, "MSG_RACE_TIME_SYNC", "Race Time Sync"},
    {MSG_RACE_ARMED, "MSG_RACE_ARMED", nullptr},
    {MSG_CLOCK_DISPLAY, "MSG_CLOCK_DISPLAY", nullptr},
    {MSG_GUN_MIC_ACK, "MSG_GUN_MIC_ACK", nullptr},
    {MSG_CLOCK_TEXT, "MSG_CLOCK_TEXT", nullptr},
    {MSG_GET_PRODUCTION, "MSG_GET_PRODUCTION", "Get Production"},
    {MSG_SET_PRODUCTION, "MSG_SET_PRODUCTION", "Set Production"},
    {MSG_GET_CALIBRATION, "MSG_GET_CALIBRATION", "Get Calibration"},
    {MSG_SET_CALIBRATION, "MSG_SET_CALIBRATION", "Set Calibration"},
    {MSG_GET_CONFIGURATION, "MSG_GET_CONFIGURATION", "Get Configuration"},
    {MSG_SET_CONFIGURATION, "MSG_SET_CONFIGURATION", "Set Configuration"},
    {MSG_SET_GUN_MIC_THRESHOLD, "MSG_SET_GUN_MIC_THRESHOLD", "Set Gun Mic Threshold"},
    {MSG_SET_GUN_MIC_SAMPLE_RATE, "MSG_SET_GUN_MIC_SAMPLE_RATE", "Set Gun Mic Sample Rate"},
    {MSG_SET_GUN_MIC_SAMPLE_THRESHOLD, "MSG_SET_GUN_MIC_SAMPLE_THRESHOLD", "Set Gun Mic Sample Threshold"},
    {MSG_SET_GUN_MIC_CONFIG, "MSG_SET_GUN_MIC_CONFIG", "Set Gun Mic Config"},
    {MSG_SET_GUN_START_SOUND, "MSG_SET_GUN_START_SOUND", "Set Gun Start Sound"},
    {MSG_SET_TRIGGER_TONE, "MSG_SET_TRIGGER_TONE", "Set Trigger Tone"},
    {MSG_BATTERY_VOLTAGE, "MSG_BATTERY_VOLTAGE", "Battery Voltage"},
    {MSG_BATTERY_RAW, "MSG_BATTERY_RAW", "Battery Raw"},
    {MSG_SET_RFID_TIMEOUT, "MSG_SET_RFID_TIMEOUT", nullptr},
    {MSG_SET_RFID_TAG_FEEDBACK, "MSG_SET_RFID_TAG_FEEDBACK", nullptr},
    {MSG_SET_BRIGHTNESS, "MSG_SET_BRIGHTNESS", nullptr},
    {MSG_DETECTION_FLAGS, "MSG_DETECTION_FLAGS", "Detection Flags"},
    {MSG_DEBUG, "MSG_DEBUG", "Debug"},
    {MSG_GO_TO_SLEEP, "MSG_GO_TO_SLEEP", "Go To Sleep"},
    {MSG_SLEEPING, "MSG_SLEEPING", "Sleeping"},
    {MSG_SLEEP_CHECK, "MSG_SLEEP_CHECK", "Sleep Check"},
    {MSG_SLEEPING_RECEIVED, "MSG_SLEEPING_RECEIVED", "Sleeping Received"},
    {MSG_RFID_ARE_YOU_THERE, "MSG_RFID_ARE_YOU_THERE", "RFID Are You There"},
    {MSG_RFID_I_AM_HERE, "MSG_RFID_I_AM_HERE", "RFID I Am Here"},
    {MSG_RFID_RACE_START, "MSG_RFID_RACE_START", "RFID Race Start"},
    {MSG_RFID_RACE_STOP, "MSG_RFID_RACE_STOP", "RFID Race Stop"},
    {MSG_RFID_TIME_REQUEST, "MSG_RFID_TIME_REQUEST", "RFID Time Request"},
    {MSG_RFID_TIME_RESPONSE, "MSG_RFID_TIME_RESPONSE", "RFID Time Response"},
    {MSG_RFID_TRIGGER, "MSG_RFID_TRIGGER", "RFID Trigger"},
    {MSG_RFID_TRIGGER_RESPONSE, "MSG_RFID_TRIGGER_RESPONSE", "RFID Trigger Response"},
    {MSG_RFID_RACE_SYNC, "MSG_RFID_RACE_SYNC", "RFID Race Sync"},
    {MSG_RFID_START_LINE_HERE, "MSG_RFID_START_LINE_HERE", "RFID Start Line Here"},
    {MSG_RFID_RESYNC_REQUEST, "MSG_RFID_RESYNC_REQUEST", nullptr},
    {MSG_RFID_RESYNC_RESPONSE, "MSG_RFID_RESYNC_RESPONSE", nullptr},
    {MSG_RFID_CHECKPOINT_STATUS, "MSG_RFID_CHECKPOINT_STATUS", nullptr},
    {MSG_RFID_MEMBER_LIST_CLEAR, "MSG_RFID_MEMBER_LIST_CLEAR", nullptr},
    {MSG_RFID_MEMBER_LIST_DATA, "MSG_RFID_MEMBER_LIST_DATA", nullptr},
    {MSG_RFID_CHECK_IN, "MSG_RFID_CHECK_IN", nullptr},
    {MSG_RFID_RESERVED, "MSG_RFID_RESERVED", nullptr},
    {MSG_RFID_CONNECTED, "MSG_RFID_CONNECTED", nullptr},
    {MSG_RFID_NAME_CHECK, "MSG_RFID_NAME_CHECK", nullptr},
    {MSG_BOOT_VERSION, "MSG_BOOT_VERSION", "Boot Version"},
    {MSG_BOOT_ID, "MSG_BOOT_ID", "Boot ID"},
    {MSG_BOOT_SERIAL, "MSG_BOOT_SERIAL", "Boot Serial"},
    {MSG_BOOT_CHIP_INFO, "MSG_BOOT_CHIP_INFO", "Boot Chip Info"},
    {MSG_BOOT_ERASE_FLASH, "MSG_BOOT_ERASE_FLASH", "Boot Erase Flash"},
    {MSG_BOOT_ERASE_EEPROM, "MSG_BOOT_ERASE_EEPROM", "Boot Erase EEPROM"},
    {MSG_BOOT_DOWNLOAD_FLASH, "MSG_BOOT_DOWNLOAD_FLASH", "Boot Download Flash"},
    {MSG_BOOT_PROGRAM_FLASH, "MSG_BOOT_PROGRAM_FLASH", "Boot Program Flash"},
    {MSG_BOOT_PROGRAM_EEPROM, "MSG_BOOT_PROGRAM_EEPROM", "Boot Program EEPROM"},
    {MSG_BOOT_REBOOT, "MSG_BOOT_REBOOT", "Boot Reboot"},
    {MSG_BOOT_LAUNCH_APP, "MSG_BOOT_LAUNCH_APP", "Boot Launch App"},
    {MSG_KICKORA_ARE_YOU_THERE, "MSG_KICKORA_ARE_YOU_THERE", "Kickora Are You There"},
    {MSG_KICKORA_I_AM_HERE, "MSG_KICKORA_I_AM_HERE", nullptr},
    {MSG_KICKORA_DATA, "MSG_KICKORA_DATA", "Kickora Data"},
    {MSG_KICKORA_COMPLETE, "MSG_KICKORA_COMPLETE", "Kickora Complete"},
    {MSG_DONGLE_UNIT_INFO, "MSG_DONGLE_UNIT_INFO", nullptr},
    {MSG_DONGLE_RACE_INFO, "MSG_DONGLE_RACE_INFO", nullptr},
};

// Scans from the top and returns a pointer into kCodes, which stays valid for the whole run, or
// null when no row matches.
const CodeEntry *find(int code)
{
    for (const CodeEntry &e : kCodes) {
        // The quint8 is widened to int for the comparison, so a value outside 0 to 255 matches
        // nothing instead of wrapping: 306 is not taken for MSG_TRIGGER (50), although 306 - 256 =
        // 50.
        if (e.code == code)
            return &e;
    }
    // Numbers in the gaps end up here, such as 94, between MSG_SET_RFID_TAG_FEEDBACK (93) and
    // MSG_SET_BRIGHTNESS (95).
    return nullptr;
}

} // namespace

QString GetRadioMessageName(int code)
{
    const CodeEntry *e = find(code);
    // 50 gives "MSG_TRIGGER"; 94 has no row and gives an empty string.
    return e ? QString::fromLatin1(e->name) : QString();
}

QString GetRadioMessageText(int code)
{
    const CodeEntry *e = find(code);
    // Both tests are needed, in this order: e is null for an undefined code, e->text for a known
    // one without text.
    if (e && e->text)
        return QString::fromLatin1(e->text);
    // Keeping the number tells such codes apart: MSG_GPS_LOCKED gives "Unknown (32)", the
    // undefined 94 gives "Unknown (94)".
    return QStringLiteral("Unknown (%1)").arg(code);
}

bool IsRadioMessageCode(int code)
{
    // Only the row counts, not its text: 221 is true here although its text reads "Unknown (221)".
    return find(code) != nullptr;
}
