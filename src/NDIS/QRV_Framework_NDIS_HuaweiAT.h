// The vendor's AT commands for the network interface of Huawei modems, as the AT road of the Huawei NDIS
// driver speaks them: the dial command built from the library's dial parameter block and the connection
// state of "^NDISSTAT:" reports and "^NDISSTATQRY:" answers.
#pragma once

#include "NDIS/QRV_Framework_NDIS_HuaweiLibrary.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>

#include <optional>

// "AT^NDISDUP=1,1,"<APN>","<user>","<password>",<auth>" for the block; nothing when a text field is not
// terminated within its 128 bytes or holds a character that cannot stand between the command's quotes
// (a quote, a backslash, CR, LF or any other control character), or the authentication is not 0 to 3.
std::optional<QByteArray>
QRV_Framework_NDIS_HuaweiAT_DialCommand(const QRV_Framework_NDIS_tagNDISDIALPARAMS& block);

// The state of a report or answer line that begins with the prefix ("^NDISSTAT:", "^NDISSTATQRY:", in
// any case): "<stat>[,<error>[,<wx_state>[,"<PDP type>"]]]", or several such groups, one per PDP type.
// Answers the IPv4 group's stat as the library reports it (0 disconnected, 1 connected, 2 connecting, 3
// disconnecting; other numbers as they are); -1 for a group without a readable stat; nothing for another
// prefix or a line about PDP types other than IPv4 only, which the IPv4 connection the driver dials does
// not follow.
std::optional<int> QRV_Framework_NDIS_HuaweiAT_ParseState(const QByteArray& line, const QByteArray& prefix);
// The IPv4 state of the answer lines of "AT^NDISSTATQRY?" (one line, or one per PDP type); nothing when
// no line reads so.
std::optional<int> QRV_Framework_NDIS_HuaweiAT_ParseQueryState(const QList<QByteArray>& lines);
