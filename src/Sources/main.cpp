// The Ambrel executable: the application, or (started as root by its starter) its privileged service.
#include "Core/QRV_Framework_ClassTable.h"
#include "Core/QRV_Framework_FirstPaint.h"
#include "Platform/Foundation/QRV_StartHeap.h"
#include "Privileged/QRV_Framework_Privileged.h"
#include "Project/QRV_Framework_Startup.h"
#include "Sources/QRV_Framework_RegisterClasses.h"
#include "Sources/QRV_Project.h"
#ifdef QRV_HAVE_WEBENGINE
#include "WebEngine/QRV_WebEngineLoader.h"
#endif

int main(int argc, char** argv) {
    // Started as root by the starter with its socket: the privileged service, which must not log, read
    // preferences or set up anything of the application before its log goes to the application.
    if (QRV_Framework_Privileged_IsServiceProcess()) return QRV_Framework_Privileged_RunService(argc, argv);
    if (QRV_Framework_Privileged_MustNotRunAsApplication())
        return QRV_Framework_Privileged_RefuseApplicationAsRoot();
    // Before any thread: the heap the start touches is faulted in huge pages (ended at the first paint).
    QRV_StartHeap_Begin(QRV_StartHeap_ApplicationBytes);
#ifdef QRV_HAVE_WEBENGINE
    // Before the application object exists; the engine itself is loaded and starts with the first server
    // page.
    QRV_WebEngine_Install();
#endif
    // Before any thread starts: the background work of the start waits for the main window's first paint
    // (the project says when it was drawn or that there is none), for 3 s at most.
    QRV_Framework_FirstPaint_Expect(QRV_Framework_FirstPaint_ApplicationDeadlineMs);
    QRV_Framework_RegisterClasses();
    QRV_Project_RegisterClasses();
    return QRV_Framework_Main(argc, argv);
}
