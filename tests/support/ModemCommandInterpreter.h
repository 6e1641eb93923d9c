// Turns one AT command line into the simulated modem's answer, changing its state on the way. No I/O
// and no timing: ModemSimulator frames the answer, applies delays and writes it to the pty.
#pragma once

#include "support/ModemScenario.h"
#include "support/ModemSimulatorState.h"

#include <QtCore/QByteArray>
#include <QtCore/QHash>
#include <QtCore/QList>

// Line settings and call state of one port (V.250 settings are per port on real multi-port modems).
struct ModemPortContext {
    bool echo = true;
    bool verbose = true;     // V1: text results; V0: numeric
    bool quiet = false;      // Q1: no result codes
    bool callActive = false; // a data call is up (online, or in command mode after "+++")
    int callCid = -1;        // the PDP context the call activated
    QByteArray lastLine;     // for "A/"
    int sRegisters[13] = {0, 0, 43, 13, 10, 8, 2, 50, 2, 6, 14, 95, 50};

    enum class Prompt { None, SendMessage, WriteMessage };
    Prompt prompt = Prompt::None;
    int promptLength = 0;
    int promptStat = 2;
};

// The answer to one command line (or to the text after a "> " prompt).
struct ModemOutcome {
    QList<QByteArray> lines; // information lines
    QByteArray final;        // final result in its verbose form; empty: none
    bool noAnswer = false;   // nothing at all is sent
    int delayMs = 0;
    bool echo = true;              // false: the line is not echoed even with ATE1
    bool enterPrompt = false;      // send "> " and collect text until Ctrl-Z or Esc
    bool enterData = false;        // after the final result the port carries data
    bool endCall = false;          // the port's call ended (ATH, ATZ)
    QList<QByteArray> unsolicited; // scripted unsolicited lines to send after the answer
};

class ModemCommandInterpreter {
public:
    ModemCommandInterpreter(ModemSimulatorState* state, const ModemScenario& scenario);

    ModemOutcome executeLine(const QByteArray& line, int port, ModemPortContext& context);
    ModemOutcome finishPrompt(const QByteArray& text, bool cancelled, int port, ModemPortContext& context);

    // Unsolicited registration reports (+CREG, +CGREG, +CEREG) owed for state changes since the last
    // call, in the form that each report setting asks for.
    QList<QByteArray> takeStateReports();

    void resetPort(ModemPortContext& context) const; // ATZ
    // Ends the port's data call (ATH, NO CARRIER, the last client closing the port) and deactivates
    // its PDP context. False when no call was up.
    bool endCall(ModemPortContext& context) const;
    void addOverride(const ModemReplyRule& rule) { m_overrides.prepend(rule); }
    void clearOverrides() { m_overrides.clear(); }

    // "+CME ERROR: n" in the form +CMEE asks for ("ERROR" with 0, the text with 2).
    QByteArray cmeError(int code) const;
    static QByteArray cmsError(int code);
    // Octets of the TPDU in a hexadecimal PDU that starts with the service-centre address; -1 when malformed.
    static int tpduLength(const QByteArray& pduHex);

private:
    struct Command {
        enum class Form { Exec, Read, Test, Set };
        QByteArray name; // upper case: "+CMGS", "E", "&F", "S", "D"
        Form form = Form::Exec;
        QByteArray args; // after "=" (Set), the dial string (D), the digits of a basic command
        QList<QByteArray> params;
        QList<bool> quoted;
        int sRegister = -1;
        bool malformed = false;
        QByteArray text; // as received, without "AT"

        bool has(int i) const { return i < params.size() && (!params[i].isEmpty() || quoted.value(i)); }
        QByteArray param(int i) const { return params.value(i); }
        int intParam(int i, bool* ok) const;
    };

    bool parseLine(const QByteArray& body, QList<Command>* commands) const;
    static void splitParams(Command& c);
    const ModemReplyRule* findRule(const QByteArray& text, int port, QStringList* groups,
                                   bool promptText = false);
    void applyRule(const ModemReplyRule& rule, const QStringList& groups, ModemOutcome& out);
    QByteArray expand(const QString& text, const QStringList& groups) const;
    QByteArray execute(const Command& c, int port, ModemPortContext& ctx, ModemOutcome& out);

    // An extended command's handler; the table maps each name the modem knows ("+CFUN") to one.
    using Handler = QByteArray (*)(ModemCommandInterpreter&, const Command&, ModemPortContext&,
                                   ModemOutcome&);
    static const QHash<QByteArray, Handler>& commandTable();

    QByteArray basic(const Command& c, ModemPortContext& ctx, ModemOutcome& out);
    QByteArray dial(const Command& c, ModemPortContext& ctx, ModemOutcome& out);
    QByteArray identity(const Command& c, const QString& value, ModemOutcome& out);
    static QByteArray ok();
    QByteArray gcap(const Command& c, ModemOutcome& out);
    QByteArray cimi(const Command& c, ModemOutcome& out);
    QByteArray crsm(const Command& c, ModemOutcome& out);
    QByteArray cnum(const Command& c, ModemOutcome& out);
    QByteArray cmee(const Command& c, ModemOutcome& out);
    QByteArray csq(const Command& c, ModemOutcome& out);
    QByteArray cfun(const Command& c, ModemOutcome& out);
    QByteArray cpin(const Command& c, ModemOutcome& out);
    QByteArray clck(const Command& c, ModemOutcome& out);
    QByteArray cpwd(const Command& c, ModemOutcome& out);
    QByteArray registration(const Command& c, ModemRegDomain domain, int& n, ModemOutcome& out);
    QByteArray fiveGRegistration(const Command& c, ModemOutcome& out);
    QByteArray cops(const Command& c, ModemOutcome& out);
    QByteArray cscs(const Command& c, ModemOutcome& out);
    QByteArray cmgf(const Command& c, ModemOutcome& out);
    QByteArray csms(const Command& c, ModemOutcome& out);
    QByteArray cpms(const Command& c, ModemOutcome& out);
    QByteArray cmgl(const Command& c, ModemOutcome& out);
    QByteArray cmgr(const Command& c, ModemOutcome& out);
    QByteArray cmgd(const Command& c, ModemOutcome& out);
    QByteArray cmgsOrCmgw(const Command& c, ModemPortContext& ctx, ModemOutcome& out, bool send);
    QByteArray cnmi(const Command& c, ModemOutcome& out);
    QByteArray cnma(const Command& c);
    QByteArray csca(const Command& c, ModemOutcome& out);
    QByteArray cpbs(const Command& c, ModemOutcome& out);
    QByteArray cpbr(const Command& c, ModemOutcome& out);
    QByteArray cpbw(const Command& c, ModemOutcome& out);
    QByteArray cpbf(const Command& c, ModemOutcome& out);
    QByteArray cgdcont(const Command& c, ModemOutcome& out);
    QByteArray cgatt(const Command& c, ModemOutcome& out);
    QByteArray cgact(const Command& c, ModemOutcome& out);
    QByteArray cgpaddr(const Command& c, ModemOutcome& out);
    QByteArray cusd(const Command& c, ModemOutcome& out);

    // Vendor technology commands (ModemCommandInterpreter_Technology.cpp), of the personalities like the
    // vendor commands below.
    QByteArray zsnt(const Command& c, ModemOutcome& out);
    QByteArray sysinfo(const Command& c, ModemOutcome& out);
    QByteArray sysinfoEx(const Command& c, ModemOutcome& out);
    QByteArray syscfgex(const Command& c, ModemOutcome& out);
    QByteArray owcti(const Command& c, ModemOutcome& out);
    QByteArray opsys(const Command& c, ModemOutcome& out);
    QByteArray ssnd(const Command& c, ModemOutcome& out);
    QByteArray syssel(const Command& c, ModemOutcome& out);
    QByteArray erat(const Command& c, ModemOutcome& out);
    QByteArray psbearer(const Command& c, ModemOutcome& out);
    QByteArray ipsys(const Command& c, ModemOutcome& out);
    // A manual selection with an access technology leaves the personality's generation setting at that
    // technology's generation alone, as such modems do.
    void narrowTechnologySetting(int act);

    // Vendor commands (ModemVendorPersonalities.cpp): each answers only on a modem of its personality,
    // and ERROR like an unknown command on any other.
    bool isPersonality(const char* personality) const;
    QByteArray curc(const Command& c, ModemOutcome& out);
    QByteArray hwver(const Command& c, ModemOutcome& out);
    QByteArray ohwv(const Command& c, ModemOutcome& out);
    QByteArray octi(const Command& c, ModemOutcome& out);
    QByteArray zpas(const Command& c, ModemOutcome& out);
    QByteArray tunsol(const Command& c, ModemOutcome& out);
    QByteArray ecsq(const Command& c, ModemOutcome& out);
    QByteArray ndisdup(const Command& c, ModemOutcome& out);
    QByteArray ndisstatqry(const Command& c, ModemOutcome& out);
    // The radio technology name "+ZPAS" and "+SSND" report.
    QByteArray technologyName() const;
    // The vendor signal reports owed for a change of the signal since the last call.
    QList<QByteArray> takeSignalReports();

    QByteArray registrationLine(ModemRegDomain domain, int n) const;
    QByteArray registrationReport(ModemRegDomain domain, int n) const;
    QByteArray phonebookLine(const char* prefix, const ModemPhonebookEntry& e) const;
    static bool phonebookRangeUnreadable(const ModemSimulatorState::Phonebook& book, int first, int last);
    int checkStorageAccess(const QString& storage) const; // +CMS ERROR code or 0
    ModemSimulatorState::Phonebook* selectedPhonebook(QByteArray* refused) const;
    void resetSim();

    struct RegistrationSnapshot {
        int stat[4] = {0, 0, 0, 0}; // by ModemRegDomain
        QString lac, ci;
        int act = -1;
    };
    RegistrationSnapshot snapshot() const;

    ModemSimulatorState* m_s;
    ModemScenario m_scenario; // for the reset defaults and the scripted tables
    QList<ModemReplyRule> m_overrides;
    QList<ModemReplyRule> m_vendor;
    RegistrationSnapshot m_reported;
    int m_reportedRssi = -1; // -1: nothing taken yet
};
