/*
 * Builds the description of a simulated modem from defaults or JSON, and decides whether a reply
 * rule fits a command line. A file's bytes go to fromJson, which fills a fresh scenario through
 * nested Readers and copies it to the caller only if no error was noted. The Readers of one parse
 * share a single error text, where empty means success and the first failure stays. Absent keys
 * keep their defaults, so checks between sections must wait until all sections are read.
 */
#include "support/ModemScenario.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

// --- ModemReplyRule ----------------------------------------------------------------------------------

ModemReplyRule ModemReplyRule::answer(const QByteArray& command, const QStringList& lines,
                                      const QString& result) {
    ModemReplyRule r;
    r.command = command;
    r.lines = lines;
    r.result = result;
    // The flag, not the content, marks the rule as having a reply, so an answer without lines is
    // still an answer.
    r.hasAnswer = true;
    return r;
}

// hasAnswer is left alone, so the rule carries a delay but no reply of its own.
ModemReplyRule ModemReplyRule::delay(const QByteArray& command, int delayMs) {
    ModemReplyRule r;
    r.command = command;
    r.delayMs = delayMs;
    return r;
}

// With times at 0 the rule matches nothing, and a negative number sets no limit; matches() only
// tests the number and does not lower it.
ModemReplyRule ModemReplyRule::never(const QByteArray& command, int times) {
    ModemReplyRule r;
    r.command = command;
    r.noAnswer = true;
    r.times = times;
    return r;
}

bool ModemReplyRule::matches(const QByteArray& line, int onPort, QStringList* groups) const {
    // A negative port stands for every port.
    if (port >= 0 && port != onPort) return false;
    if (times == 0) return false;
    // Without a pattern the line must equal the command byte for byte, and groups stays untouched.
    // A rule with neither command nor pattern matches nothing.
    if (regex.isEmpty()) return !command.isEmpty() && line == command;
    if (!m_compiledValid) {
        // The pattern is compiled at the first comparison and kept, so a later change of regex has
        // no effect on this rule. Anchoring makes it cover the whole line: AT\+CSQ fits "AT+CSQ"
        // but not "AT+CSQ=?".
        m_compiled = QRegularExpression(QRegularExpression::anchoredPattern(regex));
        m_compiledValid = true;
    }
    if (!m_compiled.isValid()) return false;
    const QRegularExpressionMatch m = m_compiled.match(QString::fromLatin1(line));
    if (!m.hasMatch()) return false;
    // The first entry is the whole line and the captures follow from index 1.
    if (groups) *groups = m.capturedTexts();
    return true;
}

// --- Defaults ----------------------------------------------------------------------------------------

ModemScenario::ModemScenario() {
    // The lists filled here are starting values: a JSON scenario that gives operators, storages,
    // phonebooks or contexts replaces that list as a whole and does not add to it.
    operators.append(
        {QStringLiteral("Simulated Net"), QStringLiteral("SimNet"), QStringLiteral("26201"), 2, 2});
    smsStorages.append({QStringLiteral("SM"), 20, 1});
    smsStorages.append({QStringLiteral("ME"), 100, 1});
    ModemPhonebook sm;
    sm.name = QStringLiteral("SM");
    phonebooks.append(sm);
    ModemPhonebook me;
    // Only this book sets its size; the SIM book above keeps the one its type starts with.
    me.name = QStringLiteral("ME");
    me.size = 100;
    phonebooks.append(me);
    contexts.append({1, QStringLiteral("IP"), QString()});
}

// --- JSON --------------------------------------------------------------------------------------------

namespace {

// Reads typed fields from one JSON object and remembers the first error with its path.
class Reader {
public:
    // The error pointer must not be null, must outlive the Reader and must point to an empty text
    // at the start, as any text in it counts as a failure.
    Reader(const QJsonObject& object, QString path, QString* error)
        : m_object(object), m_path(std::move(path)), m_error(error) {}

    // Speaks for the whole parse, not just for this object, because nested Readers write to the
    // same text.
    bool ok() const { return m_error->isEmpty(); }

    // Without this check a misspelt key would be passed over and its default used unnoticed. The
    // list is separate from the reads, so a new key has to be added in both places.
    void allow(std::initializer_list<const char*> keys) {
        QSet<QString> known;
        for (const char* k : keys)
            known.insert(QLatin1String(k));
        for (auto it = m_object.begin(); it != m_object.end(); ++it)
            if (!known.contains(it.key())) fail(it.key(), QStringLiteral("unknown key"));
    }

    void readBool(const char* key, bool& out) {
        const QJsonValue v = m_object.value(QLatin1String(key));
        // The rule for all the read methods: an absent key is no error and leaves out as it was,
        // which is how defaults survive. A JSON null is present, so it fails the type test.
        if (v.isUndefined()) return;
        if (!v.isBool()) return fail(key, QStringLiteral("expected true or false"));
        out = v.toBool();
    }

    void readInt(const char* key, int& out, int min, int max) {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined()) return;
        const double d = v.toDouble(-1e300);
        // A value with a fraction fails because the round trip through qint64 changes it: 2.5
        // comes back as 2, while 3.0 stays 3. Both ends of the range are allowed, and the later
        // cast to int relies on this check.
        if (!v.isDouble() || d != double(qint64(d)) || d < min || d > max)
            return fail(key, QStringLiteral("expected a whole number from %1 to %2").arg(min).arg(max));
        out = int(d);
    }

    void readString(const char* key, QString& out) {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined()) return;
        if (!v.isString()) return fail(key, QStringLiteral("expected a string"));
        out = v.toString();
    }

    void readBytes(const char* key, QByteArray& out) {
        QString s;
        readString(key, s);
        // The string stays null when the key is absent or of the wrong type, and out then keeps
        // its value.
        if (!s.isNull()) out = s.toUtf8();
    }

    void readStringList(const char* key, QStringList& out) {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined()) return;
        if (!v.isArray()) return fail(key, QStringLiteral("expected an array of strings"));
        // The items are gathered aside, so a wrong one halfway leaves out unchanged. An empty
        // array is valid and replaces the default with an empty list.
        QStringList list;
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isString()) return fail(key, QStringLiteral("expected an array of strings"));
            list.append(item.toString());
        }
        out = list;
    }

    void readStringMap(const char* key, QMap<QString, QString>& out) {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined()) return;
        if (!v.isObject()) return fail(key, QStringLiteral("expected an object of strings"));
        const QJsonObject object = v.toObject();
        // As with the lists, the map is handed over only when every value has proved to be a
        // string.
        QMap<QString, QString> map;
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!it.value().isString()) return fail(key, QStringLiteral("expected an object of strings"));
            map.insert(it.key(), it.value().toString());
        }
        out = map;
    }

    // {"<file identifier>": ["<record hex>", ...], ...}
    void readSimFiles(const char* key, QMap<int, QList<QByteArray>>& out) {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined()) return;
        const QString expected =
            QStringLiteral("expected an object of file identifiers to arrays of strings");
        if (!v.isObject()) return fail(key, expected);
        const QJsonObject object = v.toObject();
        QMap<int, QList<QByteArray>> files;
        for (auto it = object.begin(); it != object.end(); ++it) {
            bool number = false;
            // The key is read as a decimal number: file 6F46 (hexadecimal) has to be written
            // "28486", and "6F46" itself is refused.
            const int file = it.key().toInt(&number);
            if (!number || !it.value().isArray()) return fail(key, expected);
            QList<QByteArray> records;
            for (const QJsonValue& item : it.value().toArray()) {
                if (!item.isString()) return fail(key, expected);
                // A record is kept as the text it was given, without decoding the hex digits or
                // checking them.
                records.append(item.toString().toLatin1());
            }
            files.insert(file, records);
        }
        out = files;
    }

    void readIntList(const char* key, QList<int>& out) {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined()) return;
        if (!v.isArray()) return fail(key, QStringLiteral("expected an array of numbers"));
        QList<int> list;
        for (const QJsonValue& item : v.toArray()) {
            if (!item.isDouble()) return fail(key, QStringLiteral("expected an array of numbers"));
            list.append(item.toInt());
        }
        out = list;
    }

    // Calls f(reader) for each object of an array.
    template <typename F> bool readObjects(const char* key, F f) {
        const QJsonValue v = m_object.value(QLatin1String(key));
        // False tells the caller to keep its default list. An empty array gives true instead, so
        // writing [] clears a list, while leaving the key out does not.
        if (v.isUndefined()) return false;
        if (!v.isArray()) {
            fail(key, QStringLiteral("expected an array of objects"));
            return false;
        }
        const QJsonArray array = v.toArray();
        // The shared error ends the loop, so no objects are read after the first bad one.
        for (qsizetype i = 0; i < array.size() && ok(); ++i) {
            if (!array[i].isObject()) {
                fail(key, QStringLiteral("expected an array of objects"));
                return false;
            }
            // The index goes into the path: a wrong act in the second operator is reported under
            // "scenario.operators[1].act".
            Reader sub(array[i].toObject(),
                       QStringLiteral("%1.%2[%3]").arg(m_path, QLatin1String(key)).arg(i), m_error);
            f(sub);
        }
        return true;
    }

    // When the object is absent, f is not called at all, so checks made inside f apply only to a
    // section that is present.
    template <typename F> void readObject(const char* key, F f) {
        const QJsonValue v = m_object.value(QLatin1String(key));
        if (v.isUndefined()) return;
        if (!v.isObject()) return fail(key, QStringLiteral("expected an object"));
        Reader sub(v.toObject(), QStringLiteral("%1.%2").arg(m_path, QLatin1String(key)), m_error);
        f(sub);
    }

    bool has(const char* key) const { return m_object.contains(QLatin1String(key)); }

    void fail(const QString& key, const QString& what) {
        // Only the first error is kept. Callers need not stop after a failure: they can go on
        // reading, and later messages are dropped.
        if (m_error->isEmpty()) *m_error = QStringLiteral("%1.%2: %3").arg(m_path, key, what);
    }
    void fail(const char* key, const QString& what) { fail(QString::fromLatin1(key), what); }

private:
    // Held by value because nested Readers are built from temporary objects.
    QJsonObject m_object;
    QString m_path;
    QString* m_error;
};

// The phonebook keys beyond the storage's shape: locations that cannot be read, a book that cannot be
// written.
void readPhonebookExtras(Reader& o, ModemPhonebook& book) {
    o.readIntList("unreadable", book.unreadable);
    o.readBool("readOnly", book.readOnly);
}

void readRule(Reader& r, ModemReplyRule& rule) {
    r.allow({"command", "regex", "lines", "result", "delayMs", "noAnswer", "times", "echo", "unsolicited",
             "port", "promptText"});
    r.readBytes("command", rule.command);
    r.readString("regex", rule.regex);
    r.readStringList("lines", rule.lines);
    r.readString("result", rule.result);
    r.readInt("delayMs", rule.delayMs, 0, 600000);
    r.readBool("noAnswer", rule.noAnswer);
    r.readInt("times", rule.times, -1, 1000000);
    r.readBool("echo", rule.echo);
    r.readStringList("unsolicited", rule.unsolicited);
    r.readInt("port", rule.port, -1, 15);
    r.readBool("promptText", rule.promptText);
    // A rule with neither key, such as one that only sets delayMs, has no reply of its own. A
    // result alone counts as an answer without lines.
    rule.hasAnswer = r.has("lines") || r.has("result");
    // Lines given without a result end in OK, so the usual case needs no "result" key.
    if (rule.hasAnswer && !r.has("result")) rule.result = QStringLiteral("OK");
    // The two tests are equal when both texts are empty or both are filled, and either case is an
    // error.
    if (rule.command.isEmpty() == rule.regex.isEmpty())
        r.fail("command", QStringLiteral("give exactly one of command and regex"));
    // Tested at load time because matches() treats a bad pattern as one that fits nothing, which
    // would hide the mistake.
    if (!rule.regex.isEmpty() && !QRegularExpression(rule.regex).isValid())
        r.fail("regex", QStringLiteral("invalid regular expression"));
}

} // namespace

bool ModemScenario::fromJson(const QByteArray& json, ModemScenario* scenario, QString* error) {
    QString localError;
    // The Readers need a text to write to even if the caller wants none, so the local one steps
    // in.
    QString& err = error ? *error : localError;
    // Text left over from an earlier call would make ok() false from the start and fail a good
    // scenario.
    err.clear();
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        err = QStringLiteral("JSON error at offset %1: %2")
                  .arg(parseError.offset)
                  .arg(parseError.errorString());
        return false;
    }
    if (!doc.isObject()) {
        err = QStringLiteral("the scenario must be a JSON object");
        return false;
    }
    // All reading goes into this copy, so a failed parse leaves the caller's scenario as it was.
    ModemScenario s;
    Reader r(doc.object(), QStringLiteral("scenario"), &err);
    r.allow(
        {"ports",    "urcPort",  "echo",       "cmee",        "echoPromptText", "connectText", "dataLoopback",
         "identity", "cfun",     "cfunLevels", "sim",         "registration",   "operators",   "homeOperator",
         "signal",   "charsets", "charset",    "sms",         "phonebooks",     "phonebook",   "pdp",
         "ussd",     "vendor",   "overrides",  "personality", "technology"});
    // The personality first: it gives the vendor's identity, which "identity" may then change.
    QString personality;
    r.readString("personality", personality);
    // An absent or empty name skips the call, and the scenario keeps the personality it starts
    // with.
    if (!personality.isEmpty() && !withPersonality(personality, &s))
        r.fail(QStringLiteral("personality"), QStringLiteral("unknown personality %1").arg(personality));
    r.readInt("ports", s.ports, 1, 8);
    r.readInt("urcPort", s.urcPort, 0, 7);
    r.readBool("echo", s.echo);
    r.readInt("cmee", s.cmee, 0, 2);
    r.readBool("echoPromptText", s.echoPromptText);
    r.readString("connectText", s.connectText);
    r.readBool("dataLoopback", s.dataLoopback);
    r.readObject("identity", [&](Reader& o) {
        o.allow({"manufacturer", "model", "revision", "imei", "hardwareVersion"});
        o.readString("hardwareVersion", s.hardwareVersion);
        o.readString("manufacturer", s.manufacturer);
        o.readString("model", s.model);
        o.readString("revision", s.revision);
        o.readString("imei", s.imei);
    });
    r.readInt("cfun", s.cfun, 0, 127);
    r.readIntList("cfunLevels", s.cfunLevels);
    r.readObject("sim", [&](Reader& o) {
        o.allow({"status", "pin", "puk", "pinRetries", "pukRetries", "lockEnabled", "imsi", "ownNumber",
                 "files"});
        o.readSimFiles("files", s.simFiles);
        o.readString("status", s.simStatus);
        o.readString("pin", s.pin);
        o.readString("puk", s.puk);
        o.readInt("pinRetries", s.pinRetries, 0, 99);
        o.readInt("pukRetries", s.pukRetries, 0, 99);
        o.readBool("lockEnabled", s.pinLockEnabled);
        o.readString("imsi", s.imsi);
        o.readString("ownNumber", s.ownNumber);
        static const QStringList statuses = {"ready", "pin", "puk", "absent", "blocked", "busy"};
        // This looks at the status after reading, so a section without the key has its default
        // checked too.
        if (!statuses.contains(s.simStatus))
            o.fail("status", QStringLiteral("one of ready, pin, puk, absent, blocked, busy"));
    });
    r.readObject("registration", [&](Reader& o) {
        o.allow({"stat", "lac", "ci", "act", "reportAct", "cs", "ps", "eps", "5gs", "c5greg"});
        o.readInt("stat", s.regStat, 0, 11);
        // The domains fill domainStat in the order cs, ps, eps, 5gs; users of the array depend on
        // these positions. Here -1 is allowed, though not for stat.
        o.readInt("cs", s.domainStat[0], -1, 11);
        o.readInt("ps", s.domainStat[1], -1, 11);
        o.readInt("eps", s.domainStat[2], -1, 11);
        o.readInt("5gs", s.domainStat[3], -1, 11);
        o.readBool("c5greg", s.c5greg);
        o.readString("lac", s.lac);
        o.readString("ci", s.ci);
        o.readInt("act", s.act, -1, 13);
        o.readBool("reportAct", s.reportAct);
    });
    // Gathered in a list of its own, since appending to the scenario's would leave the default
    // operator in front of the given ones.
    QList<ModemOperator> operators;
    if (r.readObjects("operators", [&](Reader& o) {
            ModemOperator op;
            o.allow({"long", "short", "numeric", "status", "act"});
            o.readString("long", op.longName);
            o.readString("short", op.shortName);
            o.readString("numeric", op.numeric);
            o.readInt("status", op.status, 0, 3);
            o.readInt("act", op.act, -1, 13);
            if (op.numeric.isEmpty()) o.fail("numeric", QStringLiteral("required"));
            operators.append(op);
        }))
        s.operators = operators;
    r.readString("homeOperator", s.homeOperator);
    r.readObject("technology", [&](Reader& o) {
        ModemTechnology& t = s.technology;
        o.allow({"network", "sysinfoEx", "sysmode", "submode", "sysinfoSubmode", "acquisitionCodes",
                 "acquisitionOrder", "sysselHighest", "mode", "preference", "owcti", "erat"});
        o.readString("network", t.network);
        o.readBool("sysinfoEx", t.sysinfoEx);
        o.readInt("sysmode", t.sysmode, 0, 255);
        o.readInt("submode", t.submode, 0, 255);
        o.readInt("sysinfoSubmode", t.sysinfoSubmode, 0, 255);
        o.readStringList("acquisitionCodes", t.acquisitionCodes);
        o.readString("acquisitionOrder", t.acquisitionOrder);
        o.readInt("sysselHighest", t.sysselHighest, 0, 255);
        o.readInt("mode", t.mode, 0, 255);
        o.readInt("preference", t.preference, 0, 255);
        o.readInt("owcti", t.owcti, 0, 9);
        o.readInt("erat", t.erat, 0, 255);
    });
    r.readObject("signal", [&](Reader& o) {
        o.allow({"rssi", "ber"});
        o.readInt("rssi", s.rssi, 0, 199);
        o.readInt("ber", s.ber, 0, 99);
    });
    r.readStringList("charsets", s.charsets);
    r.readString("charset", s.charset);
    r.readObject("sms", [&](Reader& o) {
        o.allow({"storages", "memories", "messages", "csca", "nextReference"});
        // Same pattern as for the operators: the default storages go only if the key is there.
        QList<ModemSmsStorage> storages;
        if (o.readObjects("storages", [&](Reader& st) {
                ModemSmsStorage storage;
                st.allow({"name", "size", "firstIndex"});
                st.readString("name", storage.name);
                st.readInt("size", storage.size, 0, 10000);
                st.readInt("firstIndex", storage.firstIndex, 0, 1);
                if (storage.name.isEmpty()) st.fail("name", QStringLiteral("required"));
                storages.append(storage);
            }))
            s.smsStorages = storages;
        o.readStringList("memories", s.smsMemories);
        if (s.smsMemories.isEmpty() || s.smsMemories.size() > 3)
            o.fail("memories", QStringLiteral("one to three storage names"));
        while (s.smsMemories.size() < 3)
            s.smsMemories.append(s.smsMemories.last());
        // Messages are appended directly, without a list that replaces defaults. Whether their
        // storage exists is checked after all sections, against the final storages.
        o.readObjects("messages", [&](Reader& m) {
            ModemSmsMessage msg;
            m.allow({"storage", "index", "stat", "pdu"});
            m.readString("storage", msg.storage);
            m.readInt("index", msg.index, -1, 10000);
            m.readInt("stat", msg.stat, 0, 3);
            m.readBytes("pdu", msg.pdu);
            if (msg.pdu.isEmpty()) m.fail("pdu", QStringLiteral("required"));
            s.smsMessages.append(msg);
        });
        o.readString("csca", s.csca);
        o.readInt("nextReference", s.nextMessageReference, 0, 255);
    });
    QList<ModemPhonebook> books;
    if (r.readObjects("phonebooks", [&](Reader& o) {
            ModemPhonebook book;
            o.allow({"name", "size", "firstIndex", "numberLength", "textLength", "entries", "unreadable",
                     "readOnly"});
            o.readString("name", book.name);
            o.readInt("size", book.size, 0, 10000);
            o.readInt("firstIndex", book.firstIndex, 0, 1);
            o.readInt("numberLength", book.numberLength, 1, 200);
            o.readInt("textLength", book.textLength, 1, 200);
            if (book.name.isEmpty()) o.fail("name", QStringLiteral("required"));
            readPhonebookExtras(o, book);
            // The entries are read into the book before it is appended, as the list takes a copy.
            o.readObjects("entries", [&](Reader& e) {
                ModemPhonebookEntry entry;
                e.allow({"index", "number", "type", "name"});
                e.readInt("index", entry.index, 0, 10000);
                e.readString("number", entry.number);
                e.readInt("type", entry.type, -1, 255);
                e.readString("name", entry.name);
                book.entries.append(entry);
            });
            books.append(book);
        }))
        s.phonebooks = books;
    r.readString("phonebook", s.phonebook);
    r.readObject("pdp", [&](Reader& o) {
        o.allow({"cidMin", "cidMax", "contexts", "attached", "address"});
        o.readInt("cidMin", s.cidMin, 0, 255);
        o.readInt("cidMax", s.cidMax, 0, 255);
        o.readBool("attached", s.attached);
        o.readString("address", s.pdpAddress);
        QList<ModemPdpContext> contexts;
        if (o.readObjects("contexts", [&](Reader& c) {
                ModemPdpContext ctx;
                c.allow({"cid", "type", "apn"});
                c.readInt("cid", ctx.cid, 0, 255);
                c.readString("type", ctx.type);
                c.readString("apn", ctx.apn);
                contexts.append(ctx);
            }))
            s.contexts = contexts;
    });
    r.readStringMap("ussd", s.ussdAnswers);
    // Rules join the list in the order of the file, behind any that are already in the scenario.
    r.readObjects("vendor", [&](Reader& o) {
        ModemReplyRule rule;
        readRule(o, rule);
        s.vendor.append(rule);
    });
    r.readObjects("overrides", [&](Reader& o) {
        ModemReplyRule rule;
        readRule(o, rule);
        s.overrides.append(rule);
    });
    // The range check above allows up to 7 whatever the number of ports; with 2 ports only 0 and 1
    // pass here.
    if (r.ok() && s.urcPort >= s.ports) r.fail("urcPort", QStringLiteral("must name one of the ports"));
    // Names are compared exactly, including case, and against the final list, so the default
    // storages count when the file gives none.
    auto hasStorage = [&](const QString& name) {
        for (const ModemSmsStorage& st : std::as_const(s.smsStorages))
            if (st.name == name) return true;
        return false;
    };
    for (const QString& m : std::as_const(s.smsMemories))
        if (r.ok() && !hasStorage(m)) r.fail("sms", QStringLiteral("memory %1 names no storage").arg(m));
    for (const ModemSmsMessage& m : std::as_const(s.smsMessages))
        if (r.ok() && !hasStorage(m.storage))
            r.fail("sms", QStringLiteral("message in unknown storage %1").arg(m.storage));
    // Equal bounds are allowed and leave a single context number.
    if (r.ok() && s.cidMin > s.cidMax) r.fail("pdp", QStringLiteral("cidMin above cidMax"));
    // A scenario that replaces charsets without giving charset fails here unless the new list
    // holds the default one.
    if (r.ok() && !s.charsets.contains(s.charset))
        r.fail("charset", QStringLiteral("must be one of charsets"));
    // Failures noted by any Reader end here, before the caller's scenario is written.
    if (!r.ok()) return false;
    *scenario = s;
    return true;
}

bool ModemScenario::fromFile(const QString& path, ModemScenario* scenario, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The path is put in front only for errors of the file itself; those from fromJson carry
        // the path of the JSON key instead.
        if (error) *error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return false;
    }
    // A scenario is a small hand-written file; a huge one is a mistake, not something to load.
    if (file.size() > 16 * 1024 * 1024) {
        if (error) *error = QStringLiteral("%1: too large").arg(path);
        return false;
    }
    // The size is tested before this line because readAll takes the whole content into memory at
    // once.
    return fromJson(file.readAll(), scenario, error);
}
