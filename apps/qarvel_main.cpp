// The workstation: start-up shows the login window; everything after that is
// driven by its events and timers.
#include <AppState.h>
#include <PatientManagerForm.h>
#include <ProtocolBarSetup.h>
#include <QtMessageService.h>
#include <SessionShutdown.h>
#include <SingleWorkstation.h>
#include <Startup.h>

#include <DicomData.h>
#include <ErrorLog.h>
#include <OwnerOnlyFiles.h>

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    MakeNewFilesOwnerOnly();
    QApplication app(argc, argv);
    SetMessageService(std::make_unique<QtMessageService>());

    // One workstation per program folder, held until the process ends.
    const std::unique_ptr<InstanceLock> folderLock = LockWorkstationFolder();
    if (!folderLock)
        return 1;
    // Without its data dictionary the toolkit cannot read a single file.
    if (!RunLogged(QStringLiteral("Sub Main"), [] { dicom::InitialiseDicomToolkit(); }))
        return 1;
    InstallPatientManager();   // the login's timer opens the main windows
    InstallProtocolBar();      // ... with the library of views first; the viewer's protocol bar
    // A system shutdown or the end of the desktop session ends the session
    // too, so the registrar and the receiver do not outlive the workstation.
    const std::unique_ptr<QObject> termination = InstallWorkstationTermination();
    // So does an end that never comes back here: a lost display connection.
    InstallSessionEndAtExit();

    if (!Main())
        return 1;   // no window is open: nothing to live on
    LoadDicomSettings();
    return app.exec();
}
