// The scripted world of one simulated modem: its initial state, its vendor-specific answers and the
// per-command overrides of a test. Read from JSON (docs/modemsim.md describes the format) or built in
// C++; every field has a default, so an empty scenario is a registered modem with a ready SIM.
#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QRegularExpression>
#include <QtCore/QString>
#include <QtCore/QStringList>

// One scripted answer. It matches a command line as received (without the carriage return): exactly
// (command) or as a whole-line regular expression (regex). Without result and lines it only changes how
// the modem's own answer is given (delay, echo); with them it replaces the answer.
struct ModemReplyRule {
    QByteArray command;      // exact line, such as "AT^HWVER"
    QString regex;           // or a pattern matched against the whole line
    QStringList lines;       // information lines; ${1}..${9} and state variables are expanded
    QString result;          // final result ("OK", "ERROR", "+CME ERROR: 10"); empty: none given
    bool hasAnswer = false;  // true when lines or result replace the modem's own answer
    int delayMs = 0;         // pause before the answer
    bool noAnswer = false;   // the command is echoed and never answered
    int times = -1;          // how often the rule applies; -1 always
    bool echo = true;        // false: this command is not echoed even with ATE1
    QStringList unsolicited; // lines sent as unsolicited results after the answer
    int port = -1;           // only on this port; -1 any
    bool promptText = false; // matches the text typed after "> " (without its Ctrl-Z), not a command line

    static ModemReplyRule answer(const QByteArray& command, const QStringList& lines,
                                 const QString& result = QStringLiteral("OK"));
    static ModemReplyRule delay(const QByteArray& command, int delayMs);
    static ModemReplyRule never(const QByteArray& command, int times = -1);

    bool matches(const QByteArray& line, int port, QStringList* groups) const;

private:
    friend class ModemScenario;
    mutable QRegularExpression m_compiled;
    mutable bool m_compiledValid = false;
};

struct ModemOperator {
    QString longName;
    QString shortName;
    QString numeric;
    int status = 1; // in the scan: 0 unknown, 1 available, 2 current, 3 forbidden
    int act = 2;    // access technology; -1 none reported
};

struct ModemSmsMessage {
    QString storage = QStringLiteral("SM");
    int index = -1; // -1: the first free location
    int stat = 1;   // 0 received unread, 1 received read, 2 stored unsent, 3 stored sent
    QByteArray pdu; // hexadecimal, service-centre octets first ("00" for none)
};

struct ModemSmsStorage {
    QString name;
    int size = 20;
    int firstIndex = 1; // 0 or 1
};

struct ModemPhonebookEntry {
    int index = 1;
    QString number;
    int type = -1; // -1: 145 when the number begins with "+", else 129
    QString name;
};

struct ModemPhonebook {
    QString name;
    int size = 250;
    int firstIndex = 1;
    int numberLength = 40;
    int textLength = 18;
    QList<ModemPhonebookEntry> entries;
    // Locations whose text the modem cannot show: a read that covers one answers +CME ERROR: 25.
    QList<int> unreadable;
    bool readOnly = false; // writing answers +CME ERROR: 3 ("ON" on many SIMs)
};

// The state behind the vendors' technology commands: how a modem reports the radio technology in use,
// which technologies it supports and its generation setting. Only the personality's own commands answer.
struct ModemTechnology {
    QString
        network; // the name "+ZPAS" and "+SSND" report while registered; empty: from the access technology
    bool sysinfoEx = true; // Huawei: whether "^SYSINFOEX" is known ("^SYSINFO" always is)
    int sysmode = 3;       // Huawei "^SYSINFOEX" system mode and sub-mode
    int submode = 46;
    int sysinfoSubmode = 17; // Huawei "^SYSINFO" sub-mode
    QStringList acquisitionCodes = {QStringLiteral("00"), QStringLiteral("03"), QStringLiteral("02"),
                                    QStringLiteral("01")}; // Huawei "^SYSCFGEX=?"
    QString acquisitionOrder = QStringLiteral("00");       // Huawei "^SYSCFGEX" setting
    int sysselHighest = 40;                                // Alcatel "+SYSSEL=?": (0-n)
    int mode = 0;       // the vendor's mode and preference fields ("+SYSSEL", "+ZSNT",
    int preference = 0; // "+ERAT", "_OPSYS", "%IPSYS")
    int owcti = 0;      // Option "_OWCTI"
    int erat = 2;       // D-Link current access technology
};

struct ModemPdpContext {
    int cid = 1;
    QString type = QStringLiteral("IP");
    QString apn;
};

// The registrations a modem reports: circuit-switched (+CREG), packet-switched (+CGREG), EPS (+CEREG),
// 5GS (+C5GREG, only on a modem that knows the command).
enum class ModemRegDomain { CS = 0, PS = 1, EPS = 2, FiveGS = 3 };

class ModemScenario {
public:
    ModemScenario(); // the defaults

    // Parses a scenario; unknown keys and wrong kinds are errors (a typo must not pass silently).
    static bool fromJson(const QByteArray& json, ModemScenario* scenario, QString* error);
    static bool fromFile(const QString& path, ModemScenario* scenario, QString* error);

    // Ports and line behaviour
    int ports = 1;              // each port is a pty of its own on the same modem
    int urcPort = 0;            // the port that carries unsolicited results
    bool echo = true;           // echo after reset (ATZ)
    int cmee = 1;               // +CMEE after reset
    bool echoPromptText = true; // echo the text typed after "> "
    QString connectText = QStringLiteral("CONNECT");
    bool dataLoopback = false; // in data mode, send received data back

    // The vendor the modem behaves like (docs/modemsim.md, "Vendor personalities"): which vendor commands
    // it knows and which vendor reports it sends. "generic" knows only the standard's commands.
    QString personality = QStringLiteral("generic");
    // The scenario of a modem of that personality, with the vendor's identity; nullptr-like (false) for an
    // unknown name.
    static bool withPersonality(const QString& personality, ModemScenario* scenario);
    static QStringList personalities();

    // Identity
    QString manufacturer = QStringLiteral("Simulated Modems");
    QString model = QStringLiteral("SIM-3G");
    QString revision = QStringLiteral("1.0.0");
    QString imei = QStringLiteral("351234567890123");

    // Functionality
    int cfun = 1;
    QList<int> cfunLevels = {0, 1, 4};

    // SIM
    QString simStatus = QStringLiteral("ready"); // ready, pin, puk, absent, blocked, busy
    QString pin = QStringLiteral("1234");
    QString puk = QStringLiteral("12345678");
    int pinRetries = 3;
    int pukRetries = 10;
    bool pinLockEnabled = true;
    QString imsi = QStringLiteral("262011234567890");
    QString ownNumber;
    // Records of the SIM's elementary files by file identifier (28613 EF PNN, 28614 EF OPL), each as
    // uppercase hexadecimal text; "AT+CRSM" READ RECORD reads them.
    QMap<int, QList<QByteArray>> simFiles;

    // The hardware version the vendor commands answer ("AT^HWVER", "AT_OHWV").
    QString hardwareVersion = QStringLiteral("CD1SIM3G");

    // Network
    int regStat = 1;
    QString lac = QStringLiteral("00C3");
    QString ci = QStringLiteral("0B2C3D4");
    int act = 2;
    bool reportAct = false; // append the access technology to +CREG reports with cell
    // The state of one domain where it differs from regStat, by ModemRegDomain (-1: regStat): an LTE
    // modem registered for data only has CS 0 and EPS 1.
    int domainStat[4] = {-1, -1, -1, -1};
    bool c5greg = false; // the modem knows AT+C5GREG (a 5G modem); without it the command answers ERROR
    QList<ModemOperator> operators;
    QString homeOperator; // numeric; default: the operator with status 2
    int rssi = 20;
    int ber = 99;

    // Character sets
    QStringList charsets = {QStringLiteral("GSM"), QStringLiteral("IRA"), QStringLiteral("UCS2"),
                            QStringLiteral("HEX")};
    QString charset = QStringLiteral("GSM");

    // SMS
    QList<ModemSmsStorage> smsStorages;
    QStringList smsMemories = {QStringLiteral("SM"), QStringLiteral("SM"), QStringLiteral("SM")};
    QList<ModemSmsMessage> smsMessages;
    QString csca = QStringLiteral("+491720000000");
    int nextMessageReference = 0;

    // Phonebooks
    QList<ModemPhonebook> phonebooks;
    QString phonebook = QStringLiteral("SM");

    // Packet data
    int cidMin = 1;
    int cidMax = 16;
    QList<ModemPdpContext> contexts;
    bool attached = true;
    QString pdpAddress = QStringLiteral("10.64.0.2"); // given to a context that a data call activates

    ModemTechnology technology;

    // USSD: the network's answer to each request string (AT+CUSD); other requests are not supported.
    QMap<QString, QString> ussdAnswers;

    // Scripted answers: overrides are tried before the vendor table, both before the built-in commands.
    QList<ModemReplyRule> vendor;
    QList<ModemReplyRule> overrides;
};
