/*
 * Finds or makes a place for a connection profile in the modem's own list, then makes that place
 * the default. Each step reads the list from the device or posts a change to the same resource,
 * and nothing is remembered between calls. Storing returns an index, with 0 for failure, and that
 * index is what the default-setting step needs, so storing has to come first. All requests go to
 * the modem current for the calling thread.
 */
#include "HuaweiHTTP/QRV_Framework_HuaweiHTTP_SetProfile.h"

#include "AT/QRV_Framework_Modem.h"
#include "Core/QRV_Framework_Assert.h"
#include "Core/QRV_Framework_Log.h"
#include "Devices/HuaweiHTTP/QRV_Framework_HuaweiHTTP.h"
#include "Modules/QRV_Framework_SIM_Keys.h"

namespace {

const QString kProfiles = QStringLiteral("api/dialup/profiles");

// "Delete" 0, "SetDefault", "Modify" and, for a write, the profile with its "Index" (taken off again
// afterwards, so the element can be compared with the device's list).
bool writeProfiles(int setDefault, int modify, const QRV_Framework_XML_ElementRef& profile, int index) {
    // "Modify" is 1 for a new profile, 2 for one written over an index and 0 when only the default
    // changes, so this one request form serves all three writes.
    const QRV_Framework_XML_ElementRef request = QRV_Framework_HuaweiHTTP_MakeRequest();
    QRV_Framework_HuaweiHTTP_AddChildInteger(request, QStringLiteral("Delete"), 0);
    QRV_Framework_HuaweiHTTP_AddChildInteger(request, QStringLiteral("SetDefault"), setDefault);
    QRV_Framework_HuaweiHTTP_AddChildInteger(request, QStringLiteral("Modify"), modify);
    if (profile) {
        // "Index" goes on a new element with the same name and children, so the caller's profile
        // does not gain one. StoreProfileOnDevice passes the same element to a second attempt and
        // compares it with the device's list.
        auto written = std::make_shared<QRV_Framework_XML_Element>(profile->QRV_Framework_XML_Element_Name());
        for (const QRV_Framework_XML_NodeRef& child : profile->QRV_Framework_XML_Element_Children())
            written->QRV_Framework_XML_Element_AddChild(child);
        QRV_Framework_HuaweiHTTP_AddChildInteger(written, QStringLiteral("Index"), index);
        request->QRV_Framework_XML_Element_AddChild(written);
    }
    return QRV_Framework_HuaweiHTTP_RunCommand_OK(kProfiles, request);
}

} // namespace

std::optional<QRV_Framework_HuaweiHTTP_ProfileList> QRV_Framework_HuaweiHTTP_GetCurrentProfiles() {
    const QRV_Framework_XML_ElementRef response = QRV_Framework_HuaweiHTTP_RunCommand_Response(kProfiles);
    // No answer is kept apart from an answer without profiles, which gives an empty list and lets
    // a first profile be stored.
    if (!response) return std::nullopt;
    QRV_Framework_HuaweiHTTP_ProfileList list;
    list.profiles = QRV_Framework_HuaweiHTTP_GetChildren(response, QStringLiteral("Profiles/Profile"));
    list.currentProfile = QRV_Framework_HuaweiHTTP_GetChildValue(response, QStringLiteral("CurrentProfile"));
    return list;
}

bool QRV_Framework_HuaweiHTTP_StoreNewProfile(const QRV_Framework_XML_ElementRef& profile, int index) {
    return writeProfiles(0, 1, profile, index);
}

bool QRV_Framework_HuaweiHTTP_StoreProfileToIndex(const QRV_Framework_XML_ElementRef& profile, int index) {
    return writeProfiles(0, 2, profile, index);
}

// Tries the least intrusive choice first: an exact match is returned without writing, then a
// profile of the same name is reused, then a new one is added. Only after that are a profile with
// the same APN and one marked not valid considered.
int QRV_Framework_HuaweiHTTP_StoreProfileOnDevice(const QVariantMap& profile) {
    QRV_Log(QRV_Log_Trace, "%@", QRV_Framework_Log_MaskSecrets(profile));
    std::optional<QRV_Framework_HuaweiHTTP_ProfileList> list = QRV_Framework_HuaweiHTTP_GetCurrentProfiles();
    if (!list) {
        QRV_Log(QRV_Log_Error, "The modem did not list its profiles");
        return 0;
    }
    // Stays empty when there is no current modem; the profile is then built with an empty IMSI.
    QString imsi;
    if (const QRV_Framework_StorageRef modem = QRV_Framework_GetModem())
        imsi = modem->objectForKey(QRV_Framework_SIM_CIMI_Key).toString();
    QString error;
    const QRV_Framework_XML_ElementRef element =
        QRV_Framework_HuaweiHTTP_CreateProfile(profile, imsi, &error);
    if (!element) {
        QRV_Log(QRV_Log_Error, "The profile cannot be placed on the modem: %@", error);
        return 0;
    }

    // 0 means not found here and in the searches below, so a usable index starts at 1.
    if (const int index = QRV_Framework_HuaweiHTTP_FindExactProfile(list->profiles, element)) {
        QRV_Log(QRV_Log_Trace, "Found matching profile: %d", index);
        return index;
    }
    const QString name = QRV_Framework_HuaweiHTTP_GetChildValue(element, QStringLiteral("Name"));
    int index = QRV_Framework_HuaweiHTTP_FindProfile(list->profiles, QStringLiteral("Name"), name);
    if (!index) {
        // A new profile: where the device puts it, else at the first free index.
        const QRV_Framework_HuaweiHTTP_ProfileIndices indices =
            QRV_Framework_HuaweiHTTP_FindProfileIndices(list->profiles);
        // Both candidates are fixed before the first write, so the free index comes from the list
        // as first read, even after the loop has replaced that list.
        for (const int at : {0, QRV_Framework_HuaweiHTTP_FreeIndex(indices)}) {
            if (!QRV_Framework_HuaweiHTTP_StoreNewProfile(element, at)) continue;
            // An accepted write does not tell where the profile went, so the list is read again
            // and searched. If the profile is not in it, the next candidate is tried.
            std::optional<QRV_Framework_HuaweiHTTP_ProfileList> again =
                QRV_Framework_HuaweiHTTP_GetCurrentProfiles();
            if (!again) continue;
            // The fallbacks after the loop must search the newest list, since the write may have
            // changed it.
            list = std::move(again);
            if (const int found = QRV_Framework_HuaweiHTTP_FindExactProfile(list->profiles, element))
                return found;
        }
        index = QRV_Framework_HuaweiHTTP_FindSameAPNProfile(list->profiles, element);
        if (index)
            QRV_Log(QRV_Log_Milestone, "Updating profile %d of the modem, which has the same APN", index);
        if (!index)
            index = QRV_Framework_HuaweiHTTP_FindProfile(list->profiles, QStringLiteral("IsValid"),
                                                         QStringLiteral("0"));
    }
    if (index < 1) {
        QRV_Log(
            QRV_Log_Error,
            "No room for profile \"%@\" on the modem: its profiles are full and none of them is one of ours",
            name);
        return 0;
    }
    if (!QRV_Framework_HuaweiHTTP_StoreProfileToIndex(element, index)) {
        QRV_Log(QRV_Log_Error, "The modem did not take profile \"%@\" at index %d", name, index);
        return 0;
    }
    // The accepted write is enough here, because the index was chosen by this code and not by the
    // device.
    return index;
}

bool QRV_Framework_HuaweiHTTP_SetDefaultProfile(int index) {
    QRV_Assert(index >= 1);
    const std::optional<QRV_Framework_HuaweiHTTP_ProfileList> list =
        QRV_Framework_HuaweiHTTP_GetCurrentProfiles();
    // When the list cannot be read, the default is written anyway; only a known match saves the
    // request.
    if (list && list->currentProfile.trimmed() == QString::number(index)) return true;
    return writeProfiles(index, 0, nullptr, 0);
}

bool QRV_Framework_HuaweiHTTP_SetProfile(const QVariantMap& profile) {
    const int index = QRV_Framework_HuaweiHTTP_StoreProfileOnDevice(profile);
    // Stopping here keeps SetDefaultProfile's precondition of an index of at least 1.
    if (index <= 0) return false;
    return QRV_Framework_HuaweiHTTP_SetDefaultProfile(index);
}
