/*
 * Builds the simulated modem's record from a scenario and answers the questions that follow from
 * it. The constructor copies the plain settings, then derives the SIM state and the operators and
 * fills the stores and phonebooks. Registration is worked out on demand rather than stored: radio,
 * SIM and operator selection gate effectiveRegStat, isRegistered asks that for each domain, and
 * servingOperator builds on the answer. Lookups return pointers into the record's own lists, so
 * they last only until those lists change.
 */
#include "support/ModemSimulatorState.h"

int ModemSimulatorState::SmsStorage::used() const {
    int n = 0;
    for (const SmsSlot& s : locations)
        n += s.used ? 1 : 0;
    return n;
}

// Turns a position in the list into the modem's own numbering: with firstIndex 1 and the first two
// locations used, position 2 is free and the answer is 3.
int ModemSimulatorState::SmsStorage::firstFreeIndex() const {
    for (qsizetype i = 0; i < locations.size(); ++i)
        if (!locations[i].used) return firstIndex + int(i);
    return -1;
}

// Entries are sparse, so a free index is one the map has no key for; gaps are filled before the
// end is reached.
int ModemSimulatorState::Phonebook::firstFreeIndex() const {
    for (int i = firstIndex; i < firstIndex + size; ++i)
        if (!entries.contains(i)) return i;
    return -1;
}

// The retry maxima never fall below 3 and 10: a scenario that starts with one PIN try left still
// has a maximum of 3, while one with 5 gets 5. A scenario that names fewer than three SMS memories
// leaves the remaining ones empty.
ModemSimulatorState::ModemSimulatorState(const ModemScenario& s)
    : manufacturer(s.manufacturer), model(s.model), revision(s.revision), imei(s.imei),
      hardwareVersion(s.hardwareVersion), cmee(s.cmee), cfun(s.cfun), cfunLevels(s.cfunLevels), pin(s.pin),
      puk(s.puk), pinRetries(s.pinRetries), pukRetries(s.pukRetries),
      pinRetriesMax(std::max(3, s.pinRetries)), pukRetriesMax(std::max(10, s.pukRetries)),
      pinLockEnabled(s.pinLockEnabled), imsi(s.imsi), ownNumber(s.ownNumber), simFiles(s.simFiles),
      regStat(s.regStat), domainStat{s.domainStat[0], s.domainStat[1], s.domainStat[2], s.domainStat[3]},
      c5greg(s.c5greg), lac(s.lac), ci(s.ci), act(s.act), reportAct(s.reportAct), operators(s.operators),
      homeOperator(s.homeOperator), rssi(s.rssi), ber(s.ber), charsets(s.charsets), charset(s.charset),
      mem1(s.smsMemories.value(0)), mem2(s.smsMemories.value(1)), mem3(s.smsMemories.value(2)), csca(s.csca),
      nextMessageReference(s.nextMessageReference), phonebook(s.phonebook), cidMin(s.cidMin),
      cidMax(s.cidMax), attached(s.attached), pdpAddress(s.pdpAddress), ussdAnswers(s.ussdAnswers) {
    technology = s.technology;
    // Any text not listed here, a misspelt one included, gives a ready SIM.
    if (s.simStatus == QLatin1String("pin"))
        sim = Sim::PinRequired;
    else if (s.simStatus == QLatin1String("puk"))
        sim = Sim::PukRequired;
    else if (s.simStatus == QLatin1String("absent"))
        sim = Sim::Absent;
    else if (s.simStatus == QLatin1String("blocked"))
        sim = Sim::Blocked;
    else if (s.simStatus == QLatin1String("busy"))
        sim = Sim::Busy;
    else
        sim = Sim::Ready;

    // Without a named home operator, the last one with status 2 (current) is taken, else the first
    // in the list.
    if (homeOperator.isEmpty()) {
        for (const ModemOperator& op : std::as_const(operators))
            if (op.status == 2) homeOperator = op.numeric;
        if (homeOperator.isEmpty() && !operators.isEmpty()) homeOperator = operators.first().numeric;
    }
    currentOperator = homeOperator;
    // A status 2 operator also overrides a home operator the scenario named, which is how a
    // roaming modem is described: home 26201 with status 2 on 26202 gives 26202 here.
    for (const ModemOperator& op : std::as_const(operators))
        if (op.status == 2) currentOperator = op.numeric;

    for (const ModemSmsStorage& st : s.smsStorages) {
        SmsStorage storage;
        storage.name = st.name;
        storage.firstIndex = st.firstIndex;
        storage.locations.resize(st.size);
        smsStorages.append(storage);
    }
    // The stores must exist by now, since storeSms finds them by name. Messages go in by list
    // order, so one with an explicit index replaces an earlier one that took the same location.
    for (const ModemSmsMessage& m : s.smsMessages)
        storeSms(m.storage, m.pdu, m.stat, m.index);

    for (const ModemPhonebook& b : s.phonebooks) {
        Phonebook book;
        book.name = b.name;
        book.size = b.size;
        book.firstIndex = b.firstIndex;
        book.numberLength = b.numberLength;
        book.textLength = b.textLength;
        book.unreadable = b.unreadable;
        book.readOnly = b.readOnly;
        // Entries outside the book's range are skipped, which needs firstIndex and size set above;
        // for a repeated index the last entry stays.
        for (const ModemPhonebookEntry& e : b.entries)
            if (book.isValidIndex(e.index)) book.entries.insert(e.index, e);
        phonebooks.append(book);
    }
    for (const ModemPdpContext& c : s.contexts)
        contexts.insert(c.cid, c);
}

int ModemSimulatorState::simCmeError() const {
    switch (sim) {
    case Sim::Ready:
        return 0;
    case Sim::PinRequired:
        return 11;
    case Sim::PukRequired:
        return 12;
    case Sim::Absent:
        return 10;
    case Sim::Blocked:
        return 13;
    case Sim::Busy:
        return 14;
    }
    // Reached only with a value outside the enumeration, which then counts as a blocked SIM.
    return 13;
}

int ModemSimulatorState::simCmsError() const {
    switch (sim) {
    case Sim::Ready:
        return 0;
    case Sim::PinRequired:
        return 311;
    case Sim::PukRequired:
        return 316;
    case Sim::Absent:
        return 310;
    case Sim::Blocked:
        return 313;
    case Sim::Busy:
        return 314;
    }
    return 313;
}

// The gates come first, so a domain's own state cannot show through a switched-off radio or a
// locked SIM. A negative own state means none is set: with regStat 1 and 0 for CS, CS answers 0
// and the other domains 1.
int ModemSimulatorState::effectiveRegStat(ModemRegDomain domain) const {
    if (!radioOn() || sim != Sim::Ready || copsMode == 2) return 0;
    if (domain == ModemRegDomain::FiveGS && !c5greg) return 0;
    const int own = domainStat[int(domain)];
    return own >= 0 ? own : regStat;
}

bool ModemSimulatorState::isRegistered() const {
    for (const ModemRegDomain domain :
         {ModemRegDomain::CS, ModemRegDomain::PS, ModemRegDomain::EPS, ModemRegDomain::FiveGS}) {
        const int stat = effectiveRegStat(domain);
        // 1 is registered at home and 5 roaming; searching or denied does not count.
        if (stat == 1 || stat == 5) return true;
    }
    return false;
}

const ModemOperator* ModemSimulatorState::findOperator(const QString& numeric) const {
    for (const ModemOperator& op : operators)
        if (op.numeric == numeric) return &op;
    return nullptr;
}

// Also null when the current operator is not in the operators list.
const ModemOperator* ModemSimulatorState::servingOperator() const {
    return isRegistered() ? findOperator(currentOperator) : nullptr;
}

QString ModemSimulatorState::cpinText() const {
    switch (sim) {
    case Sim::Ready:
        return QStringLiteral("READY");
    case Sim::PinRequired:
        return QStringLiteral("SIM PIN");
    case Sim::PukRequired:
        return QStringLiteral("SIM PUK");
    default:
        return QString();
    }
}

ModemSimulatorState::SmsStorage* ModemSimulatorState::smsStorage(const QString& name) {
    for (SmsStorage& s : smsStorages)
        if (s.name == name) return &s;
    return nullptr;
}

const ModemSimulatorState::SmsStorage* ModemSimulatorState::smsStorage(const QString& name) const {
    for (const SmsStorage& s : smsStorages)
        if (s.name == name) return &s;
    return nullptr;
}

ModemSimulatorState::Phonebook* ModemSimulatorState::phonebookNamed(const QString& name) {
    for (Phonebook& b : phonebooks)
        if (b.name == name) return &b;
    return nullptr;
}

// An explicit index overwrites whatever the location holds; only a negative one looks for a free
// place.
int ModemSimulatorState::storeSms(const QString& storageName, const QByteArray& pdu, int stat, int index) {
    SmsStorage* storage = smsStorage(storageName);
    if (!storage) return -1;
    if (index < 0) index = storage->firstFreeIndex();
    // Catches both a full store, where the search above gave -1, and an explicit index out of
    // range.
    if (index < 0 || !storage->isValidIndex(index)) return -1;
    SmsSlot& slot = storage->location(index);
    slot.used = true;
    slot.stat = stat;
    slot.pdu = pdu.toUpper();
    return index;
}
