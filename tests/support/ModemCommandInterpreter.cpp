/*
 * Runs the AT command lines of a simulated modem against a shared ModemSimulatorState and returns
 * each answer as a ModemOutcome. executeLine asks the scripted rules first, then splits the line
 * into Commands and runs them from left to right through execute, which picks basic, dial or a
 * handler from commandTable. A command that wants a text leaves its expectations in the port
 * context, and finishPrompt completes it when the text arrives. Handlers return the final result
 * and append information lines to the outcome. takeStateReports compares registration snapshots to
 * produce unsolicited reports.
 */
#include "support/ModemCommandInterpreter.h"

#include "support/ModemCharset.h"

#include <QtCore/QHash>

#include <cctype>
#include <limits>

namespace {

// executeLine compares results with this value: any other final result ends the line.
const QByteArray kOk = "OK";
const QByteArray kError = "ERROR";
const QByteArray kNoCarrier = "NO CARRIER";

// The longest command line and prompt text the modem takes; longer input is refused, not stored.
constexpr int kMaxPduHexChars = 2 * (1 + 12 + 176);

// The '&' commands are not listed because parseLine reads them by a different rule, one letter and
// its digits.
bool isExtendedPrefix(char c) {
    return c == '+' || c == '^' || c == '%' || c == '$' || c == '*' || c == '_' || c == '#' || c == '!' ||
           c == '@';
}

QByteArray quote(const QString& s) {
    return '"' + s.toUtf8() + '"';
}
QByteArray num(int n) {
    return QByteArray::number(n);
}

// Empty text, signs and blanks are refused, so a number that passed is not negative and the
// handlers need to test upper bounds only.
bool isDigits(const QByteArray& s) {
    if (s.isEmpty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// The words shown for an error code when the verbose form is switched on; a code without an entry
// reads "unknown".
const char* cmeText(int code) {
    switch (code) {
    case 3:
        return "operation not allowed";
    case 4:
        return "operation not supported";
    case 10:
        return "SIM not inserted";
    case 11:
        return "SIM PIN required";
    case 12:
        return "SIM PUK required";
    case 13:
        return "SIM failure";
    case 14:
        return "SIM busy";
    case 16:
        return "incorrect password";
    case 20:
        return "memory full";
    case 21:
        return "invalid index";
    case 22:
        return "not found";
    case 24:
        return "text string too long";
    case 25:
        return "invalid characters in text string";
    case 26:
        return "dial string too long";
    case 27:
        return "invalid characters in dial string";
    case 30:
        return "no network service";
    case 32:
        return "network not allowed - emergency calls only";
    case 50:
        return "Incorrect parameters";
    default:
        return "unknown";
    }
}

// A storage on the SIM needs a ready SIM; the device's own ("ME") does not.
bool onSim(const QString& storage) {
    // Whatever is not named here counts as lying on the SIM, so another storage of the device
    // itself would have to be added to this test.
    return storage != QLatin1String("ME") && storage != QLatin1String("MT");
}

} // namespace

// The rules are held apart from the scenario because findRule counts their uses down. The first
// snapshot is taken here, so that takeStateReports reports changes from this point on and not the
// starting state.
ModemCommandInterpreter::ModemCommandInterpreter(ModemSimulatorState* state, const ModemScenario& scenario)
    : m_s(state), m_scenario(scenario), m_overrides(scenario.overrides), m_vendor(scenario.vendor) {
    m_reported = snapshot();
}

int ModemCommandInterpreter::Command::intParam(int i, bool* ok) const {
    // A missing parameter reads as empty and fails like a malformed one. Ten digits fit a 64-bit
    // number, so the comparison with the limit cannot overflow: "2147483647" passes, "2147483648",
    // "-1" and "+5" do not. On failure the value is 0 and only ok tells it from a real 0.
    const QByteArray p = params.value(i).trimmed();
    // Up to 2^31 - 1, the highest location a modem may name.
    *ok = isDigits(p) && p.size() <= 10 && p.toLongLong() <= std::numeric_limits<int>::max();
    return *ok ? p.toInt() : 0;
}

// The form follows the +CMEE setting: code 10 gives "ERROR" at 0, "+CME ERROR: SIM not inserted"
// at 2 and "+CME ERROR: 10" otherwise.
QByteArray ModemCommandInterpreter::cmeError(int code) const {
    if (m_s->cmee == 0) return kError;
    if (m_s->cmee == 2) return QByteArray("+CME ERROR: ") + cmeText(code);
    return "+CME ERROR: " + num(code);
}

// Message errors are numeric whatever +CMEE is set to.
QByteArray ModemCommandInterpreter::cmsError(int code) {
    return "+CMS ERROR: " + num(code);
}

// Counts the octets after the service centre part, which is how +CMGS and +CMGW announce a
// message. The first octet tells how many octets of the service centre follow: 28 octets beginning
// with 07 give 28 - 1 - 7 = 20. The answer is -1 for empty, odd or non-hexadecimal text and when
// nothing would remain.
int ModemCommandInterpreter::tpduLength(const QByteArray& pduHex) {
    if (pduHex.isEmpty() || pduHex.size() % 2 != 0) return -1;
    for (char c : pduHex)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return -1;
    const QByteArray octets = QByteArray::fromHex(pduHex);
    const int smscLength = static_cast<unsigned char>(octets[0]);
    const int tpdu = int(octets.size()) - 1 - smscLength;
    return tpdu > 0 ? tpdu : -1;
}

// --- Parsing -----------------------------------------------------------------------------------------

bool ModemCommandInterpreter::parseLine(const QByteArray& body, QList<Command>* commands) const {
    // The body is the line behind "AT". A piece that cannot be read fails the whole parse, and
    // executeLine then runs none of the commands, not even the ones already split off. Blanks and
    // ';' between commands are skipped, so repeated or trailing separators do no harm.
    const qsizetype n = body.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = body[i];
        if (c == ' ' || c == ';') {
            ++i;
            continue;
        }
        Command cmd;
        const qsizetype start = i;
        if (isExtendedPrefix(c)) {
            qsizetype j = i + 1;
            while (j < n && (std::isalnum(static_cast<unsigned char>(body[j])) || body[j] == '_'))
                ++j;
            if (j == i + 1) return false;
            cmd.name = body.mid(i, j - i).toUpper();
            qsizetype k = j;
            bool inQuote = false;
            // The command reaches to the next ';' outside quotes, so the text in +CPBW=1,"12;3"
            // stays whole.
            while (k < n && (inQuote || body[k] != ';')) {
                if (body[k] == '"') inQuote = !inQuote;
                ++k;
            }
            // What follows the name decides the form: nothing is Exec, "?" is Read, "=?" is Test
            // and any other "=" is Set. Test has to be looked for before Set because both begin
            // with '='. Anything else, such as "-1" directly after the name, refuses the line.
            const QByteArray tail = body.mid(j, k - j).trimmed();
            if (tail.isEmpty())
                cmd.form = Command::Form::Exec;
            else if (tail == "?")
                cmd.form = Command::Form::Read;
            else if (tail.startsWith('=') && tail.mid(1).trimmed() == "?")
                cmd.form = Command::Form::Test;
            else if (tail.startsWith('=')) {
                cmd.form = Command::Form::Set;
                cmd.args = tail.mid(1);
            } else
                return false;
            i = k;
        } else if (c == 'D' || c == 'd') {
            // A dial string takes the rest of the line, a ';' included, as dial looks for that
            // character at its end. Nothing behind it is parsed as a further command.
            cmd.name = "D";
            cmd.args = body.mid(i + 1).trimmed();
            i = n;
        } else if (c == '&') {
            if (i + 1 >= n || !std::isalpha(static_cast<unsigned char>(body[i + 1]))) return false;
            cmd.name = '&' + QByteArray(1, char(std::toupper(static_cast<unsigned char>(body[i + 1]))));
            qsizetype j = i + 2;
            while (j < n && std::isdigit(static_cast<unsigned char>(body[j])))
                ++j;
            cmd.args = body.mid(i + 2, j - i - 2);
            i = j;
        } else if (c == 'S' || c == 's') {
            qsizetype j = i + 1;
            while (j < n && std::isdigit(static_cast<unsigned char>(body[j])))
                ++j;
            // One to three digits are taken, which keeps the conversion within range; basic checks
            // the register number itself.
            if (j == i + 1 || j - i > 4) return false;
            cmd.name = "S";
            cmd.sRegister = body.mid(i + 1, j - i - 1).toInt();
            if (j < n && body[j] == '?') {
                cmd.form = Command::Form::Read;
                ++j;
            } else if (j < n && body[j] == '=') {
                // The value may be empty here; "S0=" parses and is refused later, when basic finds
                // no number in it.
                qsizetype k = j + 1;
                while (k < n && std::isdigit(static_cast<unsigned char>(body[k])))
                    ++k;
                cmd.form = Command::Form::Set;
                cmd.args = body.mid(j + 1, k - j - 1);
                j = k;
            } else
                return false;
            i = j;
        } else if (std::isalpha(static_cast<unsigned char>(c))) {
            // One letter and its digits, with no separator needed: "E0V1Q0" becomes three
            // commands.
            cmd.name = QByteArray(1, char(std::toupper(static_cast<unsigned char>(c))));
            qsizetype j = i + 1;
            while (j < n && std::isdigit(static_cast<unsigned char>(body[j])))
                ++j;
            cmd.args = body.mid(i + 1, j - i - 1);
            i = j;
        } else {
            return false;
        }
        // The command as it was typed, with its case and blanks. executeLine puts "AT" in front of
        // it to look for a rule for this single command.
        cmd.text = body.mid(start, i - start);
        splitParams(cmd);
        commands->append(cmd);
    }
    return true;
}

// Cuts the arguments of a Set at commas outside quotes and notes for each parameter whether it was
// quoted. The arguments "SM", "a,b",,5 give SM, a,b, an empty one and 5. Empty arguments still
// give one empty parameter.
void ModemCommandInterpreter::splitParams(Command& c) {
    if (c.form != Command::Form::Set) return;
    QByteArray current;
    bool inQuote = false, wasQuoted = false;
    auto finish = [&] {
        // Blanks inside quotes belong to the text, so a quoted parameter is not trimmed.
        c.params.append(wasQuoted ? current : current.trimmed());
        c.quoted.append(wasQuoted);
        current.clear();
        wasQuoted = false;
    };
    for (char ch : c.args) {
        if (ch == '"') {
            if (!inQuote && current.trimmed().isEmpty()) current.clear(); // blanks before the quote
            inQuote = !inQuote;
            wasQuoted = true;
            continue;
        }
        if (ch == ',' && !inQuote) {
            finish();
            continue;
        }
        // Blanks between a closing quote and the comma are dropped here, since finish does not
        // trim a quoted parameter.
        if (!inQuote && wasQuoted && ch == ' ') continue;
        current.append(ch);
    }
    // The last parameter has no comma behind it to finish it.
    finish();
    c.malformed = inQuote; // an unterminated string
}

// --- Scripted answers --------------------------------------------------------------------------------

const ModemReplyRule* ModemCommandInterpreter::findRule(const QByteArray& text, int port, QStringList* groups,
                                                        bool promptText) {
    // The scenario's overrides are asked before the vendor's rules and the first match wins, so an
    // override can replace a vendor answer. promptText keeps rules for command lines apart from
    // rules for prompt texts. A match uses up one of a positive count of times, so a caller must
    // not ask twice for the same text. The groups of the match go to expand.
    for (ModemReplyRule& r : m_overrides)
        if (r.promptText == promptText && r.matches(text, port, groups)) {
            if (r.times > 0) --r.times;
            return &r;
        }
    for (ModemReplyRule& r : m_vendor)
        if (r.promptText == promptText && r.matches(text, port, groups)) {
            if (r.times > 0) --r.times;
            return &r;
        }
    return nullptr;
}

QByteArray ModemCommandInterpreter::expand(const QString& text, const QStringList& groups) const {
    // Fills in ${...} placeholders: a number takes that group of the rule's match and a name takes
    // a value of the modem state. With group 1 being "5" and a signal of 20 while the radio is on,
    // "+X: ${1},${rssi}" becomes "+X: 5,20". Inserted values are not searched for placeholders
    // again.
    if (!text.contains(QLatin1String("${"))) return text.toUtf8();
    const ModemOperator* op = m_s->servingOperator();
    QString out;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype open = text.indexOf(QLatin1String("${"), i);
        const qsizetype close = open < 0 ? -1 : text.indexOf(QLatin1Char('}'), open);
        // No complete placeholder is left, so the rest is copied as it is, an unclosed "${"
        // included.
        if (open < 0 || close < 0) {
            out += text.mid(i);
            break;
        }
        out += text.mid(i, open - i);
        const QString name = text.mid(open + 2, close - open - 2);
        bool isNumber = false;
        const int group = name.toInt(&isNumber);
        QString value;
        bool known = true;
        // A group number the match does not have gives an empty text.
        if (isNumber)
            value = groups.value(group);
        else if (name == QLatin1String("imsi"))
            value = m_s->imsi;
        else if (name == QLatin1String("imei"))
            value = m_s->imei;
        else if (name == QLatin1String("manufacturer"))
            value = m_s->manufacturer;
        else if (name == QLatin1String("model"))
            value = m_s->model;
        else if (name == QLatin1String("revision"))
            value = m_s->revision;
        else if (name == QLatin1String("pinRetries"))
            value = QString::number(m_s->pinRetries);
        else if (name == QLatin1String("pukRetries"))
            value = QString::number(m_s->pukRetries);
        else if (name == QLatin1String("cpin"))
            value = m_s->cpinText();
        else if (name == QLatin1String("rssi"))
            value = QString::number(m_s->radioOn() ? m_s->rssi : 99);
        else if (name == QLatin1String("ber"))
            value = QString::number(m_s->radioOn() ? m_s->ber : 99);
        else if (name == QLatin1String("cfun"))
            value = QString::number(m_s->cfun);
        else if (name == QLatin1String("stat"))
            value = QString::number(m_s->effectiveRegStat());
        else if (name == QLatin1String("lac"))
            value = m_s->lac;
        else if (name == QLatin1String("ci"))
            value = m_s->ci;
        else if (name == QLatin1String("act"))
            value = QString::number(m_s->act);
        else if (name == QLatin1String("operator"))
            value = op ? op->numeric : QString();
        else if (name == QLatin1String("charset"))
            value = m_s->charset;
        else if (name == QLatin1String("ndisStat"))
            value = QString::number(m_s->ndisStat);
        else
            known = false;
        // An unknown name stays in the answer with its braces.
        out += known ? value : text.mid(open, close - open + 1);
        i = close + 1;
    }
    return out.toUtf8();
}

void ModemCommandInterpreter::applyRule(const ModemReplyRule& rule, const QStringList& groups,
                                        ModemOutcome& out) {
    // Adds a rule's side effects to the outcome, whether or not the rule has an answer of its own.
    // Delays of several rules on one line add up, and an echo that one rule has switched off is
    // not switched on again by the next.
    out.delayMs += rule.delayMs;
    out.echo = out.echo && rule.echo;
    for (const QString& u : rule.unsolicited)
        out.unsolicited.append(expand(u, groups));
    if (rule.noAnswer) out.noAnswer = true;
}

// --- Lines -------------------------------------------------------------------------------------------

ModemOutcome ModemCommandInterpreter::executeLine(const QByteArray& line, int port, ModemPortContext& ctx) {
    ModemOutcome out;
    ctx.lastLine = line;
    QStringList groups;
    // A rule for the whole line comes before any parsing, so it can also answer text the parser
    // would refuse. A rule without an answer only adds its effects, and the line then runs as
    // usual.
    if (const ModemReplyRule* rule = findRule(line, port, &groups)) {
        applyRule(*rule, groups, out);
        if (out.noAnswer) return out;
        if (rule->hasAnswer) {
            for (const QString& l : rule->lines)
                out.lines.append(expand(l, groups));
            out.final = expand(rule->result, groups);
            return out;
        }
    }

    QList<Command> commands;
    // The first two characters are dropped without a look at them, so the caller has to pass lines
    // that begin with "AT". A shorter line is an error.
    if (line.size() < 2 || !parseLine(line.mid(2), &commands)) {
        out.final = kError;
        return out;
    }
    if (commands.isEmpty()) {
        out.final = kOk; // plain "AT"
        return out;
    }
    for (const Command& c : std::as_const(commands)) {
        QByteArray result;
        const ModemReplyRule* rule = nullptr;
        // A single command has already been looked up as the whole line; asking again would use up
        // a second of the rule's times and apply its effects twice.
        if (commands.size() > 1) rule = findRule("AT" + c.text, port, &groups);
        if (rule) {
            applyRule(*rule, groups, out);
            if (out.noAnswer) return out;
        }
        if (rule && rule->hasAnswer) {
            for (const QString& l : rule->lines)
                out.lines.append(expand(l, groups));
            result = expand(rule->result, groups);
        } else {
            result = execute(c, port, ctx, out);
        }
        // Commands behind one that prompts are not run, and the result of the prompting command
        // comes from finishPrompt.
        if (out.enterPrompt) return out; // the text after "> " completes the command
        // A line has one final result, the last command's, while information lines pile up.
        // "AT+CSQ;+FOO;+CSCS?" gives the +CSQ line and ERROR, and +CSCS? is not run. The connect
        // text of a dialled call is not OK either and ends the line as well.
        out.final = result;
        if (result != kOk) break;
    }
    return out;
}

ModemOutcome ModemCommandInterpreter::finishPrompt(const QByteArray& text, bool cancelled, int port,
                                                   ModemPortContext& ctx) {
    ModemOutcome out;
    // The kind is copied and the prompt cleared before anything else, so whichever way this
    // returns, the port no longer waits for a text.
    const ModemPortContext::Prompt kind = ctx.prompt;
    ctx.prompt = ModemPortContext::Prompt::None;
    // A cancelled text is answered with OK; nothing is sent or stored.
    if (cancelled) {
        out.final = kOk;
        return out;
    }
    QStringList groups;
    // Only rules marked for prompt texts are asked here, and they see the text before it is
    // trimmed and upper-cased.
    if (const ModemReplyRule* rule = findRule(text, port, &groups, true)) {
        applyRule(*rule, groups, out);
        if (out.noAnswer) return out;
        if (rule->hasAnswer) {
            for (const QString& l : rule->lines)
                out.lines.append(expand(l, groups));
            out.final = expand(rule->result, groups);
            return out;
        }
    }
    const QByteArray pdu = text.trimmed().toUpper();
    // The octets behind the service centre part must be as many as the command announced.
    // Malformed text gives -1, which cannot equal the announced length because cmgsOrCmgw accepts
    // 1 to 176.
    if (pdu.size() > kMaxPduHexChars || tpduLength(pdu) != ctx.promptLength) {
        out.final = cmsError(304);
        return out;
    }
    if (kind == ModemPortContext::Prompt::SendMessage) {
        // Registration is looked at when the text arrives and not when the prompt is opened,
        // because it may change in between.
        if (!m_s->isRegistered()) {
            out.final = cmsError(331);
            return out;
        }
        // References run from 0 to 255 and then start over: 255 is followed by 0. The message and
        // its reference are appended together, so equal positions in the two lists belong to the
        // same message.
        const int reference = m_s->nextMessageReference;
        m_s->nextMessageReference = (reference + 1) % 256;
        m_s->sentPdus.append(pdu);
        m_s->sentReferences.append(reference);
        out.lines.append("+CMGS: " + num(reference));
        out.final = kOk;
        return out;
    }
    // The storage was checked before the prompt, but the SIM's state may be another by now.
    if (int e = checkStorageAccess(m_s->mem2)) {
        out.final = cmsError(e);
        return out;
    }
    // The index is the location the storage chose; a negative one means that none was free.
    const int index = m_s->storeSms(m_s->mem2, pdu, ctx.promptStat);
    if (index < 0) {
        out.final = cmsError(322);
        return out;
    }
    out.lines.append("+CMGW: " + num(index));
    out.final = kOk;
    return out;
}

// Sets the port's echo and answer format and the modem's error format back to their starting
// values. The error format lies in the modem state and not in the port context. The S registers
// are left as they are.
void ModemCommandInterpreter::resetPort(ModemPortContext& ctx) const {
    ctx.echo = m_scenario.echo;
    ctx.verbose = true;
    ctx.quiet = false;
    m_s->cmee = m_scenario.cmee;
}

// Drops the port's call and deactivates the context it used. The answer tells whether there was a
// call, so calling it without one is harmless and is not reported as a hang-up. The modem stays
// attached.
bool ModemCommandInterpreter::endCall(ModemPortContext& ctx) const {
    if (!ctx.callActive) return false;
    ctx.callActive = false;
    m_s->activeContexts.remove(ctx.callCid);
    ctx.callCid = -1;
    return true;
}

void ModemCommandInterpreter::resetSim() {
    // Acts as a SIM start: a usable SIM asks for its PIN again when the lock is on. An absent,
    // busy, blocked or PUK-locked SIM is left alone, so a reset is no way around those states, and
    // the retry counters keep their values.
    if (m_s->sim == ModemSimulatorState::Sim::Ready || m_s->sim == ModemSimulatorState::Sim::PinRequired)
        m_s->sim =
            m_s->pinLockEnabled ? ModemSimulatorState::Sim::PinRequired : ModemSimulatorState::Sim::Ready;
}

// --- Dispatch ----------------------------------------------------------------------------------------

// The commands this modem knows, by name. A command that needs more than its own parameters and the
// answer (the port's settings) takes the port context; the rest ignore it.
namespace {
using Interp = ModemCommandInterpreter;
} // namespace

// Maps a command name to a plain function that calls the member doing the work. The map is built
// at the first call and shared by the interpreters afterwards. A new command needs its member
// function and one row here, with the name in capitals because parseLine upper-cases what it
// reads.
const QHash<QByteArray, ModemCommandInterpreter::Handler>& ModemCommandInterpreter::commandTable() {
    struct Row {
        const char* name;
        Handler run;
    };
// The call is pasted behind "m.", so a row can use c, ctx, out and m in its arguments. The lambda
// captures nothing and gets the interpreter as m, so one table serves any instance.
#define QRV_SIM_CMD(name, call)                                                                              \
    Row {                                                                                                    \
        name, [](Interp& m, const Command& c, ModemPortContext& ctx, ModemOutcome& out) {                    \
            Q_UNUSED(ctx);                                                                                   \
            return m.call;                                                                                   \
        }                                                                                                    \
    }
    static const Row rows[] = {
        QRV_SIM_CMD("+CGMI", identity(c, m.m_s->manufacturer, out)),
        QRV_SIM_CMD("+GMI", identity(c, m.m_s->manufacturer, out)),
        QRV_SIM_CMD("+CGMM", identity(c, m.m_s->model, out)),
        QRV_SIM_CMD("+GMM", identity(c, m.m_s->model, out)),
        QRV_SIM_CMD("+CGMR", identity(c, m.m_s->revision, out)),
        QRV_SIM_CMD("+GMR", identity(c, m.m_s->revision, out)),
        QRV_SIM_CMD("+CGSN", identity(c, m.m_s->imei, out)),
        QRV_SIM_CMD("+GSN", identity(c, m.m_s->imei, out)),
        QRV_SIM_CMD("+GCAP", gcap(c, out)),
        QRV_SIM_CMD("+CIMI", cimi(c, out)),
        QRV_SIM_CMD("+CRSM", crsm(c, out)),
        QRV_SIM_CMD("+CNUM", cnum(c, out)),
        QRV_SIM_CMD("+CMEE", cmee(c, out)),
        QRV_SIM_CMD("+CFUN", cfun(c, out)),
        QRV_SIM_CMD("+CPIN", cpin(c, out)),
        QRV_SIM_CMD("+CLCK", clck(c, out)),
        QRV_SIM_CMD("+CPWD", cpwd(c, out)),
        QRV_SIM_CMD("+CREG", registration(c, ModemRegDomain::CS, m.m_s->cregN, out)),
        QRV_SIM_CMD("+CGREG", registration(c, ModemRegDomain::PS, m.m_s->cgregN, out)),
        QRV_SIM_CMD("+CEREG", registration(c, ModemRegDomain::EPS, m.m_s->ceregN, out)),
        QRV_SIM_CMD("+C5GREG", fiveGRegistration(c, out)),
        QRV_SIM_CMD("+COPS", cops(c, out)),
        QRV_SIM_CMD("+CSQ", csq(c, out)),
        QRV_SIM_CMD("+CSCS", cscs(c, out)),
        QRV_SIM_CMD("+CMGF", cmgf(c, out)),
        QRV_SIM_CMD("+CSMS", csms(c, out)),
        QRV_SIM_CMD("+CPMS", cpms(c, out)),
        QRV_SIM_CMD("+CMGL", cmgl(c, out)),
        QRV_SIM_CMD("+CMGR", cmgr(c, out)),
        QRV_SIM_CMD("+CMGD", cmgd(c, out)),
        QRV_SIM_CMD("+CMGS", cmgsOrCmgw(c, ctx, out, true)),
        QRV_SIM_CMD("+CMGW", cmgsOrCmgw(c, ctx, out, false)),
        QRV_SIM_CMD("+CNMI", cnmi(c, out)),
        QRV_SIM_CMD("+CNMA", cnma(c)),
        QRV_SIM_CMD("+CSCA", csca(c, out)),
        QRV_SIM_CMD("+CPBS", cpbs(c, out)),
        QRV_SIM_CMD("+CPBR", cpbr(c, out)),
        QRV_SIM_CMD("+CPBW", cpbw(c, out)),
        QRV_SIM_CMD("+CPBF", cpbf(c, out)),
        QRV_SIM_CMD("+CGDCONT", cgdcont(c, out)),
        QRV_SIM_CMD("+CGATT", cgatt(c, out)),
        QRV_SIM_CMD("+CGACT", cgact(c, out)),
        QRV_SIM_CMD("+CGPADDR", cgpaddr(c, out)),
        QRV_SIM_CMD("+CUSD", cusd(c, out)),
        // Technology commands of the personalities.
        QRV_SIM_CMD("+ZSNT", zsnt(c, out)),
        QRV_SIM_CMD("^SYSINFO", sysinfo(c, out)),
        QRV_SIM_CMD("^SYSINFOEX", sysinfoEx(c, out)),
        QRV_SIM_CMD("^SYSCFGEX", syscfgex(c, out)),
        QRV_SIM_CMD("_OWCTI", owcti(c, out)),
        QRV_SIM_CMD("_OPSYS", opsys(c, out)),
        QRV_SIM_CMD("+SSND", ssnd(c, out)),
        QRV_SIM_CMD("+SYSSEL", syssel(c, out)),
        QRV_SIM_CMD("+ERAT", erat(c, out)),
        QRV_SIM_CMD("+PSBEARER", psbearer(c, out)),
        QRV_SIM_CMD("%IPSYS", ipsys(c, out)),
        // Vendor commands of the personalities.
        QRV_SIM_CMD("^CURC", curc(c, out)),
        QRV_SIM_CMD("^HWVER", hwver(c, out)),
        QRV_SIM_CMD("_OHWV", ohwv(c, out)),
        QRV_SIM_CMD("_OCTI", octi(c, out)),
        QRV_SIM_CMD("+ZPAS", zpas(c, out)),
        QRV_SIM_CMD("*TUNSOL", tunsol(c, out)),
        QRV_SIM_CMD("+ECSQ", ecsq(c, out)),
        QRV_SIM_CMD("^NDISDUP", ndisdup(c, out)),
        QRV_SIM_CMD("^NDISSTATQRY", ndisstatqry(c, out)),
    };
#undef QRV_SIM_CMD
    static const QHash<QByteArray, Handler> table = [] {
        QHash<QByteArray, Handler> t;
        for (const Row& row : rows) {
            // insert would silently replace an earlier row of the same name, so a duplicate stops
            // a debug build.
            Q_ASSERT(!t.contains(row.name));
            t.insert(row.name, row.run);
        }
        return t;
    }();
    return table;
}

QByteArray ModemCommandInterpreter::execute(const Command& c, int port, ModemPortContext& ctx,
                                            ModemOutcome& out) {
    Q_UNUSED(port);
    const QByteArray& n = c.name;
    // An unterminated string is refused in this one place, so the handlers can rely on complete
    // parameters.
    if (c.malformed) return kError;
    // Names of one letter or with '&' have no row in the table; dialling is split off because it
    // changes the call and the data mode.
    if (n.size() == 1 || n.startsWith('&') || n == "S") {
        if (n == "D") return dial(c, ctx, out);
        return basic(c, ctx, out);
    }
    const auto& table = commandTable();
    const auto it = table.constFind(n);
    if (it == table.constEnd()) return kError; // a command this modem does not know
    return (*it)(*this, c, ctx, out);
}

QByteArray ModemCommandInterpreter::ok() {
    return kOk;
}

QByteArray ModemCommandInterpreter::gcap(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) return kOk;
    if (c.form != F::Exec) return kError;
    out.lines.append("+GCAP: +CGSM,+DS,+ES");
    return kOk;
}

QByteArray ModemCommandInterpreter::cimi(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) return kOk;
    if (c.form != F::Exec) return kError;
    // simCmeError is 0 while the SIM can be used; otherwise its value is the error to answer. The
    // SIM-bound commands below use the same pattern.
    if (int e = m_s->simCmeError()) return cmeError(e);
    out.lines.append(m_s->imsi.toUtf8());
    return kOk;
}

// Restricted SIM access: READ RECORD (178) of the files the scenario gives. A record past the file's end
// answers the SIM's "record not found" status words (6A 83), an unknown file "file not found" (6A 82).
QByteArray ModemCommandInterpreter::crsm(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) return kOk;
    if (c.form != F::Set) return kError;
    if (int e = m_s->simCmeError()) return cmeError(e);
    bool ok = true;
    const int command = c.intParam(0, &ok);
    // The flag is carried along, so after a bad number the later ones are not parsed and cannot
    // set it back to true.
    const int file = ok && c.has(1) ? c.intParam(1, &ok) : 0;
    const int record = ok && c.has(2) ? c.intParam(2, &ok) : 0;
    // Five parameters have to be present, though only the first three are used.
    if (!ok || command != 178 || !c.has(4)) return cmeError(50);
    const auto found = m_s->simFiles.constFind(file);
    if (found == m_s->simFiles.constEnd()) {
        // Status words are written in decimal: 6A 82 is 106,130, and the success below, 90 00, is
        // 144,0. A refusal by the SIM is still a successful command, so OK follows.
        out.lines.append("+CRSM: 106,130");
    } else if (record < 1 || record > found->size()) {
        // Records count from 1, hence the "- 1" where the list is read.
        out.lines.append("+CRSM: 106,131");
    } else {
        out.lines.append("+CRSM: 144,0,\"" + found->at(record - 1) + '"');
    }
    return kOk;
}

QByteArray ModemCommandInterpreter::cnum(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) return kOk;
    if (c.form != F::Exec) return kError;
    if (int e = m_s->simCmeError()) return cmeError(e);
    // Without a number of its own the SIM answers just OK. The type is 145 for a number with a
    // leading '+' and 129 for others.
    if (!m_s->ownNumber.isEmpty())
        out.lines.append("+CNUM: \"\"," + quote(m_s->ownNumber) + ',' +
                         num(m_s->ownNumber.startsWith(QLatin1Char('+')) ? 145 : 129));
    return kOk;
}

QByteArray ModemCommandInterpreter::cmee(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Read) {
        out.lines.append("+CMEE: " + num(m_s->cmee));
        return kOk;
    }
    if (c.form == F::Test) {
        out.lines.append("+CMEE: (0-2)");
        return kOk;
    }
    bool ok = true;
    // "AT+CMEE" without a value switches back to plain errors.
    const int v = c.form == F::Exec ? 0 : c.intParam(0, &ok);
    if (!ok || v > 2) return cmeError(50);
    m_s->cmee = v;
    return kOk;
}

QByteArray ModemCommandInterpreter::csq(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) {
        out.lines.append("+CSQ: (0-31,99),(0-7,99)");
        return kOk;
    }
    if (c.form != F::Exec) return kError;
    // 99 stands for an unknown value, which is what a radio that is off can tell.
    out.lines.append("+CSQ: " + num(m_s->radioOn() ? m_s->rssi : 99) + ',' +
                     num(m_s->radioOn() ? m_s->ber : 99));
    return kOk;
}

QByteArray ModemCommandInterpreter::basic(const Command& c, ModemPortContext& ctx, ModemOutcome& out) {
    const QByteArray& n = c.name;
    bool ok = true;
    // A missing digit counts as 0, so "ATE" equals "ATE0" and switches the echo off. A number too
    // large for an int is an error.
    const int value = c.args.isEmpty() ? 0 : c.args.toInt(&ok);
    if (!ok) return kError;
    if (n == "E") {
        if (value > 1) return kError;
        ctx.echo = value == 1;
        return kOk;
    }
    if (n == "V") {
        if (value > 1) return kError;
        ctx.verbose = value == 1;
        return kOk;
    }
    if (n == "Q") {
        if (value > 1) return kError;
        ctx.quiet = value == 1;
        return kOk;
    }
    if (n == "Z" || n == "&F") {
        resetPort(ctx);
        // Going back to the defaults also hangs up; the caller learns of it through out.endCall.
        out.endCall = endCall(ctx);
        return kOk;
    }
    if (n == "H") {
        out.endCall = endCall(ctx);
        return kOk;
    }
    if (n == "O") {
        // Returns to the data mode of a call that is still up. The result is the connect text, as
        // after dialling.
        if (!ctx.callActive) return kNoCarrier;
        out.enterData = true;
        return m_scenario.connectText.toUtf8();
    }
    if (n == "A") return kNoCarrier;
    if (n == "I") {
        out.lines.append(m_s->manufacturer.toUtf8());
        out.lines.append(m_s->model.toUtf8());
        out.lines.append("Revision: " + m_s->revision.toUtf8());
        return kOk;
    }
    if (n == "S") {
        // The register number is used as an index below, so it is checked before both the read and
        // the write.
        if (c.sRegister < 0 || c.sRegister > 12) return kError;
        if (c.form == Command::Form::Read) {
            // Values are shown with three digits, 7 as "007".
            out.lines.append(QByteArray::number(ctx.sRegisters[c.sRegister]).rightJustified(3, '0'));
            return kOk;
        }
        // An empty value passed the general check above as 0, so the text is converted again here,
        // where "ATS0=" has to fail.
        bool vok = false;
        const int v = c.args.toInt(&vok);
        if (!vok || v > 255) return kError;
        ctx.sRegisters[c.sRegister] = v;
        return kOk;
    }
    // Accepted without any effect, so that usual initialisation strings get through.
    if (n == "X" || n == "L" || n == "M" || n == "&C" || n == "&D" || n == "&K" || n == "&W" || n == "&S")
        return kOk;
    return kError;
}

QByteArray ModemCommandInterpreter::dial(const Command& c, ModemPortContext& ctx, ModemOutcome& out) {
    // Accepts packet data calls only and answers NO CARRIER to the rest. A leading T or P for tone
    // or pulse is dropped first.
    QByteArray number = c.args;
    if (!number.isEmpty() && (number[0] == 'T' || number[0] == 't' || number[0] == 'P' || number[0] == 'p'))
        number = number.mid(1);
    number = number.trimmed();
    if (number.isEmpty() || number.endsWith(';')) return kNoCarrier; // no voice calls on a data modem
    // Packet data: *99[*[address][*[L2P][*[cid]]]]#
    if (!number.startsWith("*99") || !number.endsWith('#')) return kNoCarrier;
    // The outer '*' and '#' are cut off and the rest is split: "*99***1#" gives "99", "", "" and
    // "1", so the context is 1. "*99#" gives "99" alone and names no context. Address and
    // protocol, the fields between, are not looked at.
    const QList<QByteArray> fields = number.mid(1, number.size() - 2).split('*');
    int cid = -1;
    if (fields.size() >= 4 && !fields[3].isEmpty()) {
        if (!isDigits(fields[3]) || fields[3].size() > 3) return kNoCarrier;
        cid = fields[3].toInt();
    }
    // The service code must be exactly 99, so "*991#" is refused, and a fifth field is not
    // accepted.
    if (fields.size() > 4 || fields.value(0) != "99") return kNoCarrier;
    if (!m_s->isRegistered()) return kNoCarrier;
    // A context that was named has to be defined. Without a name at least one must exist, because
    // firstKey below needs a map that is not empty.
    if (cid >= 0 ? !m_s->contexts.contains(cid) : m_s->contexts.isEmpty()) return kNoCarrier;
    if (cid < 0) cid = m_s->contexts.firstKey(); // "*99#" dials the first defined context
    // Dialling attaches the modem by itself. The call flag, the context number and the active
    // context are set together and are taken back together by endCall.
    m_s->attached = true;
    ctx.callActive = true;
    ctx.callCid = cid;
    m_s->activeContexts.insert(cid);
    out.enterData = true;
    return m_scenario.connectText.toUtf8();
}

QByteArray ModemCommandInterpreter::identity(const Command& c, const QString& value, ModemOutcome& out) {
    if (c.form == Command::Form::Test) return kOk;
    if (c.form != Command::Form::Exec) return kError;
    out.lines.append(value.toUtf8());
    return kOk;
}

// --- Radio and SIM -----------------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::cfun(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Read) {
        out.lines.append("+CFUN: " + num(m_s->cfun));
        return kOk;
    }
    if (c.form == F::Test) {
        QByteArrayList levels;
        for (int l : std::as_const(m_s->cfunLevels))
            levels.append(num(l));
        out.lines.append("+CFUN: (" + levels.join(',') + "),(0,1)");
        return kOk;
    }
    if (c.form != F::Set) return kError;
    bool ok = false;
    const int level = c.intParam(0, &ok);
    // The levels are those of the scenario, the same list the Test form shows.
    if (!ok || !m_s->cfunLevels.contains(level)) return cmeError(50);
    int reset = 0;
    // The reset parameter is checked before the level is stored, so a refused command changes
    // nothing.
    if (c.has(1)) {
        reset = c.intParam(1, &ok);
        if (!ok || reset > 1) return cmeError(50);
    }
    m_s->cfun = level;
    // With the PIN lock on, a ready SIM asks for its PIN again after this.
    if (reset == 1) resetSim();
    return kOk;
}

QByteArray ModemCommandInterpreter::cpin(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    using Sim = ModemSimulatorState::Sim;
    if (c.form == F::Test) return kOk;
    if (c.form == F::Read) {
        // These three states have no text to show and answer an error, while a SIM waiting for its
        // PIN or PUK answers normally with that text.
        if (m_s->sim == Sim::Absent || m_s->sim == Sim::Blocked || m_s->sim == Sim::Busy)
            return cmeError(m_s->simCmeError());
        out.lines.append("+CPIN: " + m_s->cpinText().toUtf8());
        return kOk;
    }
    if (c.form != F::Set || !c.has(0)) return cmeError(50);
    const QString code = QString::fromUtf8(c.param(0));
    // The SIM moves from PinRequired to Ready with the right PIN, to PukRequired after too many
    // wrong ones, and from there to Ready with the right PUK or to Blocked. A ready SIM refuses a
    // PIN it did not ask for.
    switch (m_s->sim) {
    case Sim::Absent:
    case Sim::Blocked:
    case Sim::Busy:
        return cmeError(m_s->simCmeError());
    case Sim::Ready:
        return cmeError(3);
    case Sim::PinRequired:
        if (code == m_s->pin) {
            m_s->sim = Sim::Ready;
            m_s->pinRetries = m_s->pinRetriesMax;
            return kOk;
        }
        // With 3 tries left, two wrong PINs leave 1 and the third one sets 0 and asks for the PUK.
        // That last attempt is still answered with "incorrect password"; the new state shows at
        // the next command.
        if (--m_s->pinRetries <= 0) {
            m_s->pinRetries = 0;
            m_s->sim = Sim::PukRequired;
        }
        return cmeError(16);
    case Sim::PukRequired: {
        // Unlocking needs the PUK and a new PIN. Without the second parameter the answer says
        // again that the PUK is wanted, and no try is used up.
        if (!c.has(1)) return cmeError(12);
        const QByteArray newPin = c.param(1);
        // The new PIN is checked before the PUK is compared, so a badly formed one does not cost a
        // PUK try.
        if (!isDigits(newPin) || newPin.size() < 4 || newPin.size() > 8) return cmeError(50);
        if (code == m_s->puk) {
            // The right PUK also sets the new PIN and fills up both counters.
            m_s->pin = QString::fromUtf8(newPin);
            m_s->sim = Sim::Ready;
            m_s->pinRetries = m_s->pinRetriesMax;
            m_s->pukRetries = m_s->pukRetriesMax;
            return kOk;
        }
        if (--m_s->pukRetries <= 0) {
            m_s->pukRetries = 0;
            m_s->sim = Sim::Blocked;
        }
        return cmeError(16);
    }
    }
    return kError;
}

QByteArray ModemCommandInterpreter::clck(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) {
        out.lines.append("+CLCK: (\"SC\")");
        return kOk;
    }
    if (c.form != F::Set || !c.has(0) || !c.has(1)) return cmeError(50);
    if (c.param(0).toUpper() != "SC") return cmeError(4);
    if (int e = m_s->simCmeError()) return cmeError(e);
    bool ok = false;
    const int mode = c.intParam(1, &ok);
    if (!ok || mode > 2) return cmeError(50);
    // Asking for the state needs no PIN, so this comes before the password is required.
    if (mode == 2) {
        out.lines.append("+CLCK: " + num(m_s->pinLockEnabled ? 1 : 0));
        return kOk;
    }
    if (!c.has(2)) return cmeError(50);
    if (QString::fromUtf8(c.param(2)) != m_s->pin) {
        // A wrong password here uses the same counter as +CPIN and can lock the SIM in the same
        // way.
        if (--m_s->pinRetries <= 0) {
            m_s->pinRetries = 0;
            m_s->sim = ModemSimulatorState::Sim::PukRequired;
        }
        return cmeError(16);
    }
    m_s->pinRetries = m_s->pinRetriesMax;
    // Only the setting changes; the SIM stays ready until resetSim looks at the lock.
    m_s->pinLockEnabled = mode == 1;
    return kOk;
}

QByteArray ModemCommandInterpreter::cpwd(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) {
        out.lines.append("+CPWD: (\"SC\",8)");
        return kOk;
    }
    if (c.form != F::Set || !c.has(0) || !c.has(1) || !c.has(2)) return cmeError(50);
    if (c.param(0).toUpper() != "SC") return cmeError(4);
    if (int e = m_s->simCmeError()) return cmeError(e);
    // The PIN can be changed only while the lock is on.
    if (!m_s->pinLockEnabled) return cmeError(3);
    const QByteArray newPin = c.param(2);
    // As with the PUK, the form of the new PIN is checked before the old one is compared, so a bad
    // new PIN costs no try.
    if (!isDigits(newPin) || newPin.size() < 4 || newPin.size() > 8) return cmeError(50);
    if (QString::fromUtf8(c.param(1)) != m_s->pin) {
        if (--m_s->pinRetries <= 0) {
            m_s->pinRetries = 0;
            m_s->sim = ModemSimulatorState::Sim::PukRequired;
        }
        return cmeError(16);
    }
    m_s->pinRetries = m_s->pinRetriesMax;
    m_s->pin = QString::fromUtf8(newPin);
    return kOk;
}

// --- Network -----------------------------------------------------------------------------------------

namespace {

const char* registrationPrefix(ModemRegDomain domain) {
    switch (domain) {
    case ModemRegDomain::CS:
        return "+CREG";
    case ModemRegDomain::PS:
        return "+CGREG";
    case ModemRegDomain::EPS:
        return "+CEREG";
    case ModemRegDomain::FiveGS:
        return "+C5GREG";
    }
    return "+CREG";
}

// The domains the loops below go through. Their enum values serve as array indexes in the snapshot
// and in takeStateReports.
constexpr ModemRegDomain kRegDomains[] = {ModemRegDomain::CS, ModemRegDomain::PS, ModemRegDomain::EPS,
                                          ModemRegDomain::FiveGS};

} // namespace

ModemCommandInterpreter::RegistrationSnapshot ModemCommandInterpreter::snapshot() const {
    // Records what takeStateReports compares. The cell is filled in only while the modem is
    // registered, so losing or gaining registration also shows as a change of cell.
    RegistrationSnapshot s;
    for (const ModemRegDomain domain : kRegDomains)
        s.stat[int(domain)] = m_s->effectiveRegStat(domain);
    if (m_s->isRegistered()) {
        s.lac = m_s->lac;
        s.ci = m_s->ci;
        s.act = m_s->act;
    }
    return s;
}

// The answer to "AT+CREG?": <n>,<stat>, with the cell in mode 2 while the domain is registered.
QByteArray ModemCommandInterpreter::registrationLine(ModemRegDomain domain, int n) const {
    // In mode 2 with status 1 (home) or 5 (roaming) the cell follows: area "1A2B", cell "01C3" and
    // technology 7 give +CREG: 2,1,"1A2B","01C3",7. The technology is left out when the modem does
    // not report it or has none, and without an area code the answer ends after the status.
    const int stat = m_s->effectiveRegStat(domain);
    QByteArray line = QByteArray(registrationPrefix(domain)) + ": " + num(n) + ',' + num(stat);
    if (n == 2 && (stat == 1 || stat == 5) && !m_s->lac.isEmpty()) {
        line += ',' + quote(m_s->lac) + ',' + quote(m_s->ci);
        if (m_s->reportAct && m_s->act >= 0) line += ',' + num(m_s->act);
    }
    return line;
}

// The unsolicited report: <stat>, with the cell in mode 2 while the domain is registered.
QByteArray ModemCommandInterpreter::registrationReport(ModemRegDomain domain, int n) const {
    const int stat = m_s->effectiveRegStat(domain);
    QByteArray line = QByteArray(registrationPrefix(domain)) + ": " + num(stat);
    if (n == 2 && (stat == 1 || stat == 5) && !m_s->lac.isEmpty()) {
        line += ',' + quote(m_s->lac) + ',' + quote(m_s->ci);
        if (m_s->reportAct && m_s->act >= 0) line += ',' + num(m_s->act);
    }
    return line;
}

// Collects what changed since the last call, signal reports first. The remembered snapshot is
// replaced at every call, even with reporting off, so a change is told at most once and switching
// reports on later does not bring back old ones.
QList<QByteArray> ModemCommandInterpreter::takeStateReports() {
    QList<QByteArray> reports = takeSignalReports();
    const RegistrationSnapshot now = snapshot();
    const bool cellChanged =
        now.lac != m_reported.lac || now.ci != m_reported.ci || now.act != m_reported.act;
    const RegistrationSnapshot before = m_reported;
    m_reported = now;
    // The order has to follow the values of ModemRegDomain, as the domain is the index.
    const int settings[] = {m_s->cregN, m_s->cgregN, m_s->ceregN, m_s->c5gregN};
    for (const ModemRegDomain domain : kRegDomains) {
        const int i = int(domain);
        const bool statChanged = now.stat[i] != before.stat[i];
        // Mode 1 reports a changed status and mode 2 a changed cell as well. When only the cell
        // changes, with cregN at 1 and cgregN at 2, +CGREG is reported and +CREG is not.
        if ((settings[i] == 1 && statChanged) || (settings[i] == 2 && (statChanged || cellChanged)))
            reports.append(registrationReport(domain, settings[i]));
    }
    return reports;
}

QByteArray ModemCommandInterpreter::registration(const Command& c, ModemRegDomain domain, int& n,
                                                 ModemOutcome& out) {
    using F = Command::Form;
    // n is a reference to the reporting mode of this domain in the modem state, so the assignment
    // at the end is what switches the reports. A command without a value sets 0, which turns them
    // off.
    if (c.form == F::Read) {
        out.lines.append(registrationLine(domain, n));
        return kOk;
    }
    if (c.form == F::Test) {
        out.lines.append(QByteArray(registrationPrefix(domain)) + ": (0-2)");
        return kOk;
    }
    bool ok = true;
    const int v = c.form == F::Exec ? 0 : c.intParam(0, &ok);
    if (!ok || v > 2) return cmeError(50);
    n = v;
    return kOk;
}

// Only a 5G modem knows "AT+C5GREG".
QByteArray ModemCommandInterpreter::fiveGRegistration(const Command& c, ModemOutcome& out) {
    if (!m_s->c5greg) return kError;
    return registration(c, ModemRegDomain::FiveGS, m_s->c5gregN, out);
}

QByteArray ModemCommandInterpreter::cops(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    // Falls back to the numeric code when the operator has no name in the wanted format.
    auto nameOf = [&](const ModemOperator& op, int format) -> QString {
        if (format == 1 && !op.shortName.isEmpty()) return op.shortName;
        if (format == 0 && !op.longName.isEmpty()) return op.longName;
        return op.numeric;
    };
    if (c.form == F::Read) {
        const ModemOperator* op = m_s->servingOperator();
        QByteArray line = "+COPS: " + num(m_s->copsMode);
        // Without a serving operator the answer is the mode alone.
        if (op) {
            line += ',' + num(m_s->copsFormat) + ',' + quote(nameOf(*op, m_s->copsFormat));
            if (m_s->act >= 0) line += ',' + num(m_s->act);
        }
        out.lines.append(line);
        return kOk;
    }
    if (c.form == F::Test) {
        if (!m_s->radioOn()) return cmeError(30);
        if (int e = m_s->simCmeError()) return cmeError(e);
        QByteArray line = "+COPS: ";
        for (const ModemOperator& op : std::as_const(m_s->operators)) {
            // Status 2 marks the operator in use. It is taken away from every entry first and
            // given to the one the modem is registered with, so an old mark in the scenario's list
            // cannot show two operators as current.
            int status = op.status == 2 ? 1 : op.status;
            if (m_s->isRegistered() && op.numeric == m_s->currentOperator) status = 2;
            line += '(' + num(status) + ',' + quote(op.longName) + ',' + quote(op.shortName) + ',' +
                    quote(op.numeric);
            if (op.act >= 0) line += ',' + num(op.act);
            line += "),";
        }
        // Each operator ends with a comma, so a second one here makes the empty field that
        // separates the operators from the lists of modes and formats.
        line += ",(0,1,2,3,4),(0,1,2)";
        out.lines.append(line);
        return kOk;
    }
    bool ok = true;
    const int mode = c.form == F::Exec ? 0 : c.intParam(0, &ok);
    if (!ok || mode > 4) return cmeError(50);
    int format = m_s->copsFormat;
    if (c.has(1)) {
        format = c.intParam(1, &ok);
        if (!ok || format > 2) return cmeError(50);
    }
    // Mode 3 changes just the format for later reads. It needs neither SIM nor radio, so it is
    // handled before those checks.
    if (mode == 3) {
        if (!c.has(1)) return cmeError(50);
        m_s->copsFormat = format;
        return kOk;
    }
    if (mode == 2) {
        m_s->copsMode = 2;
        m_s->copsFormat = format;
        return kOk;
    }
    if (int e = m_s->simCmeError()) return cmeError(e);
    if (!m_s->radioOn()) return cmeError(30);
    // Goes back to the home operator; used for mode 0 and when mode 4 cannot have the operator it
    // asked for. Only roaming turns into home registration, and any other status stays as it is.
    auto automatic = [&] {
        m_s->copsMode = 0;
        m_s->copsFormat = format;
        m_s->currentOperator = m_s->homeOperator;
        if (m_s->regStat == 5) m_s->regStat = 1; // back on the home network
        if (const ModemOperator* home = m_s->findOperator(m_s->homeOperator))
            if (home->act >= 0) m_s->act = home->act;
        return kOk;
    };
    if (mode == 0) return automatic();
    // Manual (1) or manual with automatic fallback (4).
    if (!c.has(1) || !c.has(2)) return cmeError(50);
    const QString wanted = QString::fromUtf8(c.param(2));
    const ModemOperator* found = nullptr;
    for (const ModemOperator& op : std::as_const(m_s->operators)) {
        // The name is compared in the format the command gave: long, short or numeric. When
        // several entries bear the name, the last one is taken.
        const QString name = format == 0 ? op.longName : format == 1 ? op.shortName : op.numeric;
        if (name == wanted) found = &op;
    }
    int act = -1;
    if (c.has(3)) {
        act = c.intParam(3, &ok);
        if (!ok || act > 7) return cmeError(50);
    }
    // Status 3 marks a forbidden network. It is refused with 32 and an unknown one with 30, unless
    // mode 4 asks for the automatic choice instead.
    if (!found || found->status == 3) {
        if (mode == 4) return automatic();
        return cmeError(found ? 32 : 30);
    }
    // A successful mode 4 is stored as manual, since the fallback was not needed.
    m_s->copsMode = 1;
    m_s->copsFormat = format;
    m_s->currentOperator = found->numeric;
    m_s->regStat = found->numeric == m_s->homeOperator ? 1 : 5;
    // A technology given in the command wins over the operator's own and also narrows the
    // technology setting. When neither names one, the present technology stays.
    if (act >= 0) {
        m_s->act = act;
        narrowTechnologySetting(act);
    } else if (found->act >= 0) {
        m_s->act = found->act;
    }
    return kOk;
}

QByteArray ModemCommandInterpreter::cscs(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Read) {
        out.lines.append("+CSCS: " + quote(m_s->charset));
        return kOk;
    }
    if (c.form == F::Test) {
        QByteArrayList names;
        for (const QString& s : std::as_const(m_s->charsets))
            names.append(quote(s));
        out.lines.append("+CSCS: (" + names.join(',') + ')');
        return kOk;
    }
    if (c.form != F::Set || !c.has(0)) return cmeError(50);
    const QString wanted = QString::fromUtf8(c.param(0)).toUpper();
    // The case is ignored in the comparison, but the name is stored as the list spells it. The set
    // then applies to phonebook names, searches and service requests.
    for (const QString& s : std::as_const(m_s->charsets))
        if (s.toUpper() == wanted) {
            m_s->charset = s;
            return kOk;
        }
    return cmeError(4);
}

// --- SMS ---------------------------------------------------------------------------------------------

int ModemCommandInterpreter::checkStorageAccess(const QString& storage) const {
    // The answer is 0 for a storage that can be used now and the message error to send otherwise;
    // storages of the device do not depend on the SIM.
    if (onSim(storage)) return m_s->simCmsError();
    return 0;
}

QByteArray ModemCommandInterpreter::cmgf(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Read) {
        out.lines.append("+CMGF: " + num(m_s->cmgf));
        return kOk;
    }
    if (c.form == F::Test) {
        out.lines.append("+CMGF: (0)");
        return kOk;
    }
    bool ok = true;
    const int v = c.form == F::Exec ? 0 : c.intParam(0, &ok);
    if (!ok) return cmsError(304);
    if (v != 0) return cmsError(303); // text mode is not offered
    m_s->cmgf = 0;
    return kOk;
}

QByteArray ModemCommandInterpreter::csms(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Read) {
        out.lines.append("+CSMS: " + num(m_s->csms) + ",1,1,1");
        return kOk;
    }
    if (c.form == F::Test) {
        out.lines.append("+CSMS: (0,1)");
        return kOk;
    }
    bool ok = false;
    const int v = c.intParam(0, &ok);
    if (c.form != F::Set || !ok || v > 1) return cmsError(303);
    m_s->csms = v;
    out.lines.append("+CSMS: 1,1,1");
    return kOk;
}

QByteArray ModemCommandInterpreter::cnma(const Command& c) {
    // Only a message handed over in phase 2+ waits for its acknowledgement; otherwise 340, "no +CNMA
    // acknowledgement expected".
    if (c.form != Command::Form::Exec || m_s->unacknowledged <= 0) return cmsError(340);
    --m_s->unacknowledged;
    return kOk;
}

QByteArray ModemCommandInterpreter::cpms(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    // Used and total locations; an unknown storage counts as 0,0.
    auto counts = [&](const QString& name) -> QByteArray {
        const ModemSimulatorState::SmsStorage* s = m_s->smsStorage(name);
        return num(s ? s->used() : 0) + ',' + num(s ? s->total() : 0);
    };
    if (c.form == F::Test) {
        QByteArrayList names;
        for (const auto& s : std::as_const(m_s->smsStorages))
            names.append(quote(s.name));
        const QByteArray list = '(' + names.join(',') + ')';
        out.lines.append("+CPMS: " + list + ',' + list + ',' + list);
        return kOk;
    }
    if (c.form == F::Read) {
        // One storage that cannot be used refuses the whole answer.
        for (const QString* m : {&m_s->mem1, &m_s->mem2, &m_s->mem3})
            if (int e = checkStorageAccess(*m)) return cmsError(e);
        out.lines.append("+CPMS: " + quote(m_s->mem1) + ',' + counts(m_s->mem1) + ',' + quote(m_s->mem2) +
                         ',' + counts(m_s->mem2) + ',' + quote(m_s->mem3) + ',' + counts(m_s->mem3));
        return kOk;
    }
    if (c.form != F::Set || c.params.size() > 3) return cmsError(302);
    // The names are gathered in a copy and stored after each of them was accepted, so a bad third
    // name leaves the three storages as they were. "SM",,"ME" changes the first and the third. The
    // limit of three parameters above keeps the index inside the array.
    QString mems[3] = {m_s->mem1, m_s->mem2, m_s->mem3};
    for (int i = 0; i < c.params.size(); ++i) {
        if (c.params[i].isEmpty()) continue; // an empty name keeps that store
        const QString name = QString::fromUtf8(c.params[i]).toUpper();
        if (!m_s->smsStorage(name)) return cmsError(302);
        if (int e = checkStorageAccess(name)) return cmsError(e);
        mems[i] = name;
    }
    m_s->mem1 = mems[0];
    m_s->mem2 = mems[1];
    m_s->mem3 = mems[2];
    // The answer to a Set has the counts without the names, unlike the one to a Read.
    out.lines.append("+CPMS: " + counts(mems[0]) + ',' + counts(mems[1]) + ',' + counts(mems[2]));
    return kOk;
}

QByteArray ModemCommandInterpreter::cmgl(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) {
        out.lines.append("+CMGL: (0-4)");
        return kOk;
    }
    if (c.form == F::Read) return kError;
    // Without a parameter the unread messages, status 0, are listed; 4 stands for messages of any
    // status.
    int stat = 0;
    bool ok = true;
    if (c.form == F::Set) stat = c.intParam(0, &ok);
    if (!ok || stat > 4) return cmsError(304);
    if (int e = checkStorageAccess(m_s->mem1)) return cmsError(e);
    ModemSimulatorState::SmsStorage* storage = m_s->smsStorage(m_s->mem1);
    if (!storage) return cmsError(302);
    for (int i = 0; i < storage->total(); ++i) {
        ModemSimulatorState::SmsSlot& slot = storage->locations[i];
        if (!slot.used || (stat != 4 && slot.stat != stat)) continue;
        // The index shown is the storage's first index plus the position. A stored PDU that cannot
        // be measured gives the length 0 and not -1.
        out.lines.append("+CMGL: " + num(storage->firstIndex + i) + ',' + num(slot.stat) + ",," +
                         num(std::max(0, tpduLength(slot.pdu))));
        out.lines.append(slot.pdu);
        // Listing an unread message makes it read. This happens after its line was written, so the
        // line still shows 0 and the next listing of unread messages leaves it out.
        if (slot.stat == 0) slot.stat = 1;
    }
    return kOk;
}

QByteArray ModemCommandInterpreter::cmgr(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) return kOk;
    if (c.form != F::Set) return cmsError(304);
    if (int e = checkStorageAccess(m_s->mem1)) return cmsError(e);
    ModemSimulatorState::SmsStorage* storage = m_s->smsStorage(m_s->mem1);
    bool ok = false;
    const int index = c.intParam(0, &ok);
    // The index is checked before location() is called with it; a valid but empty location gives
    // the same error.
    if (!storage || !ok || !storage->isValidIndex(index)) return cmsError(321);
    ModemSimulatorState::SmsSlot& slot = storage->location(index);
    if (!slot.used) return cmsError(321);
    out.lines.append("+CMGR: " + num(slot.stat) + ",," + num(std::max(0, tpduLength(slot.pdu))));
    out.lines.append(slot.pdu);
    // Reading marks the message as read, as listing does.
    if (slot.stat == 0) slot.stat = 1;
    return kOk;
}

QByteArray ModemCommandInterpreter::cmgd(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    // The Test form lists the occupied locations, so it needs the storage as well and comes after
    // these checks.
    if (int e = checkStorageAccess(m_s->mem1)) return cmsError(e);
    ModemSimulatorState::SmsStorage* storage = m_s->smsStorage(m_s->mem1);
    if (!storage) return cmsError(302);
    if (c.form == F::Test) {
        QByteArrayList used;
        for (int i = 0; i < storage->total(); ++i)
            if (storage->locations[i].used) used.append(num(storage->firstIndex + i));
        out.lines.append("+CMGD: (" + used.join(',') + "),(0-4)");
        return kOk;
    }
    if (c.form != F::Set) return cmsError(304);
    bool ok = true;
    int flag = 0;
    if (c.has(1)) {
        flag = c.intParam(1, &ok);
        if (!ok || flag > 4) return cmsError(304);
    }
    // Without a flag, or with 0, the one location is emptied, and an already empty one is no
    // error. With another flag the index is not looked at.
    if (flag == 0) {
        const int index = c.intParam(0, &ok);
        if (!ok || !storage->isValidIndex(index)) return cmsError(321);
        storage->location(index) = ModemSimulatorState::SmsSlot();
        return kOk;
    }
    for (ModemSimulatorState::SmsSlot& slot : storage->locations) {
        // Each flag adds to the one before: 1 removes read messages, 2 also sent ones (status 3),
        // 3 also unsent ones (status 2), and 4 the unread ones too.
        const bool remove =
            flag == 4 || slot.stat == 1 || (flag >= 2 && slot.stat == 3) || (flag >= 3 && slot.stat == 2);
        if (slot.used && remove) slot = ModemSimulatorState::SmsSlot();
    }
    return kOk;
}

QByteArray ModemCommandInterpreter::cmgsOrCmgw(const Command& c, ModemPortContext& ctx, ModemOutcome& out,
                                               bool send) {
    using F = Command::Form;
    if (c.form == F::Test) return kOk;
    if (c.form != F::Set) return cmsError(304);
    // Sending needs the SIM in any case, while writing needs it only when the second storage lies
    // there.
    if (send) {
        if (int e = m_s->simCmsError()) return cmsError(e);
    } else if (int e = checkStorageAccess(m_s->mem2)) {
        return cmsError(e);
    }
    bool ok = false;
    const int length = c.intParam(0, &ok);
    // The length counts the octets without the service centre part, as tpduLength does, and its
    // upper limit is the one kMaxPduHexChars is built on.
    if (!ok || length < 1 || length > 176) return cmsError(304);
    // A message written without a status is stored as unsent.
    int stat = 2;
    if (!send && c.has(1)) {
        stat = c.intParam(1, &ok);
        if (!ok || stat > 3) return cmsError(304);
    }
    // The text comes in a later call, so what finishPrompt needs is kept in the port's context.
    // Nothing of the modem state has changed up to here, and a cancelled text has nothing to undo.
    ctx.prompt = send ? ModemPortContext::Prompt::SendMessage : ModemPortContext::Prompt::WriteMessage;
    ctx.promptLength = length;
    ctx.promptStat = stat;
    out.enterPrompt = true;
    return kOk;
}

QByteArray ModemCommandInterpreter::cnmi(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Read) {
        out.lines.append("+CNMI: " + num(m_s->cnmi[0]) + ',' + num(m_s->cnmi[1]) + ',' + num(m_s->cnmi[2]) +
                         ',' + num(m_s->cnmi[3]) + ',' + num(m_s->cnmi[4]));
        return kOk;
    }
    if (c.form == F::Test) {
        out.lines.append("+CNMI: (0-3),(0-3),(0-3),(0-2),(0,1)");
        return kOk;
    }
    if (c.form != F::Set || c.params.size() > 5) return cmsError(303);
    // The upper limits repeat the ranges the Test form shows, so the two have to be changed
    // together.
    static const int maxima[5] = {3, 3, 3, 2, 1};
    int values[5];
    // Starts from the present values and writes back only when the given ones are in range: "2,,0"
    // changes the first and the third and keeps the others, and one bad value changes nothing.
    std::copy(std::begin(m_s->cnmi), std::end(m_s->cnmi), values);
    for (int i = 0; i < c.params.size(); ++i) {
        if (c.params[i].isEmpty()) continue;
        bool ok = false;
        values[i] = c.intParam(i, &ok);
        if (!ok || values[i] > maxima[i]) return cmsError(303);
    }
    std::copy(std::begin(values), std::end(values), m_s->cnmi);
    return kOk;
}

QByteArray ModemCommandInterpreter::csca(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) return kOk;
    if (int e = m_s->simCmsError()) return cmsError(e);
    if (c.form == F::Read) {
        out.lines.append("+CSCA: " + quote(m_s->csca) + ',' + num(m_s->cscaType));
        return kOk;
    }
    if (c.form != F::Set || !c.has(0)) return cmsError(304);
    const QString number = QString::fromUtf8(c.param(0));
    // The type follows from the number, 145 with a leading '+' and 129 without, unless the command
    // gives one.
    int type = number.startsWith(QLatin1Char('+')) ? 145 : 129;
    if (c.has(1)) {
        bool ok = false;
        type = c.intParam(1, &ok);
        if (!ok || type > 255) return cmsError(304);
    }
    m_s->csca = number;
    m_s->cscaType = type;
    return kOk;
}

// --- Phonebook ---------------------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::phonebookLine(const char* prefix, const ModemPhonebookEntry& e) const {
    // A negative type means that the entry has none, so it is derived from the number. The name is
    // written in the character set chosen with +CSCS, and the number is not.
    const int type = e.type >= 0 ? e.type : (e.number.startsWith(QLatin1Char('+')) ? 145 : 129);
    return QByteArray(prefix) + ": " + num(e.index) + ',' + quote(e.number) + ',' + num(type) + ",\"" +
           ModemCharset::encode(e.name, m_s->charset) + '"';
}

// Both ends belong to the range. One unreadable location inside is enough to refuse the whole
// read, so a reader has to narrow the range to get the others.
bool ModemCommandInterpreter::phonebookRangeUnreadable(const ModemSimulatorState::Phonebook& book, int first,
                                                       int last) {
    for (const int index : book.unreadable)
        if (index >= first && index <= last) return true;
    return false;
}

// The selected phonebook when it can be used now; otherwise the error to answer in *refused.
ModemSimulatorState::Phonebook* ModemCommandInterpreter::selectedPhonebook(QByteArray* refused) const {
    // Either the book is returned and *refused is left alone, or nullptr is returned and *refused
    // holds the answer. A book of the device itself skips the SIM check.
    ModemSimulatorState::Phonebook* book = m_s->phonebookNamed(m_s->phonebook);
    int error = book ? 0 : 3;
    if (book && onSim(book->name)) error = m_s->simCmeError();
    if (error == 0) return book;
    *refused = cmeError(error);
    return nullptr;
}

QByteArray ModemCommandInterpreter::cpbs(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) {
        QByteArrayList names;
        for (const auto& b : std::as_const(m_s->phonebooks))
            names.append(quote(b.name));
        out.lines.append("+CPBS: (" + names.join(',') + ')');
        return kOk;
    }
    if (c.form == F::Read) {
        ModemSimulatorState::Phonebook* book = m_s->phonebookNamed(m_s->phonebook);
        if (!book) return cmeError(3);
        if (onSim(book->name))
            if (int e = m_s->simCmeError()) return cmeError(e);
        // Filled locations, then the size of the book.
        out.lines.append("+CPBS: " + quote(book->name) + ',' + num(int(book->entries.size())) + ',' +
                         num(book->size));
        return kOk;
    }
    if (c.form != F::Set || !c.has(0)) return cmeError(50);
    const QString name = QString::fromUtf8(c.param(0)).toUpper();
    if (!m_s->phonebookNamed(name)) return cmeError(3);
    if (onSim(name))
        if (int e = m_s->simCmeError()) return cmeError(e);
    // The choice changes only after the checks, so a refused name keeps the former book.
    m_s->phonebook = name;
    return kOk;
}

QByteArray ModemCommandInterpreter::cpbr(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    QByteArray refused;
    ModemSimulatorState::Phonebook* book = selectedPhonebook(&refused);
    if (!book) return refused;
    if (c.form == F::Test) {
        // The last index is first plus size minus one: a book of 250 that begins at 1 shows 1-250.
        out.lines.append("+CPBR: (" + num(book->firstIndex) + '-' + num(book->firstIndex + book->size - 1) +
                         ")," + num(book->numberLength) + ',' + num(book->textLength));
        return kOk;
    }
    if (c.form != F::Set) return cmeError(50);
    bool ok = false;
    const int first = c.intParam(0, &ok);
    if (!ok) return cmeError(50);
    int last = first;
    if (c.has(1)) {
        last = c.intParam(1, &ok);
        if (!ok) return cmeError(50);
    }
    if (!book->isValidIndex(first) || !book->isValidIndex(last) || last < first) return cmeError(21);
    // This is checked before any line is written, so a refused range does not give half a list.
    if (phonebookRangeUnreadable(*book, first, last)) return cmeError(25);
    int found = 0;
    // The map is sorted by index, so this starts at the first filled location of the range and
    // passes over the gaps.
    for (auto it = book->entries.lowerBound(first); it != book->entries.end() && it.key() <= last; ++it) {
        out.lines.append(phonebookLine("+CPBR", it.value()));
        ++found;
    }
    // An empty single location is "not found", while a range without entries is answered with OK
    // and no lines.
    if (found == 0 && first == last) return cmeError(22);
    return kOk;
}

QByteArray ModemCommandInterpreter::cpbw(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    QByteArray refused;
    ModemSimulatorState::Phonebook* book = selectedPhonebook(&refused);
    if (!book) return refused;
    if (c.form == F::Test) {
        out.lines.append("+CPBW: (" + num(book->firstIndex) + '-' + num(book->firstIndex + book->size - 1) +
                         ")," + num(book->numberLength) + ",(129,145,161)," + num(book->textLength));
        return kOk;
    }
    if (c.form != F::Set) return cmeError(50);
    if (book->readOnly) return cmeError(3);
    bool ok = true;
    // -1 means that no location was given, which is allowed for writing and not for deleting.
    int index = -1;
    if (c.has(0)) {
        index = c.intParam(0, &ok);
        if (!ok) return cmeError(50);
        if (!book->isValidIndex(index)) return cmeError(21);
    }
    // Without a number the command deletes the location; deleting an empty one succeeds.
    if (!c.has(1)) { // delete
        if (index < 0) return cmeError(50);
        book->entries.remove(index);
        return kOk;
    }
    ModemPhonebookEntry entry;
    entry.number = QString::fromUtf8(c.param(1));
    if (entry.number.size() > book->numberLength) return cmeError(26);
    // Digits, '+', '*', '#' and the pause and wait letters are accepted.
    for (QChar ch : std::as_const(entry.number))
        if (!ch.isDigit() && !QStringLiteral("+*#pPwW").contains(ch)) return cmeError(27);
    if (c.has(2)) {
        entry.type = c.intParam(2, &ok);
        if (!ok || entry.type > 255) return cmeError(50);
    }
    bool decoded = true;
    // The name is decoded before it is measured, so the limit counts characters and not coded
    // digits: in UCS2 "00410042" has length 2.
    entry.name = ModemCharset::decode(c.param(3), m_s->charset, &decoded);
    if (!decoded) return cmeError(25);
    if (entry.name.size() > book->textLength) return cmeError(24);
    // A free location is looked for after the entry has passed its checks. If there is none the
    // index is still negative and the phonebook is full.
    if (index < 0) index = book->firstFreeIndex();
    if (index < 0) return cmeError(20);
    entry.index = index;
    // An entry already at that location is replaced.
    book->entries.insert(index, entry);
    return kOk;
}

QByteArray ModemCommandInterpreter::cpbf(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    QByteArray refused;
    ModemSimulatorState::Phonebook* book = selectedPhonebook(&refused);
    if (!book) return refused;
    if (c.form == F::Test) {
        out.lines.append("+CPBF: " + num(book->numberLength) + ',' + num(book->textLength));
        return kOk;
    }
    if (c.form != F::Set) return cmeError(50);
    bool decoded = true;
    const QString wanted = ModemCharset::decode(c.param(0), m_s->charset, &decoded);
    if (!decoded) return cmeError(25);
    int found = 0;
    // Finds names that begin with the text, in either case; an empty text fits every entry.
    for (const ModemPhonebookEntry& e : std::as_const(book->entries))
        if (e.name.startsWith(wanted, Qt::CaseInsensitive)) {
            out.lines.append(phonebookLine("+CPBF", e));
            ++found;
        }
    return found ? kOk : cmeError(22);
}

// --- Packet data -------------------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::cgdcont(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    // Used for both the Test answer and the check of a Set, so the types offered and accepted are
    // the same.
    static const char* const types[] = {"IP", "IPV6", "IPV4V6", "PPP"};
    if (c.form == F::Test) {
        const QByteArray range = '(' + num(m_s->cidMin) + '-' + num(m_s->cidMax) + ')';
        for (const char* t : types)
            out.lines.append("+CGDCONT: " + range + ",\"" + t + "\",,,(0-2),(0-4)");
        return kOk;
    }
    if (c.form == F::Read) {
        for (const ModemPdpContext& ctx : std::as_const(m_s->contexts))
            out.lines.append("+CGDCONT: " + num(ctx.cid) + ',' + quote(ctx.type) + ',' + quote(ctx.apn) +
                             ",\"0.0.0.0\",0,0");
        return kOk;
    }
    if (c.form != F::Set) return kError;
    bool ok = false;
    const int cid = c.intParam(0, &ok);
    if (!ok || cid < m_s->cidMin || cid > m_s->cidMax) return cmeError(50);
    // A context number alone removes the definition, and removing one that does not exist is no
    // error.
    if (!c.has(1)) {
        m_s->contexts.remove(cid);
        return kOk;
    }
    const QString type = QString::fromUtf8(c.param(1)).toUpper();
    bool known = false;
    for (const char* t : types)
        known = known || type == QLatin1String(t);
    if (!known) return cmeError(50);
    const QString apn = QString::fromUtf8(c.param(2));
    if (apn.size() > 100) return cmeError(50);
    // Defining a context again replaces its type and access point.
    m_s->contexts.insert(cid, ModemPdpContext{cid, type, apn});
    return kOk;
}

QByteArray ModemCommandInterpreter::cgatt(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Read) {
        out.lines.append("+CGATT: " + num(m_s->attached ? 1 : 0));
        return kOk;
    }
    if (c.form == F::Test) {
        out.lines.append("+CGATT: (0,1)");
        return kOk;
    }
    bool ok = false;
    const int v = c.intParam(0, &ok);
    if (c.form != F::Set || !ok || v > 1) return cmeError(50);
    // Attaching needs a registered modem; detaching is possible at any time.
    if (v == 1 && !m_s->isRegistered()) return cmeError(30);
    m_s->attached = v == 1;
    return kOk;
}

// Contexts are activated by dialling only; setting the state with AT+CGACT is not simulated.
QByteArray ModemCommandInterpreter::cgact(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) {
        out.lines.append("+CGACT: (0,1)");
        return kOk;
    }
    if (c.form != F::Read) return kError;
    for (const ModemPdpContext& ctx : std::as_const(m_s->contexts))
        out.lines.append("+CGACT: " + num(ctx.cid) + ',' +
                         num(m_s->activeContexts.contains(ctx.cid) ? 1 : 0));
    return kOk;
}

QByteArray ModemCommandInterpreter::cgpaddr(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Test) {
        QByteArrayList cids;
        for (int cid : m_s->contexts.keys())
            cids.append(num(cid));
        out.lines.append("+CGPADDR: (" + cids.join(',') + ')');
        return kOk;
    }
    QList<int> cids;
    if (c.form == F::Exec) {
        cids = m_s->contexts.keys();
    } else if (c.form == F::Set) {
        // The numbers are checked before any line is written, so one undefined context refuses the
        // command without a partial answer.
        for (int i = 0; i < c.params.size(); ++i) {
            bool ok = false;
            const int cid = c.intParam(i, &ok);
            if (!ok || !m_s->contexts.contains(cid)) return cmeError(50);
            cids.append(cid);
        }
    } else {
        return kError;
    }
    // A context without an address (not active) is listed without one.
    for (int cid : std::as_const(cids))
        out.lines.append("+CGPADDR: " + num(cid) +
                         (m_s->activeContexts.contains(cid) ? ',' + quote(m_s->pdpAddress) : QByteArray()));
    return kOk;
}

// --- Supplementary services --------------------------------------------------------------------------

QByteArray ModemCommandInterpreter::cusd(const Command& c, ModemOutcome& out) {
    using F = Command::Form;
    if (c.form == F::Read) {
        out.lines.append("+CUSD: " + num(m_s->cusdN));
        return kOk;
    }
    if (c.form == F::Test) {
        out.lines.append("+CUSD: (0-2)");
        return kOk;
    }
    if (c.form == F::Exec) {
        m_s->cusdN = 0;
        return kOk;
    }
    if (c.form != F::Set) return kError;
    bool ok = true;
    const int n = c.has(0) ? c.intParam(0, &ok) : 0;
    if (!ok || n > 2) return cmeError(50);
    if (n == 2) return kOk; // cancels the session; none is kept open here
    if (c.has(2)) {
        // The coding scheme only has to be a number; its value is not used.
        c.intParam(2, &ok);
        if (!ok) return cmeError(50);
    }
    // The presentation mode is stored before the request is looked at, so it stays changed when
    // the request is refused below.
    m_s->cusdN = n;
    if (!c.has(1)) return kOk;
    if (int e = m_s->simCmeError()) return cmeError(e);
    if (!m_s->isRegistered()) return cmeError(30);
    bool decoded = true;
    const QString request = ModemCharset::decode(c.param(1), m_s->charset, &decoded);
    if (!decoded) return cmeError(25);
    // The network answers after OK; with presentation off the answer is not shown.
    if (m_s->cusdN == 1) {
        // A request without a prepared answer gets status 4; the others get 0 and their text in
        // the current character set. Both go to the unsolicited list and not to the information
        // lines.
        const auto answer = m_s->ussdAnswers.constFind(request);
        out.unsolicited.append(answer == m_s->ussdAnswers.constEnd()
                                   ? QByteArray("+CUSD: 4")
                                   : "+CUSD: 0,\"" + ModemCharset::encode(*answer, m_s->charset) + "\",15");
    }
    return kOk;
}
