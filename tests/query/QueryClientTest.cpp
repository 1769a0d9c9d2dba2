// The query client against a real archive (dcmqrscp) and a real move
// destination (storescp), both on 127.0.0.1 on free ports.
#include "ArchiveFixtures.h"
#include "ArchivePeer.h"

#include <QuerySearch.h>

#include <ChildProcess.h>
#include <TestWait.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Serves as the calling AE title, the move destination and storescp's own title, so these three
// uses must stay identical.
const QString LocalAet = QStringLiteral("QARVEL");

class QueryClient : public ::testing::Test
{
protected:
    // The content is built once for the whole suite. Each test writes the same builders into its
    // own archive, so UIDs match between tests.
    static void SetUpTestSuite()
    {
        dicom::InitialiseDicomToolkit();
        content = new ArchiveContent(ArchiveContent::Make());
    }
    static void TearDownTestSuite()
    {
        delete content;
        content = nullptr;
    }

    // The storescp port is registered as a destination before start, because destinations are
    // written into the configuration only at start. The files are indexed before start too.
    // storescp itself runs only in the tests that call startStorescp.
    void SetUp() override
    {
        receivedDir = received.path() + QStringLiteral("/");
        storescuPort = FreeLocalPort();
        archive.addDestination(LocalAet, storescuPort);
        ASSERT_TRUE(archive.index(content->writeInto(archive.storage()))) << qPrintable(archive.error());
        ASSERT_TRUE(archive.start()) << qPrintable(archive.error());
    }

    // Reads archive.port() on every call, so a query built after a restart goes to the new port.
    dicom::DicomQuery query() const
    {
        QueryNode node{QStringLiteral("Archive"), QStringLiteral("127.0.0.1"), archive.port(), archive.aeTitle()};
        dicom::DicomQuery q = QueryFor(LocalAet, node);
        q.ConnectTimeoutSeconds = 3;
        q.AnswerTimeoutSeconds = 10;
        q.MoveDestination = LocalAet;
        return q;
    }
    // The tests below expect each patient row to come before that patient's study rows.
    std::vector<QueryResultRow> search(const QueryCriteria &criteria)
    {
        dicom::DicomQuery q = query();
        return GroupAnswers(q.RunQuery(BuildQueryIdentifier(criteria)));
    }
    // Patient rows are skipped, so the set holds only the UIDs of study rows.
    static QSet<QString> studyUids(const std::vector<QueryResultRow> &rows)
    {
        QSet<QString> uids;
        for (const QueryResultRow &r : rows)
            if (!r.patientRow)
                uids.insert(r.studyUid);
        return uids;
    }
    // storescp writes what it receives into receivedDir (-od) and listens on the port that SetUp
    // registered for LocalAet. The wait makes sure it listens before any move starts.
    void startStorescp()
    {
        ASSERT_TRUE(storescp.start(QStringLiteral("storescp"),
                                   {QStringLiteral("-od"), receivedDir, QStringLiteral("-aet"), LocalAet,
                                    QString::number(storescuPort)}))
            << qPrintable(storescp.error());
        ASSERT_TRUE(WaitForLocalPort(storescuPort, 10000));
    }
    // A file without an instance UID adds an empty string, which no expected set contains.
    QSet<QString> receivedInstances() const
    {
        QSet<QString> uids;
        for (const QString &name : QDir(receivedDir).entryList(QDir::Files)) {
            const dicom::DicomImage image = dicom::ReadDicomImage(receivedDir + name);
            uids.insert(image.InstanceUID().value_or(QString()));
        }
        return uids;
    }
    static QSet<QString> instancesOf(std::initializer_list<const ArchiveStudy *> studies)
    {
        QSet<QString> uids;
        for (const ArchiveStudy *s : studies)
            for (const auto &image : s->images)
                uids.insert(image.instanceUidValue());
        return uids;
    }

    // One instance is shared by every test. Each test fixture has its own archive, received folder
    // and storescp.
    static ArchiveContent *content;
    DcmqrscpArchive archive;
    QTemporaryDir received;
    QString receivedDir;
    quint16 storescuPort = 0;
    ChildProcess storescp;
};

ArchiveContent *QueryClient::content = nullptr;

} // namespace

// P-APOS has two studies, so the search gives three rows. The caret in "O'BRIEN^MARY" is shown as
// ", ", and the birth date uses the system short format.
TEST_F(QueryClient, ASearchByPatientIdFindsThatPatientsStudiesWithTheShownKeys)
{
    QueryCriteria criteria;
    criteria.patientId = QStringLiteral("P-APOS");
    const std::vector<QueryResultRow> rows = search(criteria);
    ASSERT_EQ(rows.size(), 3u) << "one patient row and two study rows";
    EXPECT_TRUE(rows[0].patientRow);
    EXPECT_EQ(rows[0].cells[0], QStringLiteral("P-APOS"));
    EXPECT_EQ(rows[0].cells[1], QStringLiteral("O'BRIEN, MARY"));
    EXPECT_EQ(rows[0].cells[2], QLocale::system().toString(QDate(1961, 7, 14), QLocale::ShortFormat))
        << "the birth date is asked for, so it comes back";
    EXPECT_EQ(rows[0].cells[3], QStringLiteral("F"));
    EXPECT_EQ(studyUids(rows), (QSet<QString>{content->apostropheFirst.studyUid, content->apostropheSecond.studyUid}));
    for (size_t i = 1; i < rows.size(); ++i) {
        // In a study row, cell 1 holds the study time and cell 5 the accession number.
        EXPECT_EQ(rows[i].cells[1], QStringLiteral("093000")) << "the study time is asked for, so it comes back";
        EXPECT_TRUE(rows[i].cells[5].startsWith(QStringLiteral("ACC-A")));
    }
}

TEST_F(QueryClient, ASearchByDateRangeFindsOnlyTheStudiesInIt)
{
    QueryCriteria criteria;
    // The range is 2024-03-15 to 2024-05-31. P-APOS's 2024-03-01 study falls outside it, while
    // 2024-05-10 and P-LATIN's 2024-04-02 fall inside. That gives two studies of two patients, so
    // two patient rows.
    criteria.examDate = ExamDateCriterion(true, QDate(2024, 3, 15), QDate(2024, 5, 31));
    const std::vector<QueryResultRow> rows = search(criteria);
    EXPECT_EQ(studyUids(rows), (QSet<QString>{content->apostropheSecond.studyUid, content->latin.studyUid}));
    int patients = 0;
    for (const QueryResultRow &r : rows)
        patients += r.patientRow ? 1 : 0;
    EXPECT_EQ(patients, 2);
}

TEST_F(QueryClient, ALatinOneNameIsShownAsWritten)
{
    QueryCriteria criteria;
    criteria.patientId = QStringLiteral("P-LATIN");
    const std::vector<QueryResultRow> rows = search(criteria);
    // One patient row and its single study row.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells[1], QStringLiteral("MÜLLER, JÖRG"));
}

TEST_F(QueryClient, AnAnswerInAnotherCharacterSetIsShownInIt)
{
    // "ИВАНОВА^ОЛЬГА" in ISO 8859-5: read as Latin-1 it would be mojibake.
    const QString name = QStringLiteral("ИВАНОВА^ОЛЬГА");
    QByteArray bytes;
    for (QChar c : name)
        bytes.append(c == QLatin1Char('^') ? '^' : static_cast<char>(c.unicode() - 0x0410 + 0xB0));
    fixtures::DicomFixtureBuilder image;
    // setRaw stores the bytes unconverted, so only the ISO_IR 144 character set says how to read
    // them.
    image.characterSet(QStringLiteral("ISO_IR 144"))
        .patientId(QStringLiteral("P-CYR"))
        .setRaw(0x0010, 0x0010, bytes)
        .studyUid(dicom::NewUID())
        .studyDate(QDate(2024, 7, 1))
        .size(32, 32);
    // The archive is stopped, the extra file is indexed, and the archive starts again. The restart
    // takes a new port, and query() follows it through port().
    archive.stop();
    ASSERT_TRUE(archive.index({image.writeInto(archive.storage())}));
    ASSERT_TRUE(archive.start()) << qPrintable(archive.error());

    QueryCriteria criteria;
    criteria.patientId = QStringLiteral("P-CYR");
    const std::vector<QueryResultRow> rows = search(criteria);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells[1], QStringLiteral("ИВАНОВА, ОЛЬГА"));
}

TEST_F(QueryClient, MovingAStudyBringsExactlyThatStudy)
{
    startStorescp();
    dicom::DicomQuery q = query();
    q.Level = QStringLiteral("STUDY");
    q.PatientID = content->apostropheSecond.patientId;
    q.StudyUID = content->apostropheSecond.studyUid;
    dicom::MoveOutcome outcome;
    ASSERT_NO_THROW(q.StartMove(&outcome));
    // A completed count of 2 is exactly the number of images in the second P-APOS study. The set
    // check below shows that the first study did not come along.
    EXPECT_EQ(outcome.completed, 2);
    EXPECT_EQ(receivedInstances(), instancesOf({&content->apostropheSecond}));
}

TEST_F(QueryClient, MovingAPatientBringsAllItsStudiesAndNothingElse)
{
    startStorescp();
    dicom::DicomQuery q = query();
    q.Level = QStringLiteral("PATIENT");
    q.PatientID = QStringLiteral("P-APOS");
    // A patient-level move must bring both P-APOS studies and none of P-LATIN's images.
    ASSERT_NO_THROW(q.StartMove());
    EXPECT_EQ(receivedInstances(), instancesOf({&content->apostropheFirst, &content->apostropheSecond}));
}

TEST_F(QueryClient, FailuresOfAMoveAreToldWithTheirReason)
{
    startStorescp();
    struct Case
    {
        const char *name;
        QString destination, studyUid;
        const char *says;
    } cases[] = {
        {"unknown destination", QStringLiteral("NOBODY"), content->latin.studyUid, "status 0x"},
        {"unknown study", LocalAet, QStringLiteral("1.2.3.4.5.6.7"), "nothing"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        dicom::DicomQuery q = query();
        q.MoveDestination = c.destination;
        q.Level = QStringLiteral("STUDY");
        q.PatientID = QStringLiteral("P-LATIN");
        q.StudyUID = c.studyUid;
        try {
            q.StartMove();
            ADD_FAILURE() << "the move was taken for a success";
        } catch (const AppError &e) {
            EXPECT_EQ(e.number(), ErrorNumber::DicomNetwork);
            EXPECT_TRUE(e.description().contains(QString::fromLatin1(c.says))) << qPrintable(e.description());
        }
    }
    // Neither failed move may leave a file with storescp.
    EXPECT_TRUE(receivedInstances().isEmpty());
}

TEST_F(QueryClient, AnArchiveThatIsDownOrSilentIsToldWithinTheTimeout)
{
    struct Case
    {
        const char *name;
        bool listens;   // a listener that takes the connection but never answers
        const char *says;
    } cases[] = {
        {"nobody listens", false, "cannot be reached"},
        {"silent listener", true, "cannot be reached"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer silent;
        // This port is free but nothing binds it, so the connection is refused. In the listening
        // case, it is replaced by the server's port.
        quint16 port = FreeLocalPort();
        if (c.listens) {
            // The listen queue takes the connection without any call to accept, and nothing ever
            // answers on it.
            ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
            port = silent.serverPort();
        }
        dicom::DicomQuery q = QueryFor(LocalAet, {QStringLiteral("Down"), QStringLiteral("127.0.0.1"), port,
                                                  QStringLiteral("DOWN")});
        q.ConnectTimeoutSeconds = 2;
        QElapsedTimer timer;
        timer.start();
        try {
            q.RunQuery(BuildQueryIdentifier({}));
            ADD_FAILURE() << "a search of a dead archive succeeded";
        } catch (const AppError &e) {
            EXPECT_TRUE(e.description().contains(QString::fromLatin1(c.says))) << qPrintable(e.description());
        }
        EXPECT_LT(timer.elapsed(), 5000);
    }
}
