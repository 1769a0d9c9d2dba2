// sondrix: the windowless registrar. Every 250 ms it files what arrived in the
// inbound folder into the logged-in user's image store and study database.
#include "DicomData.h"
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "RegistrationCycle.h"
#include "SingleInstance.h"
#include "SondrixConfig.h"
#include "TerminationSignals.h"

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sondrix"));
    SetErrorLogProgram(ErrorLogProgram::Sondrix);

    // One registrar per program folder; the lock goes with the process.
    SingleInstance instance(ProgramFolder() + QStringLiteral(".sondrix.lock"));
    if (!instance.IsFirst())
        return 0;

    SondrixConfig config;
    if (!Load_Config(config))
        return 0;

    // Without its data dictionary the toolkit cannot read a single file.
    if (!RunLogged(QStringLiteral("sondrix Main"), [] { dicom::InitialiseDicomToolkit(); }))
        return 1;

    CycleOptions options;
    options.previewThreads = qMax(1, QThread::idealThreadCount() - 1);
    options.yield = [] { QCoreApplication::processEvents(); };
    RegistrationCycle cycle(config, options);
    cycle.RecoverInterruptedFiles();

    // The timer is never stopped; the cycle itself refuses to run twice.
    QTimer timer1;
    timer1.setInterval(250);
    QObject::connect(&timer1, &QTimer::timeout, [&] {
        cycle.Timer1_Timer();
        if (cycle.StopRequested())
            QCoreApplication::quit();
    });

    // A termination request lets the file at hand finish, then ends.
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, [&] {
        cycle.RequestStop();
        if (!cycle.IsRunning())
            QCoreApplication::quit();
    });

    timer1.start();
    return app.exec();
}
