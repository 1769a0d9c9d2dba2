// The workstation: start-up shows the login window; everything after that is
// driven by its events and timers.
#include <AppState.h>
#include <PatientManagerForm.h>
#include <ProtocolBarSetup.h>
#include <QtMessageService.h>
#include <Startup.h>

#include <DicomData.h>

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    dicom::InitialiseDicomToolkit();
    SetMessageService(std::make_unique<QtMessageService>());
    InstallPatientManager();   // the login's timer opens the main windows
    InstallProtocolBar();      // ... with the library of views first; the viewer's protocol bar

    if (!Main())
        return 1;   // no window is open: nothing to live on
    LoadDicomSettings();
    return app.exec();
}
