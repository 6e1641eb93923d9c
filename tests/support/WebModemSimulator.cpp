/*
 * Plays the web interface of a modem over HTTP, from a state that tests can change while it
 * serves. Each request under /api/ enters serve(), which logs it, drops or holds it if told to,
 * and then lets answerFor() choose the body: a forced answer, the result of a write, the profile
 * list or the stored elements. One non-recursive mutex guards the state. The public methods take
 * it themselves, while the write handlers, profilesAnswer() and setLocked() expect it to be held
 * already.
 */
#include "support/WebModemSimulator.h"

#include "TinyXML/QRV_Framework_XML_Document.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QThread>

namespace {

// Resource names carry no leading slash here or in the maps; serve() strips it from the request
// path.
const QString kPINStatus = QStringLiteral("api/pin/status");
const QString kMonitoring = QStringLiteral("api/monitoring/status");

QByteArray document(const QByteArray& root) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n" + root + "\r\n";
}

// Keeps the list order. Text is escaped, so a name like "A&B" goes out as "A&amp;B" and the
// document stays well-formed; element names are written as they are.
QByteArray elementsXML(const WebModemSimulator::Elements& elements) {
    QByteArray out;
    for (const auto& [name, text] : elements) {
        const QByteArray tag = name.toUtf8();
        out += "<" + tag + ">" + text.toHtmlEscaped().toUtf8() + "</" + tag + ">";
    }
    return out;
}

QByteArray ok() {
    return document("<response>OK</response>");
}

QByteArray errorDocument(int code) {
    return document("<error><code>" + QByteArray::number(code) + "</code><message></message></error>");
}

QString text(const QRV_Framework_XML_ElementRef& element, const QString& name) {
    return element ? element->QRV_Framework_XML_Element_GetStringChild(name) : QString();
}

// A missing element, a null parent and text that is no number all give 0, so callers cannot tell
// them from a real 0. A PIN request without "OperateType" therefore counts as type 0.
int integer(const QRV_Framework_XML_ElementRef& element, const QString& name) {
    return text(element, name).trimmed().toInt();
}

// The first match wins. A null string means the element is absent, an empty one that it is there
// without text.
QString valueIn(const WebModemSimulator::Elements& elements, const QString& name) {
    for (const auto& [key, text] : elements)
        if (key == name) return text;
    return QString();
}

// An existing element is changed in place and so keeps its position in the answer; a new one goes
// to the end. Removing an absent element does nothing.
void setIn(WebModemSimulator::Elements& elements, const QString& name, const QString& text) {
    for (auto it = elements.begin(); it != elements.end(); ++it) {
        if (it->first != name) continue;
        if (text.isNull())
            elements.erase(it);
        else
            it->second = text;
        // Leaving right away also matters after erase(), which makes the iterator invalid.
        return;
    }
    if (!text.isNull()) elements.append({name, text});
}

} // namespace

WebModemSimulator::WebModemSimulator() {
    m_resources[QStringLiteral("api/device/information")] = {
        {"DeviceName", "E3131"},           {"SerialNumber", "G4PDW16A12345678"},
        {"Imei", "863781010123456"},       {"Imsi", "262011234567890"},
        {"HardwareVersion", "CH2E3131SM"}, {"SoftwareVersion", "21.158.13.00.609"}};
    // 257 is the state pinOperate() leaves after a correct PIN, so a fresh simulator wants none. A
    // test that needs a locked SIM sets "SimState" to 260 first.
    m_resources[kPINStatus] = {
        {"SimState", "257"}, {"PinOptState", "258"}, {"SimPinTimes", "3"}, {"SimPukTimes", "10"}};
    m_resources[QStringLiteral("api/net/csps_state")] = {{"csstate", "1"}, {"psstate", "1"}};
    m_resources[QStringLiteral("api/net/current-plmn")] = {{"State", "0"},
                                                           {"FullName", "Simulated Net"},
                                                           {"ShortName", "SimNet"},
                                                           {"Numeric", "26201"},
                                                           {"Rat", "2"}};
    m_resources[kMonitoring] = {
        {"ConnectionStatus", "902"}, {"SignalStrength", "80"}, {"CurrentNetworkType", "4"}};
    m_server.route("*", "/api/*", [this](const TestHttpServer::Request& request) { return serve(request); });
}

// m_server is the first member and so would be destroyed last, after the mutex and maps its
// handler uses. Stopping it here ends the serving while they still exist.
WebModemSimulator::~WebModemSimulator() {
    stop();
}

bool WebModemSimulator::start(QString* error) {
    return m_server.start(error);
}

void WebModemSimulator::stop() {
    {
        // The flag is set under the mutex so that a handler about to wait in serve() cannot miss
        // it. The lock is given up before the server stops, because a woken handler needs it to
        // finish.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    m_server.stop();
}

QString WebModemSimulator::router() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_server.port());
}

WebModemSimulator::Elements WebModemSimulator::elements(const QString& resource) const {
    std::lock_guard lock(m_mutex);
    return m_resources.value(resource);
}

// Takes no lock of its own: elements() does, and hands back a copy.
QString WebModemSimulator::value(const QString& resource, const QString& element) const {
    return valueIn(elements(resource), element);
}

void WebModemSimulator::set(const QString& resource, const QString& element, const QString& text) {
    std::lock_guard lock(m_mutex);
    setLocked(resource, element, text);
}

// The index operator creates a resource that is not there yet, so setting an element of a new name
// makes that resource readable.
void WebModemSimulator::setLocked(const QString& resource, const QString& element, const QString& text) {
    setIn(m_resources[resource], element, text);
}

// Takes effect at the next dial; the current "ConnectionStatus" stays as it is.
void WebModemSimulator::setDialStatus(const QString& status) {
    std::lock_guard lock(m_mutex);
    m_dialStatus = status;
}

// Changes only what pinOperate() compares with, not the SIM state or the counts of attempts left.
void WebModemSimulator::setPIN(const QString& pin, const QString& puk) {
    std::lock_guard lock(m_mutex);
    m_pin = pin;
    m_puk = puk;
}

QList<WebModemSimulator::Profile> WebModemSimulator::profiles() const {
    std::lock_guard lock(m_mutex);
    return m_profiles;
}

// currentProfile is the "Index" element of a profile, not its position in the list. Nothing is
// checked here, so the caller keeps the three values consistent.
void WebModemSimulator::setProfiles(const QList<Profile>& profiles, int currentProfile, int maxProfiles) {
    std::lock_guard lock(m_mutex);
    m_profiles = profiles;
    m_currentProfile = currentProfile;
    m_maxProfiles = maxProfiles;
}

int WebModemSimulator::currentProfile() const {
    std::lock_guard lock(m_mutex);
    return m_currentProfile;
}

// A null user or password is stored as empty text, so the element reads as present but blank
// rather than as absent.
WebModemSimulator::Profile WebModemSimulator::makeProfile(int index, const QString& name, const QString& apn,
                                                          bool readOnly, const QString& user,
                                                          const QString& password, bool valid) {
    return {{"Index", QString::number(index)},
            {"IsValid", valid ? "1" : "0"},
            {"Name", name},
            {"ApnIsStatic", "1"},
            {"ApnName", apn},
            {"DailupNum", "*99#"},
            {"Username", user.isNull() ? QStringLiteral("") : user},
            {"Password", password.isNull() ? QStringLiteral("") : password},
            {"AuthMode", "0"},
            {"IpIsStatic", "0"},
            {"DnsIsStatic", "0"},
            {"ReadOnly", readOnly ? "1" : "0"}};
}

void WebModemSimulator::answerError(const QString& resource, int code) {
    std::lock_guard lock(m_mutex);
    if (code)
        m_errors[resource] = code;
    else
        m_errors.remove(resource);
}

// A raw body wins over an error set for the same resource. As an empty array clears it, an empty
// body cannot be forced this way.
void WebModemSimulator::answerRaw(const QString& resource, const QByteArray& body) {
    std::lock_guard lock(m_mutex);
    if (body.isEmpty())
        m_raw.remove(resource);
    else
        m_raw[resource] = body;
}

// Looked at when a request arrives; one already held by setHanging() is not dropped by it.
void WebModemSimulator::setUnplugged(bool unplugged) {
    std::lock_guard lock(m_mutex);
    m_unplugged = unplugged;
}

void WebModemSimulator::setHanging(const QString& resource, bool hanging) {
    {
        std::lock_guard lock(m_mutex);
        // Removing first keeps at most one entry per resource, so a single release is enough even
        // after two calls with hanging true.
        m_hanging.removeAll(resource);
        if (hanging) m_hanging.append(resource);
    }
    m_released.notify_all();
}

QStringList WebModemSimulator::events() const {
    std::lock_guard lock(m_mutex);
    return m_events;
}

// The server keeps its own list of requests, so m_mutex is not needed. "api/pin/status" matches
// the path "/api/pin/status".
QList<TestHttpServer::Request> WebModemSimulator::requests(const QString& resource) const {
    QList<TestHttpServer::Request> found;
    for (const TestHttpServer::Request& request : m_server.requests())
        if (resource.isEmpty() || request.path == "/" + resource.toUtf8()) found.append(request);
    return found;
}

// Counts from the beginning, not from this call: if three requests came earlier, waiting for one
// more takes a count of 4.
bool WebModemSimulator::waitForRequests(const QString& resource, int count, int timeoutMs) const {
    const QDeadlineTimer deadline(timeoutMs);
    while (requests(resource).size() < count) {
        if (deadline.hasExpired()) return false;
        QThread::msleep(5);
    }
    return true;
}

TestHttpServer::Response WebModemSimulator::serve(const TestHttpServer::Request& request) {
    const QString resource = QString::fromUtf8(request.path.mid(1));
    TestHttpServer::Response response;
    {
        std::unique_lock lock(m_mutex);
        // Logged before anything can stop the request, so a dropped one shows up as a "request"
        // event without an "answer".
        m_events << QStringLiteral("request ") + resource;
        if (m_unplugged) {
            response.dropConnection = true;
            return response;
        }
        // Waiting gives up the mutex, so tests can change the state meanwhile. The answer is made
        // only after the release and shows the state of that moment.
        m_released.wait(lock, [&] { return m_stopping || !m_hanging.contains(resource); });
        if (m_stopping) {
            response.dropConnection = true;
            return response;
        }
    }
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("text/html")));
    // The lock above has ended by now, which is necessary because answerFor() takes the same
    // mutex.
    response.body = answerFor(resource, request.method, request.body);
    std::lock_guard lock(m_mutex);
    // Logged before the response is returned, so a client that has received the answer finds the
    // event in the list.
    m_events << QStringLiteral("answer ") + resource;
    return response;
}

QByteArray WebModemSimulator::answerFor(const QString& resource, const QByteArray& method,
                                        const QByteArray& body) {
    std::lock_guard lock(m_mutex);
    // Forced answers come before the write handlers: a POST to a resource with a raw body or an
    // error set changes nothing in the state.
    if (m_raw.contains(resource)) return m_raw.value(resource);
    if (m_errors.contains(resource)) return errorDocument(m_errors.value(resource));
    if (method == "POST") {
        if (resource == QLatin1String("api/pin/operate")) return pinOperate(body);
        if (resource == QLatin1String("api/dialup/profiles")) return profilesWrite(body);
        if (resource == QLatin1String("api/dialup/dial")) return dial(body);
        // Readable resources are not writable: a POST to "api/net/current-plmn" ends here although
        // a read of it succeeds.
        return errorDocument(kErrorUnknown);
    }
    // Profiles live outside m_resources, so they have to be caught before the lookup below, which
    // would not find them.
    if (resource == QLatin1String("api/dialup/profiles")) return profilesAnswer();
    if (!m_resources.contains(resource)) return errorDocument(kErrorUnknown);
    return document("<response>" + elementsXML(m_resources.value(resource)) + "</response>");
}

// Handles two operations, each tied to one SIM state: type 0 checks the PIN in state 260, type 4
// the PUK in state 261. Any other pairing, such as a PIN sent in state 257, gets the unknown error
// and uses up no attempt.
QByteArray WebModemSimulator::pinOperate(const QByteArray& body) {
    const QRV_Framework_XML_ElementRef request = QRV_Framework_XML_Document_LoadFromCString(body);
    if (!request || request->QRV_Framework_XML_Element_Name() != QLatin1String("request"))
        return errorDocument(kErrorUnknown);
    Elements& status = m_resources[kPINStatus];
    const int state = valueIn(status, "SimState").toInt();
    const int type = integer(request, "OperateType");
    if (type == 0 && state == 260) {
        if (text(request, "CurrentPin") == m_pin) {
            setIn(status, "SimState", "257");
            setIn(status, "SimPinTimes", "3");
            return ok();
        }
        // From 3 attempts, wrong PINs leave 2, 1 and 0, and the third also moves the SIM to 261,
        // where only the PUK branch applies. The lower bound matters when a test has set the count
        // to 0 or removed it.
        const int left = std::max(0, valueIn(status, "SimPinTimes").toInt() - 1);
        setIn(status, "SimPinTimes", QString::number(left));
        if (left == 0) setIn(status, "SimState", "261");
        return errorDocument(kErrorWrongPIN);
    }
    if (type == 4 && state == 261) {
        if (text(request, "PukCode") == m_puk) {
            // The new PIN is taken as sent, with no check of its form, and holds for the next PIN
            // check.
            m_pin = text(request, "NewPin");
            setIn(status, "SimState", "257");
            setIn(status, "SimPinTimes", "3");
            setIn(status, "SimPukTimes", "10");
            return ok();
        }
        const int left = std::max(0, valueIn(status, "SimPukTimes").toInt() - 1);
        setIn(status, "SimPukTimes", QString::number(left));
        // After the tenth wrong PUK in a row the state is 255, which no branch here leads out of;
        // only set() can change it.
        if (left == 0) setIn(status, "SimState", "255");
        return errorDocument(kErrorWrongPIN);
    }
    return errorDocument(kErrorUnknown);
}

QByteArray WebModemSimulator::profilesAnswer() const {
    QByteArray list;
    for (const Profile& profile : m_profiles)
        list += "<Profile>" + elementsXML(profile) + "</Profile>";
    return document("<response><CurrentProfile>" + QByteArray::number(m_currentProfile) +
                    "</CurrentProfile><Profiles>" + list + "</Profiles></response>");
}

// One request can delete, then add or change, then choose the default, in this order. Steps
// already done stay done when a later one fails: with "Delete" 2 and an unknown "SetDefault" 9,
// profile 2 is gone although an error is answered.
QByteArray WebModemSimulator::profilesWrite(const QByteArray& body) {
    const QRV_Framework_XML_ElementRef request = QRV_Framework_XML_Document_LoadFromCString(body);
    if (!request || request->QRV_Framework_XML_Element_Name() != QLatin1String("request"))
        return errorDocument(kErrorUnknown);
    // Turns an "Index" value into a list position, or -1. The two differ as soon as a profile has
    // been deleted from the middle.
    const auto indexOf = [this](int index) {
        for (qsizetype i = 0; i < m_profiles.size(); ++i)
            if (valueIn(m_profiles[i], "Index").toInt() == index) return i;
        return qsizetype(-1);
    };
    // 0 or a missing element means no deletion. Coming first, it makes room for a profile added by
    // the same request to a full list.
    if (const int doomed = integer(request, "Delete"); doomed > 0) {
        const qsizetype at = indexOf(doomed);
        if (at < 0) return errorDocument(kErrorUnknown);
        m_profiles.removeAt(at);
    }
    const int modify = integer(request, "Modify");
    if (modify == 1 || modify == 2) {
        const QRV_Framework_XML_ElementRef element = request->QRV_Framework_XML_Element_GetChild("Profile");
        if (!element) return errorDocument(kErrorUnknown);
        Profile profile;
        for (const QRV_Framework_XML_ElementRef& child : element->QRV_Framework_XML_Element_GetChildren()) {
            const QString name = child->QRV_Framework_XML_Element_Name();
            const QString value = text(element, name);
            // Blank elements are stored as empty text, not null, so they are sent back as present.
            profile.append({name, value.isNull() ? QStringLiteral("") : value});
        }
        int index = valueIn(profile, "Index").toInt();
        if (modify == 1) {
            if (m_profiles.size() >= m_maxProfiles) return errorDocument(kErrorProfilesFull);
            // Index 0 or none asks for the lowest free number: with 1, 2 and 4 taken, the new
            // profile gets 3. An explicit index that is already taken is refused instead.
            if (index == 0) {
                index = 1;
                while (indexOf(index) >= 0)
                    ++index;
            } else if (indexOf(index) >= 0) {
                return errorDocument(kErrorUnknown);
            }
            setIn(profile, "Index", QString::number(index));
            m_profiles.append(profile);
        } else {
            const qsizetype at = indexOf(index);
            // It is the stored profile's "ReadOnly" that counts, so a request cannot lift the
            // protection by sending "0".
            if (at < 0 || valueIn(m_profiles[at], "ReadOnly") == QLatin1String("1"))
                return errorDocument(kErrorUnknown);
            // Replaces the whole profile without merging: elements left out of the request are
            // lost.
            m_profiles[at] = profile;
        }
    }
    // Comes last, so it can name a profile added by the same request, provided the sender knows
    // which index that one gets.
    if (const int chosen = integer(request, "SetDefault"); chosen > 0) {
        if (indexOf(chosen) < 0) return errorDocument(kErrorUnknown);
        m_currentProfile = chosen;
    }
    return ok();
}

QByteArray WebModemSimulator::dial(const QByteArray& body) {
    const QRV_Framework_XML_ElementRef request = QRV_Framework_XML_Document_LoadFromCString(body);
    if (!request) return errorDocument(kErrorUnknown);
    const int action = integer(request, "Action");
    // Any action other than 1, a missing one included, puts back 902, the status the simulator
    // starts with. setLocked() is used because answerFor() already holds the mutex and set() would
    // block on it.
    setLocked(kMonitoring, "ConnectionStatus", action == 1 ? m_dialStatus : QStringLiteral("902"));
    return ok();
}
