// The vendor's AT commands for the network interface of Huawei modems, as the AT road of the Huawei NDIS
// driver speaks them: the dial command built from the library's dial parameter block and the connection
// state of "^NDISSTAT:" reports and "^NDISSTATQRY:" answers.
#pragma once

#include "NDIS/QRV_Framework_NDIS_HuaweiLibrary.h"

#include <QtCore/QByteArray>

#include <optional>

// "AT^NDISDUP=1,1,"<APN>","<user>","<password>",<auth>" for the block; nothing when a text field is not
// terminated within its 128 bytes or holds a character that cannot stand between the command's quotes
// (a quote, a backslash, CR, LF or any other control character), or the authentication is not 0 to 3.
std::optional<QByteArray>
QRV_Framework_NDIS_HuaweiAT_DialCommand(const QRV_Framework_NDIS_tagNDISDIALPARAMS& block);

// The state of a report or answer line that begins with the prefix ("^NDISSTAT:", "^NDISSTATQRY:"):
// "<stat>[,<error>[,<wx_state>[,"<PDP type>"]]]". Answers the stat as the library reports it (0
// disconnected, 1 connected, 2 connecting, 3 disconnecting; other numbers as they are); -1 for a line
// without a readable stat; nothing for another prefix or a report about a PDP type other than IPv4,
// which the IPv4 connection the driver dials does not follow.
std::optional<int> QRV_Framework_NDIS_HuaweiAT_ParseState(const QByteArray& line, const QByteArray& prefix);
