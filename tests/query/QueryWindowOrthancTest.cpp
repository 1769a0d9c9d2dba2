// The query window end to end against a second, independent archive
// (Orthanc): search by patient ID, name, date range and modality, and
// retrieves of a study and of a patient into the study list.
#include "ArchivePeer.h"
#include "RetrieveStation.h"

#include <QueryForm.h>

#include <TestWait.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>

namespace {

// Fixture putting a running Orthanc archive, loaded with the shared content, behind the query
// window; each test starts with the window open and nothing retrieved.
class QueryWindowOrthanc : public RetrieveStation
{
protected:
    void SetUp() override
    {
        if (!OrthancArchive::Installed())
            GTEST_SKIP() << "Orthanc is not installed (scripts/install-deps.sh installs it)";
        // The base setup comes first: it builds the content and picks haldune's port, both used by
        // the next lines.
        RetrieveStation::SetUp();
        // The archive learns title QARVEL at haldune's port before it starts, so retrieves can
        // send images back to the workstation.
        archive.addDestination(QStringLiteral("QARVEL"), halduneListens());
        ASSERT_TRUE(archive.start()) << qPrintable(archive.error());
        QTemporaryDir staging;
        // The staging folder is removed when SetUp returns, after store() has returned.
        ASSERT_TRUE(archive.store(content.writeInto(staging.path()))) << qPrintable(archive.error());
        // Until this runs, form and grid are null.
        useArchive(archive.aeTitle(), archive.port());
    }
    void TearDown() override
    {
        archive.stop();
        RetrieveStation::TearDown();
    }

    OrthancArchive archive;
};

} // namespace

TEST_F(QueryWindowOrthanc, SearchesShowTheRightGroups)
{
    // A search by ID gives one patient row (row 0, name in column 1, sex in column 3) followed by
    // that patient's two study rows.
    search(QStringLiteral("P-APOS"));
    ASSERT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("O'BRIEN, MARY"));
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("F"));
    EXPECT_EQ(studyUidsShown(), (QSet<QString>{content.apostropheFirst.studyUid, content.apostropheSecond.studyUid}));
    for (int r : {1, 2})
        EXPECT_EQ(grid->item(r, 2)->text(), QStringLiteral("MG")) << "the modality comes from Modalities in Study";

    // With no ID, only the exam date range applies; the second apostrophe study and the Latin
    // study are expected inside it.
    search(QString(), QDate(2024, 3, 15), QDate(2024, 5, 31));
    EXPECT_EQ(studyUidsShown(), (QSet<QString>{content.apostropheSecond.studyUid, content.latin.studyUid}));
    const int latin = patientRow(QStringLiteral("P-LATIN"));
    ASSERT_GE(latin, 0);
    EXPECT_EQ(grid->item(latin, 1)->text(), QStringLiteral("MÜLLER, JÖRG"));

    // A name with an apostrophe, typed as it is.
    form->findChild<QLineEdit *>(QStringLiteral("txtPatientName"))->setText(QStringLiteral("O'BRIEN*"));
    // The ID is empty, so the name with its trailing wildcard is the only criterion; both studies
    // of that patient must come back.
    search(QString());
    EXPECT_EQ(studyUidsShown(), (QSet<QString>{content.apostropheFirst.studyUid, content.apostropheSecond.studyUid}));
    form->findChild<QLineEdit *>(QStringLiteral("txtPatientName"))->clear();

    // The modality criterion matches the modalities of the whole study.
    auto *modality = form->findChild<QComboBox *>(QStringLiteral("cboModality"));
    // With MG and no other criterion all three studies of the content are expected, with CT none,
    // and an empty result shows no message.
    modality->setCurrentText(QStringLiteral("MG"));
    search(QString());
    EXPECT_EQ(studyUidsShown().size(), 3);
    modality->setCurrentText(QStringLiteral("CT"));
    search(QString());
    EXPECT_TRUE(studyUidsShown().isEmpty());
    EXPECT_TRUE(messages->shown.empty());
}

TEST_F(QueryWindowOrthanc, RetrievesBringExactlyTheChosenStudyOrPatient)
{
    // An empty search lists every patient, so both the Latin study row and the P-APOS patient row
    // can be found.
    search(QString());
    retrieve(studyRow(content.latin.studyUid));
    EXPECT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    ASSERT_TRUE(studyListShows({content.latin.studyUid}));
    // The study list may show the study before all its images are filed, hence the second wait for
    // three images.
    EXPECT_TRUE(WaitUntil([&] { return filedImages() == 3; }, 30000)) << filedImages();
    EXPECT_EQ(listedStudies(), QSet<QString>{content.latin.studyUid});

    // Retrieving the patient row brings both its studies; the count going from three to seven
    // means they add four images.
    retrieve(patientRow(QStringLiteral("P-APOS")));
    EXPECT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    const QSet<QString> all{content.latin.studyUid, content.apostropheFirst.studyUid, content.apostropheSecond.studyUid};
    ASSERT_TRUE(studyListShows(all));
    EXPECT_TRUE(WaitUntil([&] { return filedImages() == 7; }, 30000)) << filedImages();
    EXPECT_EQ(listedStudies(), all);
}

TEST_F(QueryWindowOrthanc, RetrievingAStudyTheArchiveDoesNotHoldIsToldInWords)
{
    search(QStringLiteral("P-LATIN"));
    ASSERT_EQ(grid->rowCount(), 2);
    std::vector<QueryResultRow> rows = form->ResultRows();
    // The study row's UID is replaced with one the archive does not hold and the rows are shown
    // again, so Retrieve asks for a study that is not there.
    rows[1].studyUid = QStringLiteral("1.2.826.0.1.99.2");
    form->ShowResults(rows);
    retrieve(1);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Error 4001: "))) << qPrintable(messages->shown[0].text);
    EXPECT_EQ(filedImages(), 0);
}

TEST_F(QueryWindowOrthanc, AnswersArrivingInterleavedAreGroupedOnePatientRowEachNewestStudyFirst)
{
    // Three patients of three studies each, sent to the archive in turns
    // and with their dates out of order.
    const QString patients[] = {QStringLiteral("P-ONE"), QStringLiteral("P-TWO"), QStringLiteral("P-THREE")};
    // Each round uses one year for all patients, in the order 2021, 2024, 2022, and the month
    // tells patients apart: round 1 with p 1 gives year 2024, month 2, day 10.
    const int years[] = {2021, 2024, 2022};
    QTemporaryDir staging;
    QStringList files;
    QMap<QString, QStringList> newestFirst;   // patient -> study UIDs, newest first
    std::vector<std::pair<QDate, QString>> studiesOf[3];
    for (int round = 0; round < 3; ++round) {
        for (int p = 0; p < 3; ++p) {
            const QDate date(years[round], p + 1, 10);
            const ArchiveStudy study = MakeArchiveStudy(patients[p], QStringLiteral("GROUP^") + patients[p], date, 1,
                                                        false, QStringLiteral("ACC-%1-%2").arg(p).arg(round));
            for (const fixtures::DicomFixtureBuilder &image : study.images)
                files << image.writeInto(staging.path());
            studiesOf[p].emplace_back(date, study.studyUid);
        }
    }
    for (int p = 0; p < 3; ++p) {
        // Sorting each patient's studies by descending date gives the order the grid should show.
        std::sort(studiesOf[p].begin(), studiesOf[p].end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[date, uid] : studiesOf[p])
            newestFirst[patients[p]] << uid;
    }
    ASSERT_TRUE(archive.store(files)) << qPrintable(archive.error());

    // The archive's own order mixes the patients: one patient's answers do not
    // all come one after the other.
    dicom::DicomQuery raw = QueryFor(QStringLiteral("QARVEL"), {QStringLiteral("Archive"), QStringLiteral("127.0.0.1"),
                                                                archive.port(), archive.aeTitle()});
    // A raw query with an empty identifier shows the order the archive answers in, before the
    // window regroups it.
    const dicom::DicomDataSets answers = raw.RunQuery(BuildQueryIdentifier({}));
    QStringList order;
    for (const dicom::DicomDataSet &answer : answers)
        order << answer.Attribute(0x0010, 0x0020).Value().value_or(QString());
    // Consecutive equal IDs collapse into runs; more runs than distinct patients means a patient's
    // answers were split, e.g. ONE TWO ONE gives three runs for two patients. It is only an
    // EXPECT, so the grouping below is still checked.
    QStringList runs;   // patient IDs of consecutive runs
    for (const QString &id : order)
        if (runs.isEmpty() || runs.back() != id)
            runs << id;
    EXPECT_GT(runs.size(), QSet<QString>(runs.begin(), runs.end()).size())
        << "the archive answered patient by patient, the test proves nothing: " << qPrintable(order.join(' '));

    search(QString());
    ASSERT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    const std::vector<QueryResultRow> &rows = form->ResultRows();
    QStringList patientRows;
    QMap<QString, QStringList> shown;   // patient -> study UIDs in grid order
    QString current;
    // Each study row must follow a patient row of the same ID; each patient's study UIDs are
    // collected in grid order.
    for (size_t r = 0; r < rows.size(); ++r) {
        if (rows[r].patientRow) {
            current = rows[r].patientId;
            patientRows << current;
            EXPECT_EQ(grid->item(static_cast<int>(r), 0)->text(), current);
        } else {
            EXPECT_EQ(rows[r].patientId, current) << "study row " << r << " stands under another patient";
            EXPECT_EQ(grid->item(static_cast<int>(r), 8)->text(), rows[r].studyUid);
            shown[current] << rows[r].studyUid;
        }
    }
    EXPECT_EQ(patientRows.size(), QSet<QString>(patientRows.begin(), patientRows.end()).size())
        << "one row per patient: " << qPrintable(patientRows.join(' '));
    EXPECT_EQ(patientRows.size(), 5) << "the three patients and the two of the archive's usual content";
    for (const QString &patient : patients) {
        EXPECT_TRUE(patientRows.contains(patient)) << qPrintable(patient);
        EXPECT_EQ(shown.value(patient), newestFirst.value(patient)) << qPrintable(patient) << " newest first";
    }

    // Unfolding a patient shows all three of its studies.
    const int one = patientRow(QStringLiteral("P-ONE"));
    ASSERT_GE(one, 0);
    // The count below stops at the next patient row, so only P-ONE's study rows are checked.
    form->ToggleStudyRows(rows[static_cast<size_t>(one)].group, one);
    int visible = 0;
    for (int r = one + 1; r < grid->rowCount() && !rows[static_cast<size_t>(r)].patientRow; ++r)
        visible += grid->isRowHidden(r) ? 0 : 1;
    EXPECT_EQ(visible, 3);
}
