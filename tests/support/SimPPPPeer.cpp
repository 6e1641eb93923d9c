/*
 * Plays the far end of the link by answering each request frame on its own, without checking that
 * the phases come in order. The buffer lives across calls, so a frame's bytes may arrive in
 * pieces, and replies to several frames go back joined in one array.
 */
#include "support/SimPPPPeer.h"

#include "Platform/Network/QRV_PlatformPPP.h"

QByteArray SimPPPPeer::receive(const QByteArray& bytes, bool* ended) {
    *ended = false;
    m_buffer.append(bytes);
    QByteArray out;
    for (const QByteArrayList& frame : QRV_SimPPPFrame::take(m_buffer)) {
        m_received.append(frame.join(' '));
        // The frame is already noted by now, so a test can see what a silent peer received. Even a
        // terminate request gets no answer and does not set ended.
        if (m_settings.mode == SimPPPPeerSettings::Mode::Silent) continue;
        // value() gives an empty array for a missing word, so a frame that is too short matches no
        // branch.
        const QByteArray protocol = frame.value(0);
        const QByteArray code = frame.value(1);
        if (protocol == "LCP" && code == "ConfReq") {
            out += QRV_SimPPPFrame::encode({"LCP", "ConfAck"});
        } else if (protocol == "PAP" && code == "AuthReq") {
            const bool refuse = m_settings.mode == SimPPPPeerSettings::Mode::RefuseAuthentication;
            out += QRV_SimPPPFrame::encode({"PAP", refuse ? QByteArray("AuthNak") : QByteArray("AuthAck")});
        } else if (protocol == "IPCP" && code == "ConfReq") {
            QByteArrayList words{"IPCP", "ConfAck", m_settings.localAddress, m_settings.remoteAddress};
            words += m_settings.dns;
            out += QRV_SimPPPFrame::encode(words);
            m_up = true;
        } else if (protocol == "LCP" && code == "TermReq") {
            out += QRV_SimPPPFrame::encode({"LCP", "TermAck"});
            m_up = false;
            *ended = true;
        } else if (protocol == "LCP" && code == "TermAck") {
            m_up = false;
            *ended = true;
        }
    }
    return out;
}

// The link counts as down at once, but receive reports ended only when the client's TermAck
// arrives.
QByteArray SimPPPPeer::terminate() {
    m_up = false;
    return QRV_SimPPPFrame::encode({"LCP", "TermReq"});
}
