// Session management over Qt's: when the desktop session asks its programs whether it may end
// (a logout, a shutdown), the question goes to the editor's hook, which may ask the user; its
// "no" cancels the end. Owns the hook; Initialize (qtapp.cpp) connects Qt's request to it.
#include <QGuiApplication>
#include <QSessionManager>

#include <vector>

#include "platform/qt/qtstate.h"

namespace varn::ui::qt {

namespace {

bool (*sessionEndQuery)(bool interactionAllowed) = nullptr;

void CommitSessionData(QSessionManager& manager) {
    if (!sessionEndQuery) {
        // No editor to ask: the hidden windows hear that the session ends.
        for (WindowRec* rec : AllWindows())
            if (rec->style & kStyleMessageOnly) CallProcedure(rec, kMsgEndSession, 1, 0);
        return;
    }
    // Asking the user waits for the session manager to let this program talk to the user.
    bool interaction = manager.allowsInteraction();
    bool mayEnd = true;
    {
        CallbackGuard locked;
        mayEnd = sessionEndQuery(interaction);
    }
    if (!mayEnd) manager.cancel();
    if (interaction) manager.release();
}

} // namespace

void ConnectSessionManagement(QGuiApplication* application) {
    QObject::connect(application, &QGuiApplication::commitDataRequest, application,
                     CommitSessionData);
}

} // namespace varn::ui::qt

namespace varn::ui {

void SetSessionEndQuery(bool (*query)(bool interactionAllowed)) {
    qt::sessionEndQuery = query;
}

} // namespace varn::ui
