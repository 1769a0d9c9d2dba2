/*
 * Loads a patient's images from the study database into the open-patient model and shows that
 * patient in the viewer. readImages runs the whole query first, into plain ImageRow values.
 * OpenPatientInViewer then merges those rows into cPatientItems study by study, files each study
 * on the patient's view pane, and updates the patient bar and screens. Last, it hands image paths
 * to the decode cache in reading order. Everything runs inside RunLogged, so a thrown error is
 * logged under kSource.
 */
#include "PatientOpener.h"

#include "DecodeAhead.h"
#include "PatNavForm.h"
#include "cPatientItems.h"

#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <DecodedImageCache.h>
#include <DicomUid.h>
#include <ErrorLog.h>
#include <ImageKey.h>
#include <ImageStorePath.h>
#include <ShownPatientNotice.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <QDir>

#include <QSqlError>
#include <QSqlQuery>

#include <vector>

namespace {

const QString kSource = QStringLiteral("PatientManagerForm ImageRequest");

// One view_images row, with fields in the SELECT's column order.
struct ImageRow
{
    qint32 imageNumber;
    QString imageUid;
    QDateTime studyDate;
    QDateTime imageTime;
    QString laterality;
    QString viewPosition;
    qint32 studyId;
    QString studyUid;
    qint32 status;
};

// Empty or unparsable date text becomes ZeroDateTime instead of an invalid QDateTime.
QDateTime dbDate(const QVariant &value)
{
    const QDateTime date = FromDbDateTime(value.toString());
    return date.isValid() ? date : ZeroDateTime();
}

std::vector<ImageRow> readImages(DbConnection &db, const QString &patientId)
{
    // Patient IDs compare exactly: "abc" and "ABC" are two patients.
    const QString sql = QStringLiteral(
        "SELECT ImageNumber, ImageUID, StudyDate, ImageTime, Laterality, ViewPosition, StudyID, StudyUID, "
        "FKeyStatusID FROM view_images WHERE StudyID IN (SELECT tblStudies.ID FROM tblStudies JOIN tblPatients "
        "ON tblPatients.ID = tblStudies.tblPatientsID WHERE tblPatients.PatientID = ? COLLATE BINARY) "
        "ORDER BY StudyDate, ImageTime, StudyUID, SeriesUID, ImageNumber");
    db.EnsureOpen();
    QSqlQuery query(db.database());
    // The rows are read once, in order, so a forward-only query is enough.
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw MakeDbError(query.lastError(), sql);
    query.addBindValue(patientId);
    if (!query.exec())
        throw MakeDbError(query.lastError(), sql);
    std::vector<ImageRow> rows;
    while (query.next()) {
        rows.push_back(ImageRow{query.value(0).toInt(), query.value(1).toString(), dbDate(query.value(2)),
                                dbDate(query.value(3)), query.value(4).toString(), query.value(5).toString(),
                                query.value(6).toInt(), query.value(7).toString(), query.value(8).toInt()});
    }
    // An error that ended next() early is thrown here rather than returning a partial list.
    if (query.lastError().isValid())
        throw MakeDbError(query.lastError(), sql);
    return rows;
}

// The patient's images are decoded ahead on worker threads in the order the
// reader will need them: those of the protocol's coming steps first, step by
// step, then the rest newest exam first; so the next step shows without
// waiting for the decoder.
void prefetchImages(const std::vector<ImageRow> &rows)
{
    if (!gCurrentUser)
        return;
    const QString userDir = gCurrentUser->UserDir();
    QStringList newestFirst;
    // Walking the rows backwards gives the newest first, since the query sorts by study date and
    // image time ascending. Rows with an invalid UID get no path.
    for (auto row = rows.crbegin(); row != rows.crend(); ++row)
        if (IsValidDicomUid(row->studyUid) && IsValidDicomUid(row->imageUid))
            newestFirst << UserImagePath(userDir, row->studyUid, row->imageUid);
    QStringList steps;
    // Each step image comes as text and is parsed into its study and image UID. DecodeAheadOrder
    // then merges these ahead of the newest-first list.
    for (const QString &text : StepImagesAhead()) {
        const ImageKey key = ImageKey::Parse(text);
        if (IsValidDicomUid(key.studyUid) && IsValidDicomUid(key.imageUid))
            steps << UserImagePath(userDir, key.studyUid, key.imageUid);
    }
    viewer::DecodedImageCache::Instance().Prefetch(DecodeAheadOrder(steps, newestFirst));
}

} // namespace

bool OpenPatientInViewer(const QString &patientId, const QString &patientName, DbConnection &db)
{
    return RunLogged(kSource, [&] {
        const std::vector<ImageRow> rows = readImages(db, patientId);
        // Throwing before the model is touched means an empty result adds no patient and leaves
        // the screens as they were.
        if (rows.empty())
            throw AppError(ErrorNumber::InvalidUseOfNull,
                           QStringLiteral("No images are registered for patient %1").arg(patientId));

        cPatientItems &patients = Patients();
        std::shared_ptr<cPatientItem> patient = patients.Exists(patientId)
                                                    ? patients.Item(patients.PositionOf(patientId))
                                                    : patients.Add(patientId, patientName, patientId);

        QString currentUid;
        std::shared_ptr<cStudyItem> current;
        bool studyAdded = false;
        // A study is filed with UpdateViewPane when StudyUID changes. If a study's rows are not
        // adjacent in the sort, returning to it finds it through Exists, so it is not added twice.
        for (const ImageRow &row : rows) {
            if (row.studyUid != currentUid) {
                if (current)
                    patient->UpdateViewPane(*current);
                currentUid = row.studyUid;
                cStudyItems &studies = *patient->StudyItems();
                if (studies.Exists(currentUid)) {
                    current = studies.Item(currentUid);
                } else {
                    current = studies.Add(row.studyId, currentUid, row.studyDate, row.status, currentUid);
                    studyAdded = true;
                }
            }
            cImageItems &images = *current->ImageItems();
            // Images already in the model are skipped, so reopening a patient adds only the new
            // ones.
            if (!images.Exists(row.imageUid))
                images.Add(row.imageUid, row.laterality, row.viewPosition, row.imageNumber, row.imageTime,
                           QString(), row.imageUid);
        }
        // The loop files a study only when the next one begins, so the last study is filed here.
        // rows is non-empty, so current is set.
        patient->UpdateViewPane(*current);
        // Comparison dates are recomputed only when a new study was added.
        if (studyAdded)
            patient->UpdateComparsionDates();

        // Bar, Views pane and screens change together, so they always show
        // the same patient.
        ViewportForm &viewer = DefaultViewportForm();
        PatNavForm *bar = ViewerPatientBar();
        bar->txtPatientName()->setText(patient->PatientName());
        bar->txtPatientName()->SetTag(patient->PatientID());
        // The status shown is that of the last study in the query's order.
        bar->txtStatus()->setText(current->StatusText());
        bar->txtStatus()->SetTag(QString::number(current->Status()));
        viewer.PaneManager().AttachWindow(gViewsPaneId, patient->ViewPane());
        viewer.ClearViewports();
        ShownPatientNotice::Announce();
        viewer.BringToFront();
        prefetchImages(rows);
    });
}
