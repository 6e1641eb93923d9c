// A simulated modem with a built-in web interface: real HTTP on 127.0.0.1 (TestHttpServer) speaking the
// XML resources the web-interface modules read and write. Its state is a list of elements per readable
// resource (in answer order), plus the PIN and PUK, the stored profiles and the default profile; tests
// and scenarios change any element, and the writes (PIN, PUK, profiles, dialling) change the state the way
// the device does. Errors: an "error" document with a code for a resource, any raw body, a connection
// dropped without answer (an unplugged modem), or no answer at all.
//
// The router address the application must use is router() ("127.0.0.1:<port>").
//
// Thread-safe: the server answers on threads of its own.
#pragma once

#include "support/TestHttpServer.h"

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QPair>
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <condition_variable>
#include <mutex>

class WebModemSimulator {
public:
    using Elements = QList<QPair<QString, QString>>;
    // One stored profile: its elements ("Index", "IsValid", "Name", "ApnName", "ReadOnly", ...).
    using Profile = Elements;

    // "error" codes the device answers with.
    static constexpr int kErrorUnknown = 100002;
    static constexpr int kErrorWrongPIN = 103002;
    static constexpr int kErrorProfilesFull = 112001;

    WebModemSimulator();
    ~WebModemSimulator();

    // Binds 127.0.0.1 on a free port and serves.
    bool start(QString* error = nullptr);
    void stop();
    QString router() const;

    // --- State ---
    // The elements of a readable resource ("api/pin/status"), in answer order.
    Elements elements(const QString& resource) const;
    QString value(const QString& resource, const QString& element) const;
    // Sets an element (appended when new); a null text removes it, an empty one answers it empty.
    void set(const QString& resource, const QString& element, const QString& text);
    void setPIN(const QString& pin, const QString& puk);

    QList<Profile> profiles() const;
    void setProfiles(const QList<Profile>& profiles, int currentProfile, int maxProfiles = 8);
    int currentProfile() const;
    // A profile of the usual elements.
    static Profile makeProfile(int index, const QString& name, const QString& apn, bool readOnly = false,
                               const QString& user = QString(), const QString& password = QString(),
                               bool valid = true);

    // The "ConnectionStatus" a dial with "Action" 1 leaves (901, connected, unless set): "900" for a modem
    // that is still connecting and reports the outcome later (set() the status then).
    void setDialStatus(const QString& status);

    // --- Errors ---
    // The resource answers an "error" document with the code (0: its own answer again).
    void answerError(const QString& resource, int code);
    // The resource answers these bytes as they are (an empty array: its own answer again).
    void answerRaw(const QString& resource, const QByteArray& body);
    // Every connection is closed without an answer, as an unplugged device's would be.
    void setUnplugged(bool unplugged);
    // The resource's answers wait until it is released (setHanging NO) or the simulator stops.
    void setHanging(const QString& resource, bool hanging);

    // --- What arrived ---
    // The requests of the resource ("api/pin/operate"), oldest first; all requests for an empty resource.
    QList<TestHttpServer::Request> requests(const QString& resource = QString()) const;
    bool waitForRequests(const QString& resource, int count, int timeoutMs = 10000) const;
    // What the device did, in order: "request <resource>" when a request arrived, "answer <resource>"
    // when its answer left.
    QStringList events() const;
    TestHttpServer& server() { return m_server; }

private:
    TestHttpServer::Response serve(const TestHttpServer::Request& request);
    QByteArray answerFor(const QString& resource, const QByteArray& method, const QByteArray& body);
    QByteArray pinOperate(const QByteArray& body);
    QByteArray profilesWrite(const QByteArray& body);
    QByteArray dial(const QByteArray& body);
    QByteArray profilesAnswer() const;
    void setLocked(const QString& resource, const QString& element, const QString& text);

    TestHttpServer m_server;
    mutable std::mutex m_mutex;
    QMap<QString, Elements> m_resources;
    QString m_pin = QStringLiteral("1234");
    QString m_puk = QStringLiteral("12345678");
    QList<Profile> m_profiles;
    int m_currentProfile = 0;
    QString m_dialStatus = QStringLiteral("901");
    int m_maxProfiles = 8;
    QMap<QString, int> m_errors;
    QMap<QString, QByteArray> m_raw;
    QStringList m_hanging;
    std::condition_variable m_released;
    bool m_stopping = false;
    bool m_unplugged = false;
    QStringList m_events;
};
