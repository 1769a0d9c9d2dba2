#include "PatientManagerForm.h"

#include "StoreDeletion.h"
#include "StudyListModel.h"
#include "cPatientItems.h"

#include <AppError.h>
#include <AppState.h>
#include <DbConnection.h>
#include <DicomData.h>
#include <DicomViewer.h>
#include <ErrorLog.h>
#include <ImageStorePath.h>
#include <MessageService.h>
#include <PreviewImage.h>
#include <ViewerImage.h>
#include <ViewportForm.h>
#include <cUser.h>

#include <QFile>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSet>
#include <QTableView>
#include <QTableWidget>

// The three delete buttons: the rows of the selected studies, series or
// images go in one transaction each, then their files, then their traces in
// the open patient, its strips and the viewers.

namespace {

// Takes the images out of both screens of the viewer: those of the study, or
// those with one of the SOP instance UIDs.
void removeFromViewers(const QString &studyUid, const QSet<QString> &imageUids)
{
    if (!ViewportFormLoaded())
        return;
    ViewportForm &viewer = DefaultViewportForm();
    for (int screen = 0; screen < 2; ++screen) {
        viewer::DicomViewer *dv = viewer.dv1(screen);
        if (!dv)
            continue;
        for (int position = dv->ImageCount(); position >= 1; --position) {
            const dicom::DicomImage &data = dv->Image(position)->Data();
            const bool match = imageUids.isEmpty() ? data.StudyUID().value_or(QString()) == studyUid
                                                   : imageUids.contains(data.InstanceUID().value_or(QString()));
            if (match)
                dv->RemoveImage(position);
        }
    }
}

std::shared_ptr<cPatientItem> openPatient(const QString &patientId)
{
    if (!gPatients || !gPatients->Exists(patientId))
        return nullptr;
    return gPatients->Item(gPatients->PositionOf(patientId));
}

// The open patient's study loses the images (and its strips their buttons).
void removeFromOpenPatient(const QString &patientId, const QString &studyUid, const QStringList &imageUids)
{
    const auto patient = openPatient(patientId);
    if (!patient)
        return;
    const auto studies = patient->StudyItems();
    if (studies->Exists(studyUid)) {
        const auto images = studies->Item(studyUid)->ImageItems();
        for (const QString &uid : imageUids) {
            if (images && images->Exists(uid))
                images->Remove(uid);
            patient->RemoveFromViewPane(studyUid, uid);
        }
    }
    patient->UpdateComparsionDates();
}

// The open patient loses the whole study with its strip.
void removeStudyFromOpenPatient(const QString &patientId, const QString &studyUid)
{
    const auto patient = openPatient(patientId);
    if (!patient)
        return;
    if (patient->StudyItems()->Exists(studyUid))
        patient->StudyItems()->Remove(studyUid);
    patient->RemoveFromViewPane(studyUid, QString());
    patient->UpdateComparsionDates();
}

QString imageStore()
{
    if (!gCurrentUser)
        throw AppError(ErrorNumber::InvalidUseOfNull, QStringLiteral("No user is logged in"));
    return ImageStoreFolder(gCurrentUser->UserDir());
}

void logFilesLeft(const QStringList &failed)
{
    for (const QString &path : failed)
        LogError(ErrorNumber::FileIo, QStringLiteral("Cannot delete \"%1\"").arg(path),
                 QStringLiteral("PatientManagerForm DeleteFromDatabase"));
}

// A series whose preview image went shows another of its images: its
// preview is made when the registrar made none.
void ensurePreview(const QString &store, const QString &studyUid, const QString &imageUid)
{
    if (imageUid.isEmpty())
        return;
    const QString jpeg = StoredFilePath(store, studyUid, imageUid, QStringLiteral(".jpg"));
    if (QFile::exists(jpeg))
        return;
    CreatePreviewImage(dicom::ReadDicomImage(StoredFilePath(store, studyUid, imageUid)),
                       StudyFolderInStore(store, studyUid));
}

bool studyRowSelected(const QTableView *grid, int row)
{
    return grid->selectionModel()->isSelected(grid->model()->index(row - 1, 0));
}

bool gridRowSelected(const QTableWidget *grid, int row)
{
    const QTableWidgetItem *item = grid->item(row - 1, 0);
    return item && item->isSelected();
}

} // namespace

void PatientManagerForm::btnDelete_Click(int index)
{
    try {
        if (ShowMessage(QStringLiteral("Do you really want to delete?"), MessageIcon::Question, MessageButtons::YesNo,
                        DefaultMessageTitle()) != MessageResult::Yes)
            return;
        // A row that went is replaced by the one below it, which is looked
        // at next; a row that stays is passed over.
        if (index == 0) {
            for (int row = 1; row <= m_model->Rows();) {
                const qint64 id = m_model->Row(row).id;
                if (studyRowSelected(m_lvStudies, row) && DeleteFromDatabase(0, row)
                    && (row > m_model->Rows() || m_model->Row(row).id != id))
                    continue;
                ++row;
            }
            m_lblExamCount->setText(QStringLiteral("%1 studies").arg(m_model->Rows()));
            clearSeriesGrids();
        } else {
            QTableWidget *grid = index == 1 ? m_lvSeries : m_lvImages;
            for (int row = 1; row <= grid->rowCount();) {
                const QTableWidgetItem *idCell = grid->item(row - 1, 0);
                if (gridRowSelected(grid, row) && DeleteFromDatabase(index, row) && grid->item(row - 1, 0) != idCell)
                    continue;
                ++row;
            }
            if (index == 1) {
                m_lblSeriesCount->setText(QStringLiteral("%1 series").arg(m_lvSeries->rowCount()));
                m_lvImages->setRowCount(0);
                m_lblImageCount->clear();
            } else {
                m_lblImageCount->setText(QStringLiteral("%1 images").arg(m_lvImages->rowCount()));
                // The series row counts what is left of it.
                if (QTableWidgetItem *countCell = m_lvSeries->item(m_lvSeries->currentRow(), 5))
                    countCell->setText(QString::number(m_lvImages->rowCount()));
            }
        }
    } catch (...) {
        LogCurrentException(QStringLiteral("PatientManagerForm btnDelete_Click"));
    }
}

bool PatientManagerForm::DeleteFromDatabase(int mode, int row)
{
    const QString source = QStringLiteral("PatientManagerForm DeleteFromDatabase");
    // Which study the row belongs to: the row itself for a study, else the
    // study the series grid was filled for.
    QString patientId, studyUid;
    qint64 id = 0;
    DeletedRows deleted;
    try {
        if (!gDbConnection)
            throw AppError(ErrorNumber::Database, QStringLiteral("No study database is prepared"));
        if (mode == 0) {
            const StudyRow &study = m_model->Row(row);
            id = study.id;
            patientId = study.patientId;
            studyUid = study.studyUid;
        } else {
            if (mode == 1 && SeriesLockNumber(row) == 1)
                return false;
            const QTableWidget *grid = mode == 1 ? m_lvSeries : m_lvImages;
            const QTableWidgetItem *idCell = grid->item(row - 1, 0);
            if (!idCell || !m_seriesStudy.valid())
                return false;
            id = idCell->text().toLongLong();
            patientId = m_seriesStudy.patientId;
            studyUid = m_seriesStudy.studyUid;
        }
        gDbConnection->EnsureOpen();
        deleted = mode == 0 ? DeleteStudyRows(*gDbConnection, id)
                  : mode == 1 ? DeleteSeriesRows(*gDbConnection, id)
                              : DeleteImageRows(*gDbConnection, id);
    } catch (const std::exception &error) {
        // Nothing was deleted: every row and file is as it was.
        LogCurrentException(source);
        ShowMessage(QStringLiteral("The deletion failed; nothing was deleted.\n") + QString::fromUtf8(error.what()),
                    MessageIcon::Exclamation);
        return false;
    }
    if (deleted.locked)
        return false;

    // The rows are gone: the files and every trace follow, each step on its own.
    RunLogged(source, [&] {
        const QString store = imageStore();
        logFilesLeft(DeleteImageFiles(store, studyUid, deleted.imageUids));
        if (mode == 0 && deleted.studyRowGone) {
            // States kept for images that never came leave with their study.
            logFilesLeft(DeleteLeftoverStates(store, studyUid));
            RemoveStudyFolderIfEmpty(store, studyUid);
        }
        if (deleted.previewMoved)
            ensurePreview(store, studyUid, deleted.newPreviewUid);
    });
    RunLogged(source, [&] {
        if (mode == 0) {
            removeFromViewers(studyUid, {});
            removeStudyFromOpenPatient(patientId, studyUid);
        } else {
            removeFromViewers(studyUid, QSet<QString>(deleted.imageUids.begin(), deleted.imageUids.end()));
            removeFromOpenPatient(patientId, studyUid, deleted.imageUids);
        }
    });
    if (mode == 0) {
        if (deleted.studyRowGone)
            m_model->RemoveStudy(id);
    } else if (mode == 1) {
        m_lvSeries->removeRow(row - 1);
    } else {
        m_lvImages->removeRow(row - 1);
        if (deleted.previewMoved)
            refreshSeriesPreview(deleted.newPreviewUid);
    }
    return true;
}

void PatientManagerForm::refreshSeriesPreview(const QString &newPreviewUid)
{
    // The selected series' row and preview element follow its new preview.
    const int row = m_lvSeries->currentRow();
    if (row < 0 || !m_lvSeries->item(row, 0))
        return;
    if (QTableWidgetItem *uidCell = m_lvSeries->item(row, 7))
        uidCell->setText(newPreviewUid);
    if (row < PreviewCount()) {
        pic_preview(row)->clear();
        if (!newPreviewUid.isEmpty())
            Load_PreviewInstance(row, m_lvSeries->item(row, 0)->text(), m_seriesStudy.studyUid, newPreviewUid);
    }
}
