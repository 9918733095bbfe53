#pragma once

// The machine's dial-up connections and what asking them to hang up came to.
#include <QList>
#include <QString>

namespace platform {

// How NetworkManager took one request.
enum class DialUpAnswer {
    Accepted, // done as asked
    Refused, // NetworkManager, or the bus's policy, said no
    NoAnswer, // no bus, no NetworkManager, an error, a reply of the wrong shape or no reply in time
};

// One dial-up connection that was asked to hang up.
struct DialUpHangUp {
    QString name; // the connection's name as NetworkManager shows it
    QString kind; // NetworkManager's connection type: pppoe, gsm, cdma, adsl or bluetooth
    DialUpAnswer answer = DialUpAnswer::NoAnswer;
};

// What one hang-up of every dial-up came to.
struct HangUpResult {
    // Accepted when the dial-ups could be listed; otherwise why not, and none was asked.
    DialUpAnswer listing = DialUpAnswer::NoAnswer;
    // Every dial-up found, in NetworkManager's order, with the answer to its request.
    QList<DialUpHangUp> hangUps;
};

// The machine's dial-up connections: the active connections that NetworkManager
// manages of the kinds that dial a line (DSL/PPPoE, mobile broadband, ADSL,
// Bluetooth DUN). Wi-Fi, wired, Bluetooth PAN and VPN connections are none of them.
class DialUps {
public:
    virtual ~DialUps() = default;
    // Asks NetworkManager to hang up every one, in its order, without waiting for
    // the lines to drop; bounded in time; shows nothing. A listing other than
    // Accepted means none was asked; a refused or unanswered request does not
    // keep the next one from being made.
    virtual HangUpResult hangUpAll() = 0;
};

} // namespace platform
