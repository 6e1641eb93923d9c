// The vendor personalities of the modem simulator: the identities of each vendor's modems, the vendor
// commands they know and the vendor reports they send. The modules probe for vendors by these commands,
// so a personality is what makes a simulated modem take one road or another through them.
#include "support/ModemCommandInterpreter.h"
#include "support/ModemScenario.h"

namespace {

const QByteArray kVendorOk = "OK";
const QByteArray kVendorError = "ERROR";

struct Personality {
    const char* name;
    const char* manufacturer;
    const char* model;
    const char* revision;
    const char* hardwareVersion;
};

// "generic" keeps the simulator's own identity.
const Personality kPersonalities[] = {
    {"generic", nullptr, nullptr, nullptr, nullptr},
    {"huawei", "huawei", "E1750", "11.126.85.00.209", "CD1E3531SM"},
    {"zte", "ZTE CORPORATION", "MF190", "BD_MF190V1.0.0B03", "MF190-1.0"},
    {"option", "Option N.V.", "GlobeTrotter HSDPA Modem", "2.12.0.0Hd", "1.0"},
    {"nokia", "Nokia", "Nokia CS-15", "1.07", "1.0"},
    {"dlink", "D-Link", "DWM-156", "2.0.1", "A3"},
    {"alcatel", "Alcatel", "X060S", "1.0.4", "1.0"},
};

QByteArray vendorNum(int n) {
    return QByteArray::number(n);
}

// The radio technology names of "+ZPAS" by the "+COPS" access technology.
QByteArray zpasNetwork(int act, bool registered) {
    if (!registered) return "No Service";
    switch (act) {
    case 2:
    case 4:
    case 5:
    case 6:
        return "UMTS";
    case 7:
        return "LTE";
    case 3:
        return "EDGE";
    default:
        return "GPRS";
    }
}

} // namespace

bool ModemScenario::withPersonality(const QString& personality, ModemScenario* scenario) {
    for (const Personality& p : kPersonalities) {
        if (personality != QLatin1String(p.name)) continue;
        scenario->personality = personality;
        if (p.manufacturer) {
            scenario->manufacturer = QString::fromLatin1(p.manufacturer);
            scenario->model = QString::fromLatin1(p.model);
            scenario->revision = QString::fromLatin1(p.revision);
            scenario->hardwareVersion = QString::fromLatin1(p.hardwareVersion);
        }
        return true;
    }
    return false;
}

QStringList ModemScenario::personalities() {
    QStringList names;
    for (const Personality& p : kPersonalities)
        names.append(QString::fromLatin1(p.name));
    return names;
}

bool ModemCommandInterpreter::isPersonality(const char* personality) const {
    return m_scenario.personality == QLatin1String(personality);
}

// "^CURC=<0|1>" switches the vendor's unsolicited reports (among them "^RSSI:") off and on.
QByteArray ModemCommandInterpreter::curc(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (!isPersonality("huawei")) return kVendorError;
    if (c.form == F::Read) {
        out.lines.append("^CURC: " + vendorNum(m_s->curc));
        return kVendorOk;
    }
    if (c.form == F::Test) {
        out.lines.append("^CURC: (0-1)");
        return kVendorOk;
    }
    bool ok = true;
    const int mode = c.form == F::Set ? c.intParam(0, &ok) : -1;
    if (!ok || mode < 0 || mode > 1) return cmeError(50);
    m_s->curc = mode;
    return kVendorOk;
}

QByteArray ModemCommandInterpreter::hwver(const Command& c, ModemOutcome& out) {
    if (!isPersonality("huawei") || c.form != Command::Form::Exec) return kVendorError;
    out.lines.append("^HWVER:\"" + m_s->hardwareVersion.toUtf8() + '"');
    return kVendorOk;
}

QByteArray ModemCommandInterpreter::ohwv(const Command& c, ModemOutcome& out) {
    if (!isPersonality("option") || c.form != Command::Form::Exec) return kVendorError;
    out.lines.append("_OHWV: " + m_s->hardwareVersion.toUtf8());
    return kVendorOk;
}

// "_OCTI?": the report setting and the GSM-family technology in use (1 GSM, 2 GPRS, 3 EDGE; 0 none);
// "_OCTI=<0|1>" switches the "_OCTI:" reports off and on.
QByteArray ModemCommandInterpreter::octi(const Command& c, ModemOutcome& out) {
    if (!isPersonality("option")) return kVendorError;
    if (c.form == Command::Form::Set) {
        bool ok = true;
        const int on = c.intParam(0, &ok);
        if (!ok || on < 0 || on > 1) return cmeError(50);
        m_s->octiReports = on == 1;
        return kVendorOk;
    }
    if (c.form != Command::Form::Read) return kVendorError;
    const int technology = !m_s->isRegistered() ? 0 : m_s->act == 3 ? 3 : m_s->act == 0 ? 1 : 2;
    out.lines.append("_OCTI: " + vendorNum(m_s->octiReports ? 1 : 0) + ',' + vendorNum(technology));
    return kVendorOk;
}

QByteArray ModemCommandInterpreter::technologyName() const {
    const bool registered = m_s->isRegistered();
    if (registered && !m_s->technology.network.isEmpty()) return m_s->technology.network.toLatin1();
    return zpasNetwork(m_s->act, registered);
}

QByteArray ModemCommandInterpreter::zpas(const Command& c, ModemOutcome& out) {
    if (!isPersonality("zte") || c.form != Command::Form::Read) return kVendorError;
    const bool registered = m_s->isRegistered();
    out.lines.append("+ZPAS: \"" + technologyName() + "\",\"" + (registered ? "CS_PS" : "") + '"');
    return kVendorOk;
}

// "*TUNSOL=\"SQ\",<0|1>": signal quality reports "*TSQN: <rssi>,<ber>".
QByteArray ModemCommandInterpreter::tunsol(const Command& c, ModemOutcome&) {
    if (!isPersonality("nokia") || c.form != Command::Form::Set) return kVendorError;
    bool ok = true;
    const int on = c.intParam(1, &ok);
    if (c.param(0) != "SQ" || !ok || on > 1) return cmeError(50);
    m_s->tsqnReports = on == 1;
    return kVendorOk;
}

// "+ECSQ=<0|1>": signal quality reports "+ECSQ: <rssi>, <ber>".
QByteArray ModemCommandInterpreter::ecsq(const Command& c, ModemOutcome&) {
    if (!isPersonality("dlink") || c.form != Command::Form::Set) return kVendorError;
    bool ok = true;
    const int on = c.intParam(0, &ok);
    if (!ok || on > 1) return cmeError(50);
    m_s->ecsqReports = on == 1;
    return kVendorOk;
}

QList<QByteArray> ModemCommandInterpreter::takeSignalReports() {
    const int rssi = m_s->radioOn() ? m_s->rssi : 99;
    const int previous = m_reportedRssi;
    m_reportedRssi = rssi;
    if (previous < 0 || previous == rssi) return {};
    QList<QByteArray> reports;
    if (isPersonality("huawei") && m_s->curc == 1) reports.append("^RSSI:" + vendorNum(rssi));
    if (isPersonality("nokia") && m_s->tsqnReports)
        reports.append("*TSQN: " + vendorNum(rssi) + ',' + vendorNum(m_s->ber));
    if (isPersonality("dlink") && m_s->ecsqReports)
        reports.append("+ECSQ: " + vendorNum(rssi) + ", " + vendorNum(m_s->ber));
    return reports;
}

// "^NDISDUP=<cid>,<connect>[,"<APN>"[,"<user>","<password>",<auth>]]": the network interface's data
// connection. Connecting answers OK and reports "^NDISSTAT: 1" once the network activated the context, or
// "^NDISSTAT: 0,<cause>" when it refused (ndisRefusal); disconnecting reports "^NDISSTAT: 0".
QByteArray ModemCommandInterpreter::ndisdup(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (!isPersonality("huawei")) return kVendorError;
    if (c.form == F::Test) {
        out.lines.append("^NDISDUP: (1-16),(0-1)");
        return kVendorOk;
    }
    if (c.form != F::Set) return kVendorError;
    bool ok = true;
    const int cid = c.intParam(0, &ok);
    const int connect = ok ? c.intParam(1, &ok) : -1;
    if (!ok || cid < m_s->cidMin || cid > m_s->cidMax || connect < 0 || connect > 1) return cmeError(50);
    if (c.has(5)) {
        const int auth = c.intParam(5, &ok);
        if (!ok || auth < 0 || auth > 3) return cmeError(50);
    }
    if (connect == 0) {
        if (m_s->ndisStat != 0) out.unsolicited.append("^NDISSTAT: 0,,,\"IPV4\"");
        m_s->ndisStat = 0;
        return kVendorOk;
    }
    if (int e = m_s->simCmeError()) return cmeError(e);
    if (!m_s->isRegistered() || !m_s->attached) return cmeError(30);
    if (m_s->ndisRefusal) {
        m_s->ndisStat = 0;
        out.unsolicited.append("^NDISSTAT: 0," + vendorNum(m_s->ndisRefusal) + ",,\"IPV4\"");
        return kVendorOk;
    }
    m_s->ndisStat = 1;
    out.unsolicited.append("^NDISSTAT: 1,,,\"IPV4\"");
    return kVendorOk;
}

// "^NDISSTATQRY?": the state of the network interface's IPv4 connection.
QByteArray ModemCommandInterpreter::ndisstatqry(const Command& c, ModemOutcome& out) {
    if (!isPersonality("huawei") || c.form != Command::Form::Read) return kVendorError;
    out.lines.append("^NDISSTATQRY: " + vendorNum(m_s->ndisStat) + ",,,\"IPV4\"");
    return kVendorOk;
}
