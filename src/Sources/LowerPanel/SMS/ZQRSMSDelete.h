// The SMS delete box and the deletion of one stored message.
//
// The delete box ("SMS Delete Confirm Box" of the main window set) opens below the control that asked
// for a deletion, moved inside the window's content so that it is never cut off, and holds one pending
// request: OK hands it to the object that asked, Cancel (or any ZQRSMS_ClearDelete) drops it. A new
// request replaces a pending one.
//
// Main thread only; the pending request is process-wide.
#pragma once

#include "Widgets/QRV_Framework_GUIHelpers.h"

#include <QtCore/QString>
#include <QtCore/QVariantMap>

class QWidget;

// What performs a confirmed deletion (the conversation list, the message bubbles).
class ZQRSMS_DeleteProtocol {
public:
    virtual ~ZQRSMS_DeleteProtocol();
    virtual void ZQRSMS_Delete_Perform(const QVariantMap& request) = 0;
};

// Shows the box with the text below the anchor control, with the request pending for the target (which
// must outlive the request or clear it). Without the box in the window set nothing is pending.
void ZQRSMS_OpenDelete(ZQRSMS_DeleteProtocol* target, const QVariantMap& request, const QString& text,
                       QWidget* anchor);
// Hides the box and drops the pending request.
void ZQRSMS_ClearDelete();
// The pending request; empty when none is pending.
QVariantMap ZQRSMS_GetDeleteData();
// YES while a request is pending.
bool ZQRSMS_HasPendingDelete();

// The target of the box's OK and Cancel buttons.
class ZQRSMS_Delete_GUI : public QRV_Framework_GUIOwner {
    Q_OBJECT
public:
    static ZQRSMS_Delete_GUI* Instance();
    void GUIAction(QObject* sender) override;
};

// Moves the view (never resizing it) so that it lies inside its parent: first vertically, then
// horizontally; a view larger than its parent keeps its bottom (left) edge inside.
void AdjustView(QWidget* view);

// Takes the message out of the standard folders ("Inbox", "Outbox", "Trash", "Draft", "Sent"); the SMS
// store deletes it once no folder holds it any longer, so a message a user folder holds stays stored.
// The PDUs of a deleted message are then deleted from the modem; answers YES when there were such PDUs.
bool ZQRSMS_DeleteMessage(const QString& messageID);
