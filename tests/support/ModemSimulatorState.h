// What the simulated modem knows: identity, radio, SIM, network, SMS stores, phonebooks and packet
// data contexts. A plain record: the simulator guards it with its own mutex, and tests get copies
// (ModemSimulator::state) or change it under that mutex (ModemSimulator::modifyState).
#pragma once

#include "support/ModemScenario.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QVector>

class ModemSimulatorState {
public:
    // Busy: the SIM is still starting up; every SIM command is refused until it leaves that state.
    enum class Sim { Ready, PinRequired, PukRequired, Absent, Blocked, Busy };

    struct SmsSlot {
        bool used = false;
        int stat = 0;
        QByteArray pdu; // hexadecimal, service-centre octets first
    };

    struct SmsStorage {
        QString name;
        int firstIndex = 1;
        QVector<SmsSlot> locations;

        int used() const;
        int total() const { return int(locations.size()); }
        bool isValidIndex(int index) const { return index >= firstIndex && index < firstIndex + total(); }
        SmsSlot& location(int index) { return locations[index - firstIndex]; }
        const SmsSlot& location(int index) const { return locations[index - firstIndex]; }
        int firstFreeIndex() const; // -1 when full
    };

    struct Phonebook {
        QString name;
        int size = 250;
        int firstIndex = 1;
        int numberLength = 40;
        int textLength = 18;
        QMap<int, ModemPhonebookEntry> entries;
        QList<int> unreadable;
        bool readOnly = false;

        bool isValidIndex(int index) const { return index >= firstIndex && index < firstIndex + size; }
        int firstFreeIndex() const;
    };

    explicit ModemSimulatorState(const ModemScenario& scenario = ModemScenario());

    // Identity
    QString manufacturer, model, revision, imei, hardwareVersion;

    // Vendor reports switched on by vendor commands (personalities): "^CURC" mode, "*TUNSOL=\"SQ\""
    // and "+ECSQ".
    int curc = 0;
    bool tsqnReports = false;
    bool octiReports = false; // "_OCTI=1"
    bool ecsqReports = false;

    // Settings that ATZ restores
    int cmee = 1;

    // Functionality
    int cfun = 1;
    QList<int> cfunLevels;

    // SIM
    Sim sim = Sim::Ready;
    QString pin, puk;
    int pinRetries = 3, pukRetries = 10;
    int pinRetriesMax = 3, pukRetriesMax = 10;
    bool pinLockEnabled = true;
    QString imsi, ownNumber;
    QMap<int, QList<QByteArray>> simFiles; // records (hexadecimal) by file identifier

    // Network
    int regStat = 1; // the network's answer while radio, SIM and operator selection allow registering
    int domainStat[4] = {-1, -1, -1, -1}; // by ModemRegDomain where it differs from regStat
    bool c5greg = false;                  // AT+C5GREG known; otherwise 5GS reports 0
    QString lac, ci;
    int act = 2;
    bool reportAct = false;
    int cregN = 0, cgregN = 0, ceregN = 0, c5gregN = 0;
    QList<ModemOperator> operators;
    QString homeOperator;    // numeric
    QString currentOperator; // numeric; empty when none
    int copsMode = 0;        // 0 automatic, 1 manual, 2 deregistered
    int copsFormat = 0;      // 0 long, 1 short, 2 numeric
    ModemTechnology technology;
    int rssi = 20, ber = 99;

    // Character sets
    QStringList charsets;
    QString charset;

    // SMS
    int cmgf = 0;
    int csms = 0;
    int unacknowledged = 0; // messages and reports handed over in phase 2+ ("AT+CSMS=1") awaiting AT+CNMA
    QList<SmsStorage> smsStorages;
    QString mem1, mem2, mem3;
    int cnmi[5] = {0, 0, 0, 0, 0};
    QString csca;
    int cscaType = 145;
    int nextMessageReference = 0;
    QList<QByteArray> sentPdus; // what AT+CMGS sent, as typed (service-centre octets first)
    QList<int> sentReferences;  // the message reference "+CMGS:" answered for each of them

    // Phonebooks
    QList<Phonebook> phonebooks;
    QString phonebook;

    // Packet data
    int cidMin = 1, cidMax = 16;
    QMap<int, ModemPdpContext> contexts;
    bool attached = true;
    QSet<int> activeContexts; // cids that a data call activated
    QString pdpAddress;       // the address a context gets on activation

    // The network interface's connection of the "huawei" personality ("^NDISDUP"): its state as
    // "^NDISSTAT" reports it (0 disconnected, 1 connected) and the cause with which the network refuses
    // the next activations (0: it accepts them).
    int ndisStat = 0;
    int ndisRefusal = 0;

    // Supplementary services: +CUSD presentation and the network's answers by request string
    int cusdN = 0;
    QMap<QString, QString> ussdAnswers;

    // Derived facts
    bool radioOn() const { return cfun == 1; }
    int simCmeError() const; // 0 when the SIM is ready, else the +CME ERROR code
    int simCmsError() const; // 0 when the SIM is ready, else the +CMS ERROR code
    // The state +CREG (or the domain's command) reports: regStat, or the domain's own, while radio, SIM
    // and operator selection allow registering, else 0.
    int effectiveRegStat(ModemRegDomain domain = ModemRegDomain::CS) const;
    // Registered in any domain (an LTE modem registered for data only is).
    bool isRegistered() const;
    const ModemOperator* findOperator(const QString& numeric) const;
    const ModemOperator* servingOperator() const; // null while not registered
    QString cpinText() const;                     // "READY", "SIM PIN", "SIM PUK"; empty otherwise

    SmsStorage* smsStorage(const QString& name);
    const SmsStorage* smsStorage(const QString& name) const;
    Phonebook* phonebookNamed(const QString& name);
    // Puts a message into a store; index -1 takes the first free location. Answers the index or -1.
    int storeSms(const QString& storage, const QByteArray& pdu, int stat, int index = -1);
};
