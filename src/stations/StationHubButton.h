#pragma once

// The hub caption button of the station screens: its picture follows the
// hub state, and a click lets the operator pick the hub's port.

class QToolButton;

// Whether the hub answers; a look at the port opens again a hub that came back.
bool StationHubDetected();
// The connected or disconnected picture, pressed while the button is down.
void DrawStationHubButton(QToolButton *button);
// The port window at 38400 baud; a detected hub is pinged, else the port is
// closed; the port number is stored in "Serial Port".
void ChooseStationHubPort(QToolButton *button);
