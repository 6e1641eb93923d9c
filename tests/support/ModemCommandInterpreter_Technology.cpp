// The vendors' radio-technology commands of the simulated modem: what it reports about the technology in
// use, which technologies it supports, and its generation setting. A command of another personality than
// the scenario's is unknown (ERROR), as on a modem that lacks it.
#include "support/ModemCommandInterpreter.h"

namespace {

QByteArray n(int value) {
    return QByteArray::number(value);
}

QByteArray quoted(const QString& text) {
    return '"' + text.toLatin1() + '"';
}

const QByteArray kOK = "OK";
const QByteArray kERROR = "ERROR";

} // namespace

// --- ZTE
// ----------------------------------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::zsnt(const Command& c, ModemOutcome& out) {
    // The personality is checked before the form or the parameters, so a command of another vendor
    // can neither report nor change the setting.
    if (!isPersonality("zte")) return kERROR;
    ModemTechnology& t = m_s->technology;
    if (c.form == Command::Form::Read) {
        // The middle field is a constant 0; with mode 2 and preference 1 the line is "+ZSNT:
        // 2,0,1".
        out.lines.append("+ZSNT: " + n(t.mode) + ",0," + n(t.preference));
        return kOK;
    }
    bool okMode = false, okPref = false;
    // Only the first and third parameters count, in the same places as in the Read line: a Set
    // with 1,0,2 gives mode 1 and preference 2, and the middle one is not looked at.
    const int mode = c.intParam(0, &okMode);
    const int preference = c.intParam(2, &okPref);
    // Both values are checked before either is stored, so a refused Set leaves the old pair whole.
    // The form test here also turns away the forms that are neither Read nor Set.
    if (c.form != Command::Form::Set || !okMode || !okPref || mode > 2 || preference > 2) return kERROR;
    t.mode = mode;
    t.preference = preference;
    return kOK;
}

// --- Huawei
// -------------------------------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::sysinfo(const Command& c, ModemOutcome& out) {
    if (!isPersonality("huawei") || c.form != Command::Form::Exec) return kERROR;
    // Only the last field comes from the scenario. It has its own value, sysinfoSubmode, because
    // the extended command below reports its mode and submode from other fields.
    out.lines.append("^SYSINFO:2,3,0,5,1,," + n(m_s->technology.sysinfoSubmode));
    return kOK;
}

QByteArray ModemCommandInterpreter::sysinfoEx(const Command& c, ModemOutcome& out) {
    const ModemTechnology& t = m_s->technology;
    // With sysinfoEx off, even the Huawei personality refuses this command, while ^SYSINFO goes on
    // answering; a scenario can so make a client fall back to the older one.
    if (!isPersonality("huawei") || !t.sysinfoEx || c.form != Command::Form::Exec) return kERROR;
    // The two quoted names are the fixed words MODE and SUBMODE whatever the numbers are, so a
    // client under test has to go by the numbers.
    out.lines.append("^SYSINFOEX:2,3,0,1,," + n(t.sysmode) + ",\"MODE\"," + n(t.submode) + ",\"SUBMODE\"");
    return kOK;
}

QByteArray ModemCommandInterpreter::syscfgex(const Command& c, ModemOutcome& out) {
    if (!isPersonality("huawei")) return kERROR;
    ModemTechnology& t = m_s->technology;
    switch (c.form) {
    case Command::Form::Test: {
        QByteArrayList codes;
        // Each code is quoted on its own and then joined: codes 00, 01 and 03 give
        // ("00","01","03"). The same list decides below which codes a Set may use.
        for (const QString& code : t.acquisitionCodes)
            codes.append(quoted(code));
        out.lines.append("^SYSCFGEX: (" + codes.join(',') +
                         "),((3fffffff,\"All bands\")),(0-3),(0-4),((7fffffffffffffff,\"All bands\"))");
        return kOK;
    }
    case Command::Form::Read:
        out.lines.append("^SYSCFGEX: " + quoted(t.acquisitionOrder) + ",3fffffff,1,2,7fffffffffffffff,,");
        return kOK;
    case Command::Form::Set: {
        // The order is a run of two-character codes without separators: "0302" is read as 03, then
        // 02.
        const QByteArray order = c.param(0);
        // An order that is unquoted, empty or of odd length cannot be split into codes and gets a
        // plain ERROR, unlike a well-formed order with an unsupported code, which gets a CME
        // error.
        if (!c.quoted.value(0) || order.isEmpty() || order.size() % 2 != 0) return kERROR;
        for (qsizetype at = 0; at < order.size(); at += 2) {
            const QString code = QString::fromLatin1(order.mid(at, 2));
            if (!t.acquisitionCodes.contains(code)) return cmeError(50); // incorrect parameters
        }
        // Reached only when every code has passed, so an order such as "0399" with 99 unsupported
        // changes nothing, although 03 is good.
        t.acquisitionOrder = QString::fromLatin1(order);
        return kOK;
    }
    default:
        return kERROR;
    }
}

// --- Option
// -------------------------------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::owcti(const Command& c, ModemOutcome& out) {
    if (!isPersonality("option") || c.form != Command::Form::Read) return kERROR;
    out.lines.append("_OWCTI: " + n(m_s->technology.owcti));
    return kOK;
}

QByteArray ModemCommandInterpreter::opsys(const Command& c, ModemOutcome& out) {
    if (!isPersonality("option")) return kERROR;
    ModemTechnology& t = m_s->technology;
    if (c.form == Command::Form::Read) {
        // The second field is always 2; the Set form below stores the first parameter alone and
        // ignores a second one.
        out.lines.append("_OPSYS: " + n(t.mode) + ",2");
        return kOK;
    }
    bool ok = false;
    const int mode = c.intParam(0, &ok);
    if (c.form != Command::Form::Set || !ok || mode > 5) return kERROR;
    t.mode = mode;
    return kOK;
}

// --- Alcatel
// ------------------------------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::ssnd(const Command& c, ModemOutcome& out) {
    if (!isPersonality("alcatel") || c.form != Command::Form::Read) return kERROR;
    out.lines.append("+SSND: " + technologyName());
    return kOK;
}

QByteArray ModemCommandInterpreter::syssel(const Command& c, ModemOutcome& out) {
    if (!isPersonality("alcatel")) return kERROR;
    ModemTechnology& t = m_s->technology;
    switch (c.form) {
    case Command::Form::Test:
        // sysselHighest shapes only this range; the Set form does not compare its parameters with
        // it.
        out.lines.append("+SYSSEL: (0-" + n(t.sysselHighest) + "),(0-5),(0-2),(0-1)");
        return kOK;
    case Command::Form::Read:
        out.lines.append("+SYSSEL: 0," + n(t.mode) + ',' + n(t.preference) + ",0");
        return kOK;
    case Command::Form::Set: {
        bool okMode = false, okPref = false;
        // The numbering starts at 1 because mode and preference are the second and third fields,
        // as in the Read line: a Set with 0,2,1,0 gives mode 2 and preference 1.
        const int mode = c.intParam(1, &okMode);
        const int preference = c.intParam(2, &okPref);
        if (!okMode || !okPref || mode > 5 || preference > 2) return kERROR;
        t.mode = mode;
        t.preference = preference;
        return kOK;
    }
    default:
        return kERROR;
    }
}

// --- D-Link
// -------------------------------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::erat(const Command& c, ModemOutcome& out) {
    if (!isPersonality("dlink")) return kERROR;
    ModemTechnology& t = m_s->technology;
    if (c.form == Command::Form::Read) {
        // The first field comes from the scenario's erat and is not touched by a Set; only the
        // last two fields read back what was set.
        out.lines.append("+ERAT: " + n(t.erat) + ",0," + n(t.mode) + ',' + n(t.preference));
        return kOK;
    }
    // The preference may be left out, so its flag starts as true. It then counts as 0, which means
    // that a Set with the mode alone also clears an earlier preference.
    bool okMode = false, okPref = true;
    const int mode = c.intParam(0, &okMode);
    const int preference = c.has(1) ? c.intParam(1, &okPref) : 0;
    if (c.form != Command::Form::Set || !okMode || !okPref || mode > 2 || preference > 2) return kERROR;
    t.mode = mode;
    t.preference = preference;
    return kOK;
}

QByteArray ModemCommandInterpreter::psbearer(const Command& c, ModemOutcome&) {
    // Any Set is accepted without a look at its parameters, and nothing is kept, so no later reply
    // shows it.
    if (!isPersonality("dlink") || c.form != Command::Form::Set) return kERROR;
    return kOK;
}

// --- Nokia
// --------------------------------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::ipsys(const Command& c, ModemOutcome& out) {
    if (!isPersonality("nokia")) return kERROR;
    ModemTechnology& t = m_s->technology;
    // Reading works at every cfun level; only the Set form below depends on it.
    if (c.form == Command::Form::Read) {
        out.lines.append("%IPSYS: " + n(t.mode) + ", 4");
        return kOK;
    }
    bool ok = false;
    const int mode = c.intParam(0, &ok);
    // The setting is taken only with the radio off.
    if (c.form != Command::Form::Set || !ok || mode > 5 || m_s->cfun != 4) return kERROR;
    t.mode = mode;
    return kOK;
}

// --- Selection
// ----------------------------------------------------------------------------------------------

void ModemCommandInterpreter::narrowTechnologySetting(int act) {
    // The generation of a 27.007 access technology: 1 for GSM, GSM Compact and EGPRS, 3 for E-UTRAN,
    // 2 for UTRAN and its HSPA forms.
    const int generation = act == 0 || act == 1 || act == 3 ? 1 : act == 7 ? 3 : 2;
    ModemTechnology& t = m_s->technology;
    if (isPersonality("huawei")) {
        const QString code = QStringLiteral("0%1").arg(generation);
        // A generation the modem does not list leaves the order as it was, which keeps the order
        // within the codes that ^SYSCFGEX would accept.
        if (t.acquisitionCodes.contains(code)) t.acquisitionOrder = code;
    } else if (isPersonality("alcatel")) {
        // Generations 1 and 2 are their own mode numbers here, but 3 becomes mode 5.
        t.mode = generation == 3 ? 5 : generation;
        t.preference = 0;
    } else if (generation == 3) {
        // This stands after the two vendors that can take generation 3, so the branches below may
        // count on 1 or 2.
        return; // the other vendors' settings have no fourth-generation-only mode
    } else if (isPersonality("zte")) {
        t.mode = generation;
        t.preference = 0;
    } else if (isPersonality("dlink")) {
        // The modes of this vendor start one lower: generation 1 gives mode 0, and 2 gives mode 1.
        t.mode = generation - 1;
        t.preference = 0;
    } else if (isPersonality("option") || isPersonality("nokia")) {
        t.mode = generation - 1; // "_OPSYS" and "%IPSYS": 0 2G only, 1 3G only
    }
}
