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

namespace {

class QueryWindowOrthanc : public RetrieveStation
{
protected:
    void SetUp() override
    {
        if (!OrthancArchive::Installed())
            GTEST_SKIP() << "Orthanc is not installed (scripts/install-deps.sh installs it)";
        RetrieveStation::SetUp();
        archive.addDestination(QStringLiteral("QARVEL"), halduneListens());
        ASSERT_TRUE(archive.start()) << qPrintable(archive.error());
        QTemporaryDir staging;
        ASSERT_TRUE(archive.store(content.writeInto(staging.path()))) << qPrintable(archive.error());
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
    search(QStringLiteral("P-APOS"));
    ASSERT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    ASSERT_EQ(grid->rowCount(), 3);
    EXPECT_EQ(grid->item(0, 1)->text(), QStringLiteral("O'BRIEN, MARY"));
    EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("F"));
    EXPECT_EQ(studyUidsShown(), (QSet<QString>{content.apostropheFirst.studyUid, content.apostropheSecond.studyUid}));
    for (int r : {1, 2})
        EXPECT_EQ(grid->item(r, 2)->text(), QStringLiteral("MG")) << "the modality comes from Modalities in Study";

    search(QString(), QDate(2024, 3, 15), QDate(2024, 5, 31));
    EXPECT_EQ(studyUidsShown(), (QSet<QString>{content.apostropheSecond.studyUid, content.latin.studyUid}));
    const int latin = patientRow(QStringLiteral("P-LATIN"));
    ASSERT_GE(latin, 0);
    EXPECT_EQ(grid->item(latin, 1)->text(), QStringLiteral("MÜLLER, JÖRG"));

    // A name with an apostrophe, typed as it is.
    form->findChild<QLineEdit *>(QStringLiteral("txtPatientName"))->setText(QStringLiteral("O'BRIEN*"));
    search(QString());
    EXPECT_EQ(studyUidsShown(), (QSet<QString>{content.apostropheFirst.studyUid, content.apostropheSecond.studyUid}));
    form->findChild<QLineEdit *>(QStringLiteral("txtPatientName"))->clear();

    // The modality criterion matches the modalities of the whole study.
    auto *modality = form->findChild<QComboBox *>(QStringLiteral("cboModality"));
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
    search(QString());
    retrieve(studyRow(content.latin.studyUid));
    EXPECT_TRUE(messages->shown.empty()) << qPrintable(messages->shown.front().text);
    ASSERT_TRUE(studyListShows({content.latin.studyUid}));
    EXPECT_TRUE(WaitUntil([&] { return filedImages() == 3; }, 30000)) << filedImages();
    EXPECT_EQ(listedStudies(), QSet<QString>{content.latin.studyUid});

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
    rows[1].studyUid = QStringLiteral("1.2.826.0.1.99.2");
    form->ShowResults(rows);
    retrieve(1);
    ASSERT_EQ(messages->shown.size(), 1u);
    EXPECT_TRUE(messages->shown[0].text.startsWith(QStringLiteral("Error 4001: "))) << qPrintable(messages->shown[0].text);
    EXPECT_EQ(filedImages(), 0);
}
