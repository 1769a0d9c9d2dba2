// The search identifier, the grouping of answers into rows, the retrieve
// identifiers and the checks made before any association.
#include <QuerySearch.h>

#include <IniFile.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Reads one attribute's text, or a null QString when Value() is empty. An absent attribute and a
// key present with no value therefore compare the same, so tests that must tell them apart also
// call Exists().
QString keyOf(const dicom::DicomDataSet &set, quint16 group, quint16 element)
{
    return set.Attribute(group, element).Value().value_or(QString());
}

// The fields are filled by position in the brace lists below, so their order is the order every
// answer({...}) call follows. A field left as {} is a null QString and leaves that attribute out
// of the answer.
struct AnswerValues
{
    QString patientId, name, birth, sex, studyUid, date, time, modality, modalities, body, accession;
};

dicom::DicomDataSet answer(const AnswerValues &v)
{
    dicom::DicomDataSet set;
    // Pairs each group and element with the AnswerValues field it is filled from. The first pair,
    // for example, sets 0010,0020 from patientId.
    const std::pair<std::pair<quint16, quint16>, QString> values[] = {
        {{0x0010, 0x0020}, v.patientId}, {{0x0010, 0x0010}, v.name},      {{0x0010, 0x0030}, v.birth},
        {{0x0010, 0x0040}, v.sex},       {{0x0020, 0x000D}, v.studyUid},  {{0x0008, 0x0020}, v.date},
        {{0x0008, 0x0030}, v.time},      {{0x0008, 0x0060}, v.modality},  {{0x0008, 0x0061}, v.modalities},
        {{0x0018, 0x0015}, v.body},      {{0x0008, 0x0050}, v.accession},
    };
    // Only non-null fields are set. {} leaves the attribute out entirely rather than sending it
    // empty, which is how the grouping tests model an archive that did not return a key.
    for (const auto &[tag, value] : values)
        if (!value.isNull())
            set.SetText(tag.first, tag.second, value);
    return set;
}

} // namespace

// Four cases. Unticked gives "" whatever the dates. The same day twice gives one date. May 1 to
// May 9 gives "20240501-20240509". May 9 to May 1 gives only the first date, "20240509", not a
// range.
TEST(QueryCriteriaTest, ExaminationDateCriterion)
{
    const QDate may1(2024, 5, 1);
    const QDate may9(2024, 5, 9);
    struct Case
    {
        bool ticked;
        QDate first, second;
        const char *expected;
    } cases[] = {
        {false, may1, may9, ""},
        {true, may1, may1, "20240501"},
        {true, may1, may9, "20240501-20240509"},
        {true, may9, may1, "20240509"},
    };
    // The streamed values only reach the output when the check fails, naming the case that broke.
    for (const Case &c : cases)
        EXPECT_EQ(ExamDateCriterion(c.ticked, c.first, c.second), QString::fromLatin1(c.expected))
            << c.ticked << " " << qPrintable(c.first.toString()) << " " << qPrintable(c.second.toString());
}

// With no criteria at all, the identifier still carries the level STUDY and each of the twelve
// keys listed below, present but with no value, so the archive returns them.
TEST(QueryCriteriaTest, EmptyCriteriaSendEveryKeyEmptyAndTheLevel)
{
    const dicom::DicomDataSet identifier = BuildQueryIdentifier({});
    EXPECT_EQ(keyOf(identifier, 0x0008, 0x0052), QStringLiteral("STUDY"));
    const std::pair<quint16, quint16> keys[] = {{0x0010, 0x0020}, {0x0010, 0x0010}, {0x0008, 0x0020}, {0x0008, 0x0090},
                                                {0x0008, 0x0061}, {0x0008, 0x0060}, {0x0008, 0x0050}, {0x0020, 0x0010},
                                                {0x0020, 0x000D}, {0x0008, 0x0030}, {0x0010, 0x0030}, {0x0010, 0x0040}};
    for (const auto &[group, element] : keys) {
        const dicom::DicomAttribute attribute = identifier.Attribute(group, element);
        // Exists() and Value() are checked separately because keyOf alone cannot tell an empty key
        // from a missing one.
        EXPECT_TRUE(attribute.Exists()) << std::hex << group << "," << element;
        EXPECT_FALSE(attribute.Value().has_value()) << std::hex << group << "," << element;
    }
}

// Wildcards, apostrophes and ranges go into the identifier unchanged. The modality is sent under
// 0008,0061, the key this test's name gives as modalities in study, while 0008,0060 is present but
// empty.
TEST(QueryCriteriaTest, CriteriaAreSentAsTypedAndModalityAsModalitiesInStudy)
{
    QueryCriteria c;
    c.patientId = QStringLiteral("P*");
    c.patientName = QStringLiteral("O'BRIEN^M*");
    c.accession = QStringLiteral("ACC1");
    c.modality = QStringLiteral("MG");
    c.referringPhysician = QStringLiteral("WHO^DR");
    c.examDate = QStringLiteral("20240501-20240509");
    c.studyId = QStringLiteral("S1");
    c.studyUid = QStringLiteral("1.2.3");
    const dicom::DicomDataSet identifier = BuildQueryIdentifier(c);
    EXPECT_EQ(keyOf(identifier, 0x0010, 0x0020), c.patientId);
    EXPECT_EQ(keyOf(identifier, 0x0010, 0x0010), c.patientName);
    EXPECT_EQ(keyOf(identifier, 0x0008, 0x0050), c.accession);
    EXPECT_EQ(keyOf(identifier, 0x0008, 0x0061), QStringLiteral("MG"));
    EXPECT_TRUE(identifier.Attribute(0x0008, 0x0060).Exists());
    EXPECT_EQ(keyOf(identifier, 0x0008, 0x0060), QString()) << "Modality is a return key only";
    EXPECT_EQ(keyOf(identifier, 0x0008, 0x0090), c.referringPhysician);
    EXPECT_EQ(keyOf(identifier, 0x0008, 0x0020), c.examDate);
    EXPECT_EQ(keyOf(identifier, 0x0020, 0x0010), c.studyId);
    EXPECT_EQ(keyOf(identifier, 0x0020, 0x000D), c.studyUid);
}

// A name with a non-ASCII letter makes BuildQueryIdentifier put "ISO_IR 192" under 0008,0005, and
// the name itself comes back from the identifier unchanged.
TEST(QueryCriteriaTest, ANonAsciiCriterionIsMarkedAsUtf8)
{
    QueryCriteria c;
    c.patientName = QStringLiteral("MÜLLER*");
    const dicom::DicomDataSet identifier = BuildQueryIdentifier(c);
    EXPECT_EQ(keyOf(identifier, 0x0008, 0x0005), QStringLiteral("ISO_IR 192"));
    EXPECT_EQ(keyOf(identifier, 0x0010, 0x0010), c.patientName);
}

// Three answers for two patients. Patient A has two studies and patient B has one. Each patient
// gets one row followed by that patient's study rows, and the newest study comes first.
TEST(QueryResultsTest, AnswersOfPatientsAABGiveTwoGroups)
{
    dicom::DicomDataSets answers;
    answers.Add(answer({"A", "DOE^JANE", "19600102", "f", "1.1", "20240101", "101500", "MG", {}, "BREAST", "X1"}));
    answers.Add(answer({"A", "DOE^JANE", "19600102", "f", "1.2", "20240202", {}, {}, "MG\\US", {}, "X2"}));
    // This answer has no birth date, so B's patient row must show an empty date cell rather than a
    // formatted null date.
    answers.Add(answer({"B", "O'BRIEN^MARY^ANN", {}, "m", "2.1", "20240303", {}, {}, {}, {}, {}}));
    const std::vector<QueryResultRow> rows = GroupAnswers(answers);
    // 2 patient rows plus 3 study rows.
    ASSERT_EQ(rows.size(), 5u);

    struct Expected
    {
        bool patient;
        int group, study;
        std::array<QString, 6> cells;
        QString studyUid;
    } expected[] = {
        {true, 1, 0, {"A", "DOE, JANE", QLocale::system().toString(QDate(1960, 1, 2), QLocale::ShortFormat), "F", " ", " "}, {}},
        {false, 1, 1, {"20240202", "", "MG\\US", " ", "", "X2"}, "1.2"},
        {false, 1, 2, {"20240101", "101500", "MG", " ", "BREAST", "X1"}, "1.1"},
        {true, 2, 0, {"B", "O'BRIEN, MARY, ANN", "", "M", " ", " "}, {}},
        {false, 2, 1, {"20240303", "", "", " ", "", ""}, "2.1"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        // Tags every failure inside the loop with the row index.
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].patientRow, expected[i].patient);
        EXPECT_EQ(rows[i].group, expected[i].group);
        EXPECT_EQ(rows[i].study, expected[i].study);
        EXPECT_EQ(rows[i].cells, expected[i].cells);
        EXPECT_EQ(rows[i].studyUid, expected[i].studyUid);
    }
}

namespace {

// What a grid of grouped rows reads as: "A" for a patient row, "A 1.2" for
// a study row (patient ID, study UID), with group and study numbers.
QStringList gridOf(const std::vector<QueryResultRow> &rows)
{
    QStringList lines;
    // Patient rows read "ID gN". Study rows are indented two spaces and add the study UID and the
    // study number, so a whole grouping compares as one string list.
    for (const QueryResultRow &row : rows)
        lines << (row.patientRow ? QStringLiteral("%1 g%2").arg(row.patientId).arg(row.group)
                                 : QStringLiteral("  %1 %2 g%3 s%4").arg(row.patientId, row.studyUid).arg(row.group).arg(row.study));
    return lines;
}

} // namespace

// Groups are numbered in the order each patient ID first appears. Within a group, studies run
// newest first by date and then time. A study with a date but no time comes after the timed ones
// of that day, and undated studies come last.
TEST(QueryResultsTest, AnswersAreGroupedByPatientWhateverTheirOrder)
{
    struct Answer
    {
        const char *patientId, *studyUid, *date, *time;
    };
    struct Case
    {
        const char *name;
        std::vector<Answer> answers;
        QStringList expected;
    } cases[] = {
        {"interleaved, oldest first",
         {{"A", "1.1", "20200101", "090000"}, {"B", "2.1", "20210101", ""}, {"C", "3.1", "20220101", ""},
          {"A", "1.2", "20230101", ""}, {"B", "2.2", "20240101", ""}, {"A", "1.3", "20240601", ""},
          {"C", "3.2", "20190101", ""}},
         {"A g1", "  A 1.3 g1 s1", "  A 1.2 g1 s2", "  A 1.1 g1 s3", "B g2", "  B 2.2 g2 s1", "  B 2.1 g2 s2",
          "C g3", "  C 3.1 g3 s1", "  C 3.2 g3 s2"}},
        {"case-sensitive IDs stay apart",
         {{"A", "1.1", "20200101", ""}, {"B", "2.1", "20200101", ""}, {"A", "1.2", "20210101", ""},
          {"a", "4.1", "20200101", ""}},
         {"A g1", "  A 1.2 g1 s1", "  A 1.1 g1 s2", "B g2", "  B 2.1 g2 s1", "a g3", "  a 4.1 g3 s1"}},
        {"same day by time, undated last",
         {{"A", "1.1", "", ""}, {"A", "1.2", "20240101", "080000"}, {"A", "1.3", "20240101", "173000.5"},
          {"A", "1.4", "20240101", ""}},
         {"A g1", "  A 1.3 g1 s1", "  A 1.2 g1 s2", "  A 1.4 g1 s3", "  A 1.1 g1 s4"}},
    };
    for (const Case &c : cases) {
        dicom::DicomDataSets answers;
        for (const Answer &a : c.answers)
            answers.Add(answer({a.patientId, {}, {}, {}, a.studyUid, a.date, a.time, {}, {}, {}, {}}));
        EXPECT_EQ(gridOf(GroupAnswers(answers)), c.expected) << c.name;
    }
}

// Patient A's first answer has no name, birth date or sex. The third answer supplies them. The
// fourth answer's OTHER^NAME and M do not replace them, so the first value given for each cell is
// the one kept.
TEST(QueryResultsTest, APatientRowTakesValuesALaterAnswerGives)
{
    dicom::DicomDataSets answers;
    answers.Add(answer({"A", {}, {}, {}, "1.1", "20240101", {}, {}, {}, {}, {}}));
    answers.Add(answer({"B", "ROE^RICHARD", {}, "M", "2.1", "20240101", {}, {}, {}, {}, {}}));
    answers.Add(answer({"A", "DOE^JANE", "19600102", "F", "1.2", "20230101", {}, {}, {}, {}, {}}));
    answers.Add(answer({"A", "OTHER^NAME", {}, "M", "1.3", "20220101", {}, {}, {}, {}, {}}));
    const std::vector<QueryResultRow> rows = GroupAnswers(answers);
    // 2 patient rows plus 4 study rows.
    ASSERT_EQ(rows.size(), 6u);
    ASSERT_TRUE(rows[0].patientRow);
    const std::array<QString, 6> cells{QStringLiteral("A"), QStringLiteral("DOE, JANE"),
                                       QLocale::system().toString(QDate(1960, 1, 2), QLocale::ShortFormat),
                                       QStringLiteral("F"), QStringLiteral(" "), QStringLiteral(" ")};
    EXPECT_EQ(rows[0].cells, cells);
}

// An answer with no patient ID still forms group 1: one patient row and its study row.
TEST(QueryResultsTest, AnAnswerWithoutPatientIdStillGetsAGroup)
{
    dicom::DicomDataSets answers;
    answers.Add(answer({{}, "NONAME", {}, {}, "1.5", {}, {}, {}, {}, {}, {}}));
    const std::vector<QueryResultRow> rows = GroupAnswers(answers);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_TRUE(rows[0].patientRow);
    EXPECT_EQ(rows[0].group, 1);
}

// A patient row retrieves at PATIENT level with only the ID. A study row retrieves at STUDY level
// with the ID and UID. "PID 7", space included, is passed on exactly as the archive sent it.
TEST(QueryRetrieveTest, RowsAreRetrievedByTheValuesAsReceived)
{
    dicom::DicomDataSets answers;
    answers.Add(answer({"PID 7", "DOE^JANE", "19600102", "F", "1.2.7", "20240101", {}, {}, {}, {}, {}}));
    const std::vector<QueryResultRow> rows = GroupAnswers(answers);
    ASSERT_EQ(rows.size(), 2u);

    const RetrieveRequest patient = RetrieveRequestFor(rows[0]);
    EXPECT_EQ(patient.level, QStringLiteral("PATIENT"));
    EXPECT_EQ(patient.patientId, QStringLiteral("PID 7"));
    EXPECT_EQ(patient.studyUid, QString());

    const RetrieveRequest study = RetrieveRequestFor(rows[1]);
    EXPECT_EQ(study.level, QStringLiteral("STUDY"));
    EXPECT_EQ(study.patientId, QStringLiteral("PID 7"));
    EXPECT_EQ(study.studyUid, QStringLiteral("1.2.7"));

    // The identifier of the move carries exactly these keys.
    dicom::DicomQuery query;
    query.Level = patient.level;
    query.PatientID = patient.patientId;
    dicom::DicomDataSet identifier = query.MoveIdentifier();
    EXPECT_EQ(keyOf(identifier, 0x0008, 0x0052), QStringLiteral("PATIENT"));
    EXPECT_EQ(keyOf(identifier, 0x0010, 0x0020), QStringLiteral("PID 7"));
    // The name and birth date were in the answer but stay out of the move identifier.
    EXPECT_FALSE(identifier.Attribute(0x0020, 0x000D).Exists());
    EXPECT_FALSE(identifier.Attribute(0x0010, 0x0010).Exists());
    EXPECT_FALSE(identifier.Attribute(0x0010, 0x0030).Exists());

    // The same query object is reused, so PatientID from the patient move is still set. That is
    // why the study identifier below carries it too.
    query.Level = study.level;
    query.StudyUID = study.studyUid;
    identifier = query.MoveIdentifier();
    EXPECT_EQ(keyOf(identifier, 0x0008, 0x0052), QStringLiteral("STUDY"));
    EXPECT_EQ(keyOf(identifier, 0x0010, 0x0020), QStringLiteral("PID 7"));
    EXPECT_EQ(keyOf(identifier, 0x0020, 0x000D), QStringLiteral("1.2.7"));
    EXPECT_FALSE(identifier.Attribute(0x0010, 0x0010).Exists());
}

// The failure text starts with "Error <number>: <description>", then after a blank line names the
// archive's AE title, host and port, what it was asked to send, and where those settings live. At
// STUDY level it says "the study". At PATIENT level it says "the studies of patient" followed by
// the ID.
TEST(QueryRetrieveTest, AFailedRetrieveSaysWhichArchiveWasAskedToSendWhat)
{
    const QueryNode archive{QStringLiteral("Archive"), QStringLiteral("pacs.example"), 4242, ArchiveAETitle()};
    const QString study = RetrieveFailureText(archive, RetrieveRequest{QStringLiteral("STUDY"), QStringLiteral("P1"),
                                                                       QStringLiteral("1.2.3")},
                                              4001, QStringLiteral("The archive cannot be reached"));
    EXPECT_EQ(study, QStringLiteral("Error 4001: The archive cannot be reached\n\nThe archive TORMINAVELKO at "
                                    "pacs.example, port 4242, was asked to send the study (ArchiveHost and "
                                    "ArchivePort in section [DICOM] of qarvel.ini)."));
    const QString patient = RetrieveFailureText(archive, RetrieveRequest{QStringLiteral("PATIENT"), QStringLiteral("P1"), {}},
                                                4001, QStringLiteral("x"));
    EXPECT_TRUE(patient.contains(QStringLiteral("was asked to send the studies of patient P1 ("))) << qPrintable(patient);
}

// NodeProblem returns nothing when the settings are usable and a sentence otherwise. A local AE
// title of only spaces counts as missing, and port 0 is not valid.
TEST(QueryNodeTest, MissingSettingsAreToldBeforeAnyAssociation)
{
    const QueryNode good{QStringLiteral("Archive"), QStringLiteral("127.0.0.1"), 104, QStringLiteral("ARCH")};
    struct Case
    {
        QString localAet;
        QueryNode node;
        const char *says;   // nullptr: no problem
    } cases[] = {
        {QStringLiteral("QARVEL"), good, nullptr},
        {QString(), good, "no AE title of its own"},
        {QStringLiteral("  "), good, "no AE title of its own"},
        {QStringLiteral("QARVEL"), {QStringLiteral("Archive"), QString(), 104, QStringLiteral("ARCH")}, "has no host"},
        {QStringLiteral("QARVEL"), {QStringLiteral("Archive"), QStringLiteral("h"), 0, QStringLiteral("ARCH")}, "no valid port"},
        {QStringLiteral("QARVEL"), {QStringLiteral("Archive"), QStringLiteral("h"), 104, QString()}, "has no AE title"},
    };
    for (const Case &c : cases) {
        const auto problem = NodeProblem(c.localAet, c.node);
        if (!c.says) {
            // gtest evaluates the streamed message only when the check fails, that is when the
            // optional holds a value, so *problem is not read from an empty optional.
            EXPECT_FALSE(problem.has_value()) << qPrintable(*problem);
        } else {
            ASSERT_TRUE(problem.has_value()) << c.says;
            EXPECT_TRUE(problem->contains(QString::fromLatin1(c.says))) << qPrintable(*problem);
        }
    }
}

// The ini path points into an empty temporary directory, so the first read sees no file and gets
// the defaults.
TEST(QueryNodeTest, TheArchiveComesFromTheIniFileWithDefaults)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("qarvel.ini"));
    QueryNode node = ArchiveNode(ini);
    EXPECT_EQ(node.aeTitle, QStringLiteral("TORMINAVELKO"));
    EXPECT_EQ(node.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(node.port, 1111);

    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("ArchiveHost"), QStringLiteral("pacs.local"), ini);
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("ArchivePort"), QStringLiteral("4242"), ini);
    node = ArchiveNode(ini);
    EXPECT_EQ(node.host, QStringLiteral("pacs.local"));
    EXPECT_EQ(node.port, 4242);

    // A port that is not a number falls back to the default 1111, not to 0.
    WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("ArchivePort"), QStringLiteral("many"), ini);
    EXPECT_EQ(ArchiveNode(ini).port, 1111);
}

// With no ini file the timeouts are 10 and 30 seconds. A zero or negative value, a non-number, or
// 99999 falls back to the default, while 3 and 120 are taken.
TEST(QueryNodeTest, TimeoutsComeFromTheIniFileWithDefaults)
{
    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("qarvel.ini"));
    QueryTimeouts timeouts = ReadQueryTimeouts(ini);
    EXPECT_EQ(timeouts.connectSeconds, 10);
    EXPECT_EQ(timeouts.answerSeconds, 30);
    struct Case
    {
        const char *connect, *answer;
        int expectedConnect, expectedAnswer;
    } cases[] = {{"3", "120", 3, 120}, {"0", "-5", 10, 30}, {"soon", "99999", 10, 30}};
    for (const Case &c : cases) {
        // Both keys are written in every case, so no case inherits a value left by the one before.
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("QueryConnectSeconds"), QString::fromLatin1(c.connect), ini);
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("QueryAnswerSeconds"), QString::fromLatin1(c.answer), ini);
        timeouts = ReadQueryTimeouts(ini);
        EXPECT_EQ(timeouts.connectSeconds, c.expectedConnect) << c.connect;
        EXPECT_EQ(timeouts.answerSeconds, c.expectedAnswer) << c.answer;
    }
}

// RunQuery itself checks the calling AE title. It is never set here, so the call must throw an
// AppError of kind DicomNetwork whose text mentions LocalAET. Reaching FAIL() means the query went
// ahead without it.
TEST(QueryNodeTest, TheQueryClientRefusesIncompleteSettingsItself)
{
    dicom::DicomQuery query;
    query.CalledAETitle = QStringLiteral("ARCH");
    query.Node = QStringLiteral("127.0.0.1");
    query.Port = 104;
    try {
        query.RunQuery(BuildQueryIdentifier({}));
        FAIL() << "an empty calling AE title was sent";
    } catch (const AppError &e) {
        EXPECT_EQ(e.number(), ErrorNumber::DicomNetwork);
        EXPECT_TRUE(e.description().contains(QStringLiteral("LocalAET"))) << qPrintable(e.description());
    }
}

TEST(QueryArchiveSettingsTest, TheDocumentedExampleReadsAsItSays)
{
    QFile readme(QStringLiteral(QARVEL_SOURCE_DIR "/docs/program-folder.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    // The indented [DICOM] block that sets the archive, up to its blank line.
    QStringList block;
    // The outer loop stops as soon as a block is found. A [DICOM] block that never mentions
    // ArchiveHost is skipped and the search goes on.
    for (qsizetype i = 0; i < lines.size() && block.isEmpty(); ++i) {
        if (lines[i].trimmed() != QLatin1String("[DICOM]"))
            continue;
        QStringList candidate;
        // Starting at i keeps the [DICOM] header in the block. The block ends at the first blank
        // line or at the end of the file.
        for (qsizetype j = i; j < lines.size() && !lines[j].trimmed().isEmpty(); ++j)
            candidate << lines[j];
        if (candidate.join(QLatin1Char('\n')).contains(QLatin1String("ArchiveHost")))
            block = candidate;
    }
    ASSERT_FALSE(block.isEmpty()) << "docs/program-folder.md has no [DICOM] example with ArchiveHost";

    QTemporaryDir dir;
    const QString ini = dir.filePath(QStringLiteral("qarvel.ini"));
    QFile file(ini);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write(block.join(QLatin1Char('\n')).toUtf8() + "\n");
    file.close();
    // A sentinel default, so a key the reader could not find cannot pass as an expected value.
    const QString absent = QStringLiteral("<absent>");
    EXPECT_EQ(ReadIniString(QStringLiteral("DICOM"), QStringLiteral("ArchiveHost"), absent, ini),
              QStringLiteral("127.0.0.1"));
    EXPECT_EQ(ReadIniString(QStringLiteral("DICOM"), QStringLiteral("ArchivePort"), absent, ini), QStringLiteral("1111"));
    const QueryNode node = ArchiveNode(ini);
    EXPECT_EQ(node.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(node.port, 1111);
}
