// RegistrationCycle's registration of images: the images of a cycle, read by
// the pipeline, are judged one by one (set aside, or their identity resolved
// against the study database) and their rows added to the open batch, which
// BatchFiling files and commits.
#include "RegistrationCycle.h"

#include "AppError.h"
#include "DbDateTime.h"
#include "DbResult.h"
#include "DicomUid.h"
#include "ErrorLog.h"
#include "MergedStudies.h"
#include "PatientIdentityFile.h"

#include <QElapsedTimer>
#include <QFileInfo>

namespace {

const QString kCycleSource = QStringLiteral("Timer1_Timer");
// How long the rows of a batch wait for more files before they are committed.
constexpr qint64 kBatchWaitMs = 100;

PatientIdentity identityOf(const c_db_reg_patients &bag)
{
    PatientIdentity identity;
    identity.patientId = bag.PatientID;
    identity.name = bag.WholeName;
    if (bag.DateOfBirth != ZeroDateTime())
        identity.birthDate = bag.DateOfBirth.date();
    identity.sex = bag.Gender;
    return identity;
}

QString describe(const PatientIdentity &identity)
{
    return QStringLiteral("%1, ID %2").arg(identity.name, identity.patientId);
}

} // namespace

bool RegistrationCycle::registerImages(const QStringList &names)
{
    m_pipeline.Start(names);
    bool ok = true;
    QElapsedTimer batchAge;
    while (ok) {
        m_pipeline.Refill(m_stopRequested);
        if (m_pipeline.Empty())
            break;
        // Rows of several files share a commit, but are not held back long
        // while waiting for a worker.
        if (!m_filing.Empty()
            && (m_filing.Size() >= static_cast<size_t>(qMax(1, m_options.batchFiles))
                || (!m_pipeline.NextIsReady() && batchAge.elapsed() > kBatchWaitMs)))
            ok = m_filing.Commit();
        if (!ok)
            break;
        auto [name, read] = m_pipeline.TakeNext();
        if (m_filing.Empty())
            batchAge.start();
        ok = handleRead(name, read);
        yield();
        // A stop takes no more: the files still being read are left for the
        // next run.
        if (m_stopRequested)
            m_pipeline.DropAll();
    }
    if (ok)
        ok = m_filing.Commit();
    m_pipeline.DropAll();
    return ok;
}

bool RegistrationCycle::handleRead(const QString &name, InboundRead &read)
{
    ParseMarker::Guard marked(m_marker, name);
    const QString path = m_config.inboundPath + name;
    if (read.readError) {
        judgeReadFailure(path, name, read.readError, read.lease != nullptr);
        return true;
    }
    switch (read.kind) {
    case SopClassKind::Image:
        break;
    case SopClassKind::PresentationState:
        // Filed with the states, after the images.
        m_statesFound << name;
        return true;
    case SopClassKind::Other:
        setAsideOtherObject(path, name, read.sopClassUid, read.sopUid);
        return true;
    }

    // The UIDs become folder and file names and keys: they were checked
    // before anything is written.
    for (const auto &[uid, what] : {std::pair{read.studyUid, QStringLiteral("Study Instance UID")},
                                    std::pair{read.seriesUid, QStringLiteral("Series Instance UID")},
                                    std::pair{read.sopUid, QStringLiteral("SOP Instance UID")}}) {
        if (!IsValidDicomUid(uid)) {
            LogError(ErrorNumber::InvalidUid, QStringLiteral("Invalid %1 \"%2\" in %3").arg(what, uid.left(80), name),
                     kCycleSource);
            SendToFailed(path, name, IsValidDicomUid(read.sopUid) ? read.sopUid : QString());
            return true;
        }
    }
    if (read.fillError) {
        LogError(read.fillError->number(),
                 read.fillError->description() + QStringLiteral(" (") + name + QStringLiteral(")"), kCycleSource);
        SendToFailed(path, name, read.sopUid);
        return true;
    }
    if (!storeIsThere() || !ensureSchema()) {
        m_filing.Abandon();
        return false;
    }
    if (!m_filing.Open())
        return false;
    try {
        resolveIdentity(name, read);
    } catch (...) {
        // The file cannot be rewritten now (a full inbound disk): later.
        const AppError error = CurrentAppError();
        NoteRetry(name, error.number(), error.description());
        return true;
    }

    ParseMarker::Entry filing;
    filing.studyUid = read.studyUid;
    filing.sopUid = read.sopUid;
    filing.databasePath = m_config.databasePath;
    filing.storePath = m_config.imageStorePath;
    m_marker.SetFiling(name, filing, ParseMarker::Save::Later);
    // The lease stays with `read` too, so that a file refused is set aside
    // under it.
    const RowsOutcome outcome =
        m_filing.Add(BatchFiling::File{name, read.bags, std::move(read.preview),
                                       StorePlace{m_config.imageStorePath, read.studyUid, read.sopUid},
                                       read.lease});
    switch (outcome.result) {
    case RowsResult::Written:
        marked.Release();
        return true;
    case RowsResult::Refused:
        SendToFailed(path, name, read.sopUid);
        return true;
    case RowsResult::DatabaseFault:
        break;
    }
    // The batch was rolled back: its files stay for a later cycle.
    return false;
}

void RegistrationCycle::resolveIdentity(const QString &name, InboundRead &read)
{
    DbResult owner = m_db.Execute(
        QStringLiteral("SELECT tblPatients.PatientID AS PatientID, tblPatients.WholeName AS WholeName, "
                       "tblPatients.DateOfBirth AS DateOfBirth FROM tblStudies JOIN tblPatients "
                       "ON tblPatients.ID = tblStudies.tblPatientsID WHERE tblStudies.StudyUID = ?"),
        {read.studyUid});
    if (owner.EndOfData())
        return;
    const c_db_reg_patients &patient = read.bags.patient;
    const QString ownerId = owner.Text(QStringLiteral("PatientID")).value_or(QString());
    const QString ownerName = owner.Text(QStringLiteral("WholeName")).value_or(QString());
    if (ownerId == patient.PatientID && ownerName.compare(patient.WholeName, Qt::CaseInsensitive) == 0
        && owner.Text(QStringLiteral("DateOfBirth")).value_or(QString()) == ToDbDateTime(patient.DateOfBirth))
        return;
    const PatientIdentity carried = identityOf(patient);
    if (const auto merged = StudyDatabase::MergedIdentityFor(m_db, read.studyUid, carried)) {
        // A late image of a merged study: it carries the patient it had
        // before the merge, and gets the identity its study's files have.
        const QString path = m_config.inboundPath + name;
        WritePatientIdentity(path, *merged);
        ReadPatientBag(path, read.bags.patient);
        LogError(ErrorNumber::BadValue,
                 QStringLiteral("%1 of the merged study %2 carried the patient before the merge (%3); it now carries "
                                "the merged patient (%4)")
                     .arg(name, read.studyUid, describe(carried), describe(*merged)),
                 kCycleSource);
        return;
    }
    LogError(ErrorNumber::BadValue,
             QStringLiteral("%1 names the patient %2, but its study %3 belongs to the patient %4, ID %5; it is filed "
                            "under that study")
                 .arg(name, describe(carried), read.studyUid, ownerName, ownerId),
             kCycleSource);
}
