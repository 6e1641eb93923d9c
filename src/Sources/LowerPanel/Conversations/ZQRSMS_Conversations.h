// Puts the conversations into the SMS panel: the host that answers the conversations' requests with the
// SMS panel's own functions (display form, visibility, the delete box, the new-message table, the
// compose view), and the maker of the panel's conversation list, which finds the collection view "SMS:
// Mailboxes List" and the scroll view "ZQRSMS ThreadDisplay Scrollview" in the main window set.
//
// Main thread only.
#pragma once

class ZQRSMS_Conversations {
public:
    // Installs both; the project calls it before it makes the SMS panel.
    static void Install();
};
