// The operating-system text this program sends to the operator's servers: the distribution's name and
// version from os-release ("Debian GNU/Linux 12"), read through the platform's system paths so tests
// can root it; "Linux <kernel release>" when no os-release can be read.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

// The fields of an os-release text that name the system: NAME and VERSION_ID joined by a blank; NAME
// alone without a version; PRETTY_NAME when there is no NAME; empty when none of them is there. Values
// may be quoted ('…' or "…", with \-escapes in double quotes) or bare; comments and other lines are
// skipped.
QString QRV_Framework_OSRelease_Parse(const QByteArray& text);

// "/etc/os-release", else "/usr/lib/os-release", parsed; else the system version's own text. Read once.
QString QRV_Framework_OperatingSystemText();
