#pragma once

// Whether an audio output can be opened without the audio layer complaining.
// On Linux the sound server's socket must exist (PULSE_SERVER, or the
// per-user or system socket); elsewhere the system's own output is assumed.
bool AudioOutputReachable();
