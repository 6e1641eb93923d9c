// A question about the connections (the connection-change requester, the coexistence bubbles) holds only
// while the connections are as it says: every change an interface reports has each open question look
// again, and one whose condition has gone closes itself, so that nobody is asked to end a connection that
// has ended already or to move to one that is up by now.
//
// Main thread only.
#pragma once

#include "Core/QRV_Framework_Log.h"

#include <algorithm>
#include <vector>

class ZQRConnectionQuestion {
public:
    ZQRConnectionQuestion(const ZQRConnectionQuestion&) = delete;
    ZQRConnectionQuestion& operator=(const ZQRConnectionQuestion&) = delete;

    // Has every open question whose condition has gone close itself. Run after each change of an
    // interface's state.
    static void CloseThoseThatNoLongerApply() {
        // A copy: closing a popup may run code that makes or drops a question.
        const std::vector<ZQRConnectionQuestion*> open = questions();
        for (ZQRConnectionQuestion* question : open) {
            if (std::find(questions().begin(), questions().end(), question) == questions().end()) continue;
            if (!question->IsAsking() || question->StillApplies()) continue;
            QRV_Log(QRV_Log_Milestone, "The question \"%@\" no longer applies: closed", question->Name());
            question->Withdraw();
        }
    }

protected:
    ZQRConnectionQuestion() { questions().push_back(this); }
    virtual ~ZQRConnectionQuestion() { std::erase(questions(), this); }

    // For the log: the popup's ID.
    virtual QString Name() const = 0;
    // Whether the question is on the screen and waits for an answer (shown, not fading out).
    virtual bool IsAsking() const = 0;
    // Whether the connections are still as the question says.
    virtual bool StillApplies() = 0;
    // Takes the question away: its condition has gone.
    virtual void Withdraw() = 0;

private:
    static std::vector<ZQRConnectionQuestion*>& questions() {
        static std::vector<ZQRConnectionQuestion*> all;
        return all;
    }
};
