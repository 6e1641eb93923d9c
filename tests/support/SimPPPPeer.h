// The network's end of a simulated PPP link: what the modem simulator puts behind a data call. It answers
// the framed stand-in for PPP that the sim platform's PPP connection speaks (QRV_SimPPPFrame): link, then
// authentication, then the network layer with the addresses below; it can refuse the authentication, stay
// silent, or drop the link. A terminate request is acknowledged, after which the call ends.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QByteArrayList>

struct SimPPPPeerSettings {
    enum class Mode { Answer, RefuseAuthentication, Silent };
    Mode mode = Mode::Answer;
    QByteArray localAddress = "10.64.64.2"; // given to the client
    QByteArray remoteAddress = "10.64.64.1";
    QByteArrayList dns{"10.11.12.13"};
    // How long after the link has ended the modem reports "NO CARRIER".
    int noCarrierDelayMs = 150;
};

class SimPPPPeer {
public:
    explicit SimPPPPeer(SimPPPPeerSettings settings = SimPPPPeerSettings())
        : m_settings(std::move(settings)) {}

    // Takes bytes the client sent; answers the bytes to send back. ended: the link is over (the call
    // should end).
    QByteArray receive(const QByteArray& bytes, bool* ended);
    // The peer ends the link itself (the network drops it).
    QByteArray terminate();
    bool isUp() const { return m_up; }
    QByteArrayList framesReceived() const { return m_received; }

private:
    SimPPPPeerSettings m_settings;
    QByteArray m_buffer;
    bool m_up = false;
    QByteArrayList m_received;
};
