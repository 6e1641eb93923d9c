// The resumable background download: an HTTP(S) GET on the calling thread's event loop with progress
// and completion calls, continuing an interrupted download with "Range" when bytes are already there.
// Downloads (update archives, advertisements) need the resource itself, so an answer that is not the
// resource (an error status, a partial answer that does not continue the bytes held) completes with an
// error and no data instead of handing on an error page.
#pragma once

#include "Core/QRV_Framework_Error.h"
#include "Platform/Foundation/QRV_Value.h"

#include <QtCore/QByteArray>
#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QVariant>

#include <memory>
#include <optional>
#include <vector>

class QObject;
class QRV_Framework_LoadURL;
class QRV_HTTPTransfer;
struct QRV_HTTPResponse;

// The most a download may hold: an answer announced or grown past it completes with an error, and is not
// read past it.
constexpr qsizetype QRV_Framework_LoadURL_DefaultLargestSize = qsizetype(256) << 20;

// The expected size while it is not known.
constexpr quint32 QRV_Framework_LoadURL_UnknownSize = 0xFFFFFFFFu;

// The owner's side. Both calls come on the thread that started the load; an owner that does not care
// for one keeps the default, which does nothing.
class QRV_Framework_LoadURL_Protocol {
public:
    virtual ~QRV_Framework_LoadURL_Protocol();
    // Progress: the bytes so far and the expected total (QRV_Framework_LoadURL_UnknownSize when unknown).
    virtual void QRV_Framework_LoadURL_ReceivedData_Max(const std::shared_ptr<QRV_Framework_LoadURL>& loader,
                                                        const QByteArray& data, quint32 max);
    // The end: all bytes so far and no error, or an error with the bytes so far (partial, for a later
    // resume, after a transport failure or a cancel; none for an answer that was not the resource).
    // The owner may release or reuse the loader here.
    virtual void QRV_Framework_LoadURL_Data_Error(const std::shared_ptr<QRV_Framework_LoadURL>& loader,
                                                  const QByteArray& data,
                                                  const std::optional<QRV_Framework_Error>& error);
};

class QRV_Framework_LoadURL : public QRV_Object {
    struct Private {};

public:
    // A loader in the reset state; the delegate is not owned and must outlive the loader's transfers.
    static std::shared_ptr<QRV_Framework_LoadURL> initWithDelegate(QRV_Framework_LoadURL_Protocol* delegate);
    QRV_Framework_LoadURL(Private, QRV_Framework_LoadURL_Protocol* delegate);
    ~QRV_Framework_LoadURL() override;

    // Starts (after a reset) a GET of the URL text, asking only for the missing tail ("Range:
    // bytes=<n>-") when existing holds bytes. NO for a text that is not an http or https URL. Every
    // event arrives on the calling thread's event loop.
    bool LoadURL(const QString& url, const QByteArray& existing, bool background);
    // Ends a running transfer and completes it with "QRV Framework" code 1 and the bytes so far.
    // Nothing happens when no transfer is running (a transfer completes once).
    void Cancel();
    // Drops the transfer (without a completion call) and everything it held.
    void Reset();
    // The most bytes a download (the bytes held included) may have; for the next LoadURL.
    void SetLargestSize(qsizetype bytes) { LargestSize = bytes; }

    double GetDuration() const { return LoadDuration; }
    void SetUserData(const QVariant& object) { UserData = object; }
    QVariant GetUserData() const { return UserData; }
    // The HTTP status of the answer (0 before one arrived).
    int GetHTTPStatus() const { return HTTPStatus; }
    quint32 GetExpectedSize() const { return ExpectedSize; }

    QString description() const override;

private:
    struct Pending;
    void handleResponse(const QRV_HTTPResponse& head);
    void handleData(const QByteArray& bytes);
    void drainData();
    void handleFinished(const QRV_HTTPResponse& response);
    void reject(const QRV_Framework_Error& error);
    void reportProgress(quint32 max);
    void reportCompletion(const std::optional<QRV_Framework_Error>& error);
    void touch();
    void dropConnection();
    bool stillRunning() const { return Connection && !Completed; }

    QRV_Framework_LoadURL_Protocol* Delegate;
    QByteArray Existing;
    QByteArray Result; // null until the answer arrived
    // The exchange runs on a thread of its own; its head, bytes and end come to this thread through the
    // context object, tagged with the pending record of their transfer.
    std::unique_ptr<QRV_HTTPTransfer> Connection;
    std::shared_ptr<Pending> Incoming;
    QObject* Context = nullptr;
    quint32 ExpectedSize = QRV_Framework_LoadURL_UnknownSize;
    QVariant UserData;
    QDateTime StartTime;
    double LoadDuration = 0;
    qsizetype LargestSize = QRV_Framework_LoadURL_DefaultLargestSize;

    QString URLText;
    int HTTPStatus = 0;
    bool ResponseHandled = false;
    bool Completed = false;
};

// Reads a Content-Range value "bytes S-E/T" (case-insensitive); false when it is anything else.
bool _QRV_Framework_ParseContentRange(const QByteArray& value, quint64* first, quint64* last, quint64* total);
