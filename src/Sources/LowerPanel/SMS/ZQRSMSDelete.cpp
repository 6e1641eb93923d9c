/*
 * Runs the delete confirmation as one shared request that passes from opening to button press.
 * Opening drops the old request, stores the new one with its target, then places and shows the
 * box. OK calls the target back with the stored data, while Cancel just clears it. Deleting a
 * stored message is a separate function that does not touch the box or the request.
 */
#include "Sources/LowerPanel/SMS/ZQRSMSDelete.h"

#include "GUI_Old/Builder/QRV_Geometry.h"
#include "GUI_Old/Toolkit/QRV_Window.h"
#include "GUI_Old/Views/QRV_Framework_GUI_TextView.h"
#include "Modules/SMS/QRV_Framework_SMS_Delete.h"
#include "Modules/SMS/QRV_Framework_SMS_Keys.h"
#include "Sources/ZQRGUIFunctions.h"
#include "Sources/ZQRGlobals.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

namespace {

const QString kBox = QStringLiteral("SMS Delete Confirm Box");
const QString kMessage = QStringLiteral("SMS Delete Confirm Message");
const QString kOK = QStringLiteral("SMS: Delete Confirm Ok Button");
const QString kCancel = QStringLiteral("SMS: Delete Confirm Cancel Button");

// The target is not owned. A null target means that nothing is pending, even if the request data
// would be empty as well.
struct PendingDelete {
    QVariantMap data;
    ZQRSMS_DeleteProtocol* target = nullptr;
};

PendingDelete& pending() {
    static PendingDelete state;
    return state;
}

// The content view of the anchor's window: where the box can lie over everything else.
QWidget* contentViewOf(QWidget* anchor) {
    QWidget* window = anchor->window();
    if (auto* skinned = qobject_cast<QRV_Window*>(window); skinned && skinned->contentView())
        return skinned->contentView();
    return window;
}

} // namespace

ZQRSMS_DeleteProtocol::~ZQRSMS_DeleteProtocol() {
    // A target that goes away takes its pending request with it.
    if (pending().target == this) ZQRSMS_ClearDelete();
}

// Can be called at any time, even with nothing pending or no box in the window set; the target is
// not told.
void ZQRSMS_ClearDelete() {
    if (auto* box = ZQR_GUIObject<QWidget>(kBox)) box->hide();
    pending() = PendingDelete{};
}

QVariantMap ZQRSMS_GetDeleteData() {
    return pending().data;
}

bool ZQRSMS_HasPendingDelete() {
    return pending().target != nullptr;
}

void ZQRSMS_OpenDelete(ZQRSMS_DeleteProtocol* target, const QVariantMap& request, const QString& text,
                       QWidget* anchor) {
    // Runs before the checks below, so a call that fails them still drops the earlier request.
    ZQRSMS_ClearDelete();
    auto* box = ZQR_GUIObject<QWidget>(kBox);
    if (!box || !anchor || !target) return;
    GrabGUIObjects({kOK, kCancel}, ZQRSMS_Delete_GUI::Instance());
    pending() = PendingDelete{request, target};
    if (auto* message = ZQR_GUIObject<QRV_Framework_GUI_TextView>(kMessage)) message->setString(text);

    QWidget* content = contentViewOf(anchor);
    // The box is shared by all callers and moves to whichever window holds the anchor. Changing
    // the parent hides a Qt widget, one reason for the show() below.
    if (box->parentWidget() != content) {
        box->setParent(nullptr);
        QRV_Geometry::addSubview(content, box);
    }
    // The anchor's lower left corner, where the box's upper left corner goes.
    const QPoint corner = anchor->mapTo(content, QPoint(0, anchor->height()));
    const QRect placed(corner, box->size());
    // Qt counts y downwards from the top, so the content's height is needed to convert the
    // rectangle into the frame coordinates that AdjustView works in.
    QRV_Geometry::setFrame(box, QRV_Geometry::fromQt(placed, content->height()));
    AdjustView(box);
    box->show();
    box->raise();
}

ZQRSMS_Delete_GUI* ZQRSMS_Delete_GUI::Instance() {
    // QPointer turns null if the object is destroyed elsewhere, and the next call then makes a new
    // one.
    static QPointer<ZQRSMS_Delete_GUI> instance;
    if (!instance) instance = new ZQRSMS_Delete_GUI;
    return instance;
}

void ZQRSMS_Delete_GUI::GUIAction(QObject* sender) {
    if (!sender) return;
    if (sender == ZQR_GUIObject<QObject>(kOK)) {
        // Must be a copy, not a reference, because clearing resets the shared state before the
        // target is called.
        const PendingDelete request = pending();
        // Cleared first: the target may open another request while it performs this one.
        ZQRSMS_ClearDelete();
        if (request.target) request.target->ZQRSMS_Delete_Perform(request.data);
    } else if (sender == ZQR_GUIObject<QObject>(kCancel)) {
        ZQRSMS_ClearDelete();
    }
}

// In a parent 400 high, a box 120 high at y = -30 moves to 0, and one at y = 350 moves to 280
// because 350 + 120 exceeds 400. A view without a parent is left alone.
void AdjustView(QWidget* view) {
    if (!view || !view->parentWidget()) return;
    QRectF frame = QRV_Geometry::frame(view);
    const QRectF bounds = QRV_Geometry::bounds(view->parentWidget());
    if (bounds.top() > frame.y())
        frame.moveTop(bounds.top());
    else if (frame.y() + frame.height() > bounds.y() + bounds.height())
        frame.moveTop(bounds.y() + bounds.height() - frame.height());
    if (bounds.left() > frame.x())
        frame.moveLeft(bounds.left());
    else if (frame.x() + frame.width() > bounds.x() + bounds.width())
        frame.moveLeft(bounds.x() + bounds.width() - frame.width());
    QRV_Geometry::setFrameOrigin(view, frame.topLeft());
}

bool ZQRSMS_DeleteMessage(const QString& messageID) {
    bool marked = false;
    // The call stands left of || so that it runs for every folder; the other way round, the first
    // success would skip the remaining folders.
    for (const QString& folder : QRV_Framework_SMS_SpecialFolders)
        marked = QRV_Framework_SMS_DeleteMessage(messageID, folder) || marked;
    // The message's PDUs on the modem go too.
    if (marked) QRV_Framework_SMS_Delete_PerformDelete();
    return marked;
}
