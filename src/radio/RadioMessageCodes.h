/*
 * Fixes the number of each message code and declares the lookups from a number to its name and
 * text. The numbers come in groups with gaps between them and end at 251, so they fit a quint8.
 * The lookups take an int, so a number outside the byte range can be passed and is reported as
 * undefined. They work from a separate table, so a code added here also needs a row there. The
 * constants have internal linkage, so many source files can include them without clashing
 * definitions.
 */
#pragma once

#include <QString>
#include <QtGlobal>

// One-byte codes of the radio application messages exchanged with the hub,
// the timing units and other computers.
constexpr quint8 MSG_BLANK = 0;
constexpr quint8 MSG_VERSION = 1;
constexpr quint8 MSG_REBOOT = 2;
constexpr quint8 MSG_SHUTDOWN = 3;
constexpr quint8 MSG_ARE_YOU_THERE = 10;
// ReadIAmHere decodes the payload; its length decides whether a version and a clock are present.
constexpr quint8 MSG_I_AM_HERE = 11;
constexpr quint8 MSG_STAY_HERE = 12;
constexpr quint8 MSG_STAYING_HERE = 13;
constexpr quint8 MSG_YOU_ARE_MINE = 20;
constexpr quint8 MSG_I_AM_YOURS = 21;
constexpr quint8 MSG_YOU_ARE_NOT_MINE = 22;
constexpr quint8 MSG_I_AM_NOT_YOURS = 23;
constexpr quint8 MSG_TIME_REQUEST = 30;
// The layout depends on the sender, which the code does not tell, so ReadTimeResponse has to be
// given it.
constexpr quint8 MSG_TIME_RESPONSE = 31;
constexpr quint8 MSG_GPS_LOCKED = 32;
constexpr quint8 MSG_GPS_NOT_LOCKED = 33;
constexpr quint8 MSG_RACE_ARM = 40;
constexpr quint8 MSG_RACE_START = 41;
constexpr quint8 MSG_RACE_STOP = 42;
constexpr quint8 MSG_RACE_SYNCED = 43;
constexpr quint8 MSG_RACE_SYNC_RECEIVED = 44;
constexpr quint8 MSG_RACE_NOT_SYNCED = 45;
constexpr quint8 MSG_RACE_NOT_SYNCED_RECEIVED = 46;
constexpr quint8 MSG_RACE_FINISHED = 47;
// One code with two layouts: ReadRFIDBatch takes an RFID unit's batch, ReadUnitTrigger a single
// trigger from other units. The kind of sender must be known before a reader is chosen.
constexpr quint8 MSG_TRIGGER = 50;
constexpr quint8 MSG_TRIGGER_RECEIVED = 51;
constexpr quint8 MSG_START_TRIGGER = 52;
constexpr quint8 MSG_START_TRIGGER_RECEIVED = 53;
// ReadRaceTimeSync marks the payload valid only when its first byte is present and 0.
constexpr quint8 MSG_RACE_TIME_SYNC = 54;
constexpr quint8 MSG_RACE_ARMED = 55;
constexpr quint8 MSG_CLOCK_DISPLAY = 56;
constexpr quint8 MSG_GUN_MIC_ACK = 57;
constexpr quint8 MSG_CLOCK_TEXT = 58;
constexpr quint8 MSG_GET_PRODUCTION = 60;
constexpr quint8 MSG_SET_PRODUCTION = 61;
constexpr quint8 MSG_GET_CALIBRATION = 70;
constexpr quint8 MSG_SET_CALIBRATION = 71;
constexpr quint8 MSG_GET_CONFIGURATION = 80;
constexpr quint8 MSG_SET_CONFIGURATION = 81;
constexpr quint8 MSG_SET_GUN_MIC_THRESHOLD = 82;
constexpr quint8 MSG_SET_GUN_MIC_SAMPLE_RATE = 83;
constexpr quint8 MSG_SET_GUN_MIC_SAMPLE_THRESHOLD = 84;
constexpr quint8 MSG_SET_GUN_MIC_CONFIG = 85;
constexpr quint8 MSG_SET_GUN_START_SOUND = 86;
constexpr quint8 MSG_SET_TRIGGER_TONE = 87;
// The answer holds a 16-bit reading, and a percentage only when a third byte follows.
constexpr quint8 MSG_BATTERY_VOLTAGE = 90;
constexpr quint8 MSG_BATTERY_RAW = 91;
constexpr quint8 MSG_SET_RFID_TIMEOUT = 92;
constexpr quint8 MSG_SET_RFID_TAG_FEEDBACK = 93;
constexpr quint8 MSG_SET_BRIGHTNESS = 95;
constexpr quint8 MSG_DETECTION_FLAGS = 100;
constexpr quint8 MSG_DEBUG = 101;
constexpr quint8 MSG_GO_TO_SLEEP = 110;
constexpr quint8 MSG_SLEEPING = 111;
constexpr quint8 MSG_SLEEP_CHECK = 112;
constexpr quint8 MSG_SLEEPING_RECEIVED = 113;
// The RFID messages have numbers of their own: this is 180 while MSG_ARE_YOU_THERE is 10, so code
// that tests for one does not catch the other.
constexpr quint8 MSG_RFID_ARE_YOU_THERE = 180;
constexpr quint8 MSG_RFID_I_AM_HERE = 181;
constexpr quint8 MSG_RFID_RACE_START = 182;
constexpr quint8 MSG_RFID_RACE_STOP = 183;
constexpr quint8 MSG_RFID_TIME_REQUEST = 184;
constexpr quint8 MSG_RFID_TIME_RESPONSE = 185;
constexpr quint8 MSG_RFID_TRIGGER = 186;
constexpr quint8 MSG_RFID_TRIGGER_RESPONSE = 187;
constexpr quint8 MSG_RFID_RACE_SYNC = 188;
constexpr quint8 MSG_RFID_START_LINE_HERE = 189;
constexpr quint8 MSG_RFID_RESYNC_REQUEST = 190;
constexpr quint8 MSG_RFID_RESYNC_RESPONSE = 191;
constexpr quint8 MSG_RFID_CHECKPOINT_STATUS = 192;
constexpr quint8 MSG_RFID_MEMBER_LIST_CLEAR = 193;
constexpr quint8 MSG_RFID_MEMBER_LIST_DATA = 194;
constexpr quint8 MSG_RFID_CHECK_IN = 195;
constexpr quint8 MSG_RFID_RESERVED = 196;
constexpr quint8 MSG_RFID_CONNECTED = 197;
constexpr quint8 MSG_RFID_NAME_CHECK = 198;
constexpr quint8 MSG_BOOT_VERSION = 200;
constexpr quint8 MSG_BOOT_ID = 201;
constexpr quint8 MSG_BOOT_SERIAL = 202;
constexpr quint8 MSG_BOOT_CHIP_INFO = 203;
constexpr quint8 MSG_BOOT_ERASE_FLASH = 204;
constexpr quint8 MSG_BOOT_ERASE_EEPROM = 205;
constexpr quint8 MSG_BOOT_DOWNLOAD_FLASH = 206;
constexpr quint8 MSG_BOOT_PROGRAM_FLASH = 207;
constexpr quint8 MSG_BOOT_PROGRAM_EEPROM = 208;
constexpr quint8 MSG_BOOT_REBOOT = 209;
constexpr quint8 MSG_BOOT_LAUNCH_APP = 210;
constexpr quint8 MSG_KICKORA_ARE_YOU_THERE = 220;
constexpr quint8 MSG_KICKORA_I_AM_HERE = 221;
constexpr quint8 MSG_KICKORA_DATA = 222;
constexpr quint8 MSG_KICKORA_COMPLETE = 223;
constexpr quint8 MSG_DONGLE_UNIT_INFO = 250;
constexpr quint8 MSG_DONGLE_RACE_INFO = 251;

// The code's constant name ("MSG_TRIGGER"); empty for a code that is not defined.
QString GetRadioMessageName(int code);
// The text the radio test screen shows for a code: its own text, or
// "Unknown (" + code + ")" for a code without one.
QString GetRadioMessageText(int code);
// True for a code the system defines.
bool IsRadioMessageCode(int code);
