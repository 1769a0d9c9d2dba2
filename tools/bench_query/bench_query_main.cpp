// qarvel-bench-query [studies] [patients] [--rounds N] [--ports FIRST-LAST]
//
// Against local archives on free ports (within FIRST-LAST when given), prints:
// - a search answered with `studies` studies (default 1000) of `patients`
//   patients (default 500): the time of the C-FIND itself, and the time from
//   the last answer until the query window shows the grouped rows (goal:
//   under 1 s), median of five; from dcmqrscp (which holds at most 500
//   studies, so half the count there) and from Orthanc when it is installed;
// - the retrieve of a study of 4 full-size mammograms (3328 x 4096, 16 bit)
//   into a profile served by haldune and sondrix, until every image is filed
//   and the study list shows the study, from dcmqrscp and from Orthanc: in N
//   rounds (default 5, at least 3), each starting with the machine's load,
//   once with DCMTK's movescu as the move client and once with the
//   workstation's own, each on a study of its own, which goes first
//   alternating; medians and ranges (goal: ours under 2x movescu plus the
//   registrar).
// Runs on the offscreen platform unless another is set.
#include "ArchivePeer.h"

#include <QueryForm.h>
#include <QuerySearch.h>
#include <StudyList.h>
#include <StudyListModel.h>

#include <ChildProcess.h>
#include <DbConnection.h>
#include <DicomFixtureBuilder.h>
#include <IniFile.h>
#include <StudyDatabase.h>
#include <TestWait.h>

#include "BenchCommandLine.h"
#include "BenchRounds.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <type_traits>
#include <vector>

namespace {

const QString LocalAet = QStringLiteral("QARVEL");

double ms(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

// One study of `images` images; the paths written into `folder`.
QStringList writeStudy(const QString &folder, const QString &patientId, const QString &studyUid, int images,
                       int width, int height, const QDate &date)
{
    QStringList paths;
    const QString series = dicom::NewUID();
    const char *views[][2] = {{"R", "CC"}, {"L", "CC"}, {"R", "MLO"}, {"L", "MLO"}};
    for (int i = 0; i < images; ++i) {
        fixtures::DicomFixtureBuilder b;
        b.patient(patientId, QStringLiteral("BENCH^PATIENT^%1").arg(patientId))
            .birthDate(QDate(1960, 1, 1))
            .sex(QStringLiteral("F"))
            .studyUid(studyUid)
            .studyDate(date)
            .studyTime(QTime(8, 0))
            .accessionNumber(QStringLiteral("ACC-%1").arg(studyUid.right(6)))
            .seriesUid(series)
            .modality(QStringLiteral("MG"))
            .view(QString::fromLatin1(views[i % 4][0]), QString::fromLatin1(views[i % 4][1]))
            .instanceNumber(i + 1)
            .size(width, height);
        paths << b.writeInto(folder);
    }
    return paths;
}

template <typename Archive>
void benchSearch(const char *name, int studies, int patients)
{
    Archive archive;
    archive.addDestination(LocalAet, FreeLocalPort());   // Orthanc answers known peers only
    QTemporaryDir staging;
    QStringList files;
    for (int s = 0; s < studies; ++s) {
        // The studies of one patient lie together, as an archive answers them.
        const int patient = s * patients / studies;
        files << writeStudy(staging.path(), QStringLiteral("BP%1").arg(patient, 5, 10, QLatin1Char('0')),
                            dicom::NewUID(), 1, 16, 16, QDate(2020, 1, 1).addDays(s));
    }
    if (!archive.start() || !archive.store(files)) {
        std::printf("search: %s failed: %s\n", name, qPrintable(archive.error()));
        return;
    }
    QueryForm form;
    form.show();
    std::vector<double> network, shown;
    for (int round = 0; round < 5; ++round) {
        dicom::DicomQuery query = QueryFor(LocalAet, {QStringLiteral("Bench"), QStringLiteral("127.0.0.1"),
                                                      archive.port(), archive.aeTitle()});
        QElapsedTimer timer;
        timer.start();
        dicom::DicomDataSets answers;
        try {
            answers = query.RunQuery(BuildQueryIdentifier({}));
        } catch (const AppError &e) {
            std::printf("search on %s failed: %s\n", name, qPrintable(e.description()));
            return;
        }
        network.push_back(ms(timer));
        timer.restart();
        form.ShowResults(GroupAnswers(answers));
        QCoreApplication::processEvents();
        shown.push_back(ms(timer));
        if (answers.Count() != studies)
            std::printf("search: %d answers, expected %d\n", answers.Count(), studies);
    }
    std::printf("search on %s of %d studies of %d patients: C-FIND %.0f ms; last answer to rows shown %.1f ms "
                "(goal < 1000 ms), %zu grid rows\n",
                name, studies, patients, Median(network), Median(shown), form.ResultRows().size());
}

// A profile served by haldune and sondrix started from the build tree.
class Station
{
public:
    bool start(quint16 port, QString *error)
    {
        const QString root = m_dir.path() + QLatin1Char('/');
        m_profile = root + QStringLiteral("profiles/bench/");
        QDir().mkpath(m_profile + QStringLiteral("images"));
        QDir().mkpath(root + QStringLiteral("temp/failed"));
        StudyDatabase::WriteTemplate(m_profile + QStringLiteral("qarveldat.mdb"));
        const QString ini = root + QStringLiteral("qarvel.ini");
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalAET"), LocalAet, ini);
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("LocalPort"), QString::number(port), ini);
        WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), m_profile, ini);
        for (const char *program : {"haldune", "sondrix"})
            QFile::copy(QStringLiteral(QARVEL_BUILD_DIR "/bin/") + QString::fromLatin1(program),
                        root + QString::fromLatin1(program));
        if (!m_sondrix.start(root + QStringLiteral("sondrix"), {}, root)
            || !m_haldune.start(root + QStringLiteral("haldune"), {}, root) || !WaitForLocalPort(port, 10000)) {
            *error = m_haldune.output() + m_sondrix.output();
            return false;
        }
        m_db.SetDatabasePath(m_profile + QStringLiteral("qarveldat.mdb"));
        m_list = std::make_unique<StudyList>(m_model);
        m_list->SetConnection(&m_db);
        m_list->UpdateStudyList(true);
        return true;
    }
    // Until the study's images are all filed and the study list shows it.
    bool arrived(const QString &studyUid, int images)
    {
        return WaitUntil([&] {
            const auto filed = m_db.Scalar(QStringLiteral("SELECT COUNT(*) FROM tblImages i JOIN tblSeries s ON "
                                                          "i.tblSeriesID = s.ID JOIN tblStudies t ON s.tblStudiesID = "
                                                          "t.ID WHERE t.StudyUID = ?"),
                                           {studyUid});
            if (!filed || filed->toInt() < images)
                return false;
            m_list->UpdateStudyList(false);
            for (int r = 1; r <= m_model.Rows(); ++r)
                if (m_model.CellText(r, 10) == studyUid)
                    return true;
            return false;
        }, 120000);
    }

private:
    QTemporaryDir m_dir;
    QString m_profile;
    ChildProcess m_haldune, m_sondrix;
    DbConnection m_db;
    StudyListModel m_model;
    std::unique_ptr<StudyList> m_list;
};

// One retrieve of a study into the station until it is filed and listed;
// the milliseconds, or a negative number when it did not arrive.
double retrieveWithMovescu(Station &station, const ArchivePeer &archive, const QString &patientId,
                           const QString &studyUid)
{
    QElapsedTimer timer;
    timer.start();
    QProcess movescu;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TCP_NODELAY"), QStringLiteral("1"));
    movescu.setProcessEnvironment(environment);
    movescu.setProcessChannelMode(QProcess::MergedChannels);
    movescu.start(QStringLiteral("movescu"),
                  {QStringLiteral("-P"), QStringLiteral("-aet"), LocalAet, QStringLiteral("-aec"), archive.aeTitle(),
                   QStringLiteral("-aem"), LocalAet, QStringLiteral("-k"), QStringLiteral("QueryRetrieveLevel=STUDY"),
                   QStringLiteral("-k"), QStringLiteral("PatientID=") + patientId, QStringLiteral("-k"),
                   QStringLiteral("StudyInstanceUID=") + studyUid, QStringLiteral("127.0.0.1"),
                   QString::number(archive.port())});
    movescu.waitForFinished(120000);
    if (!station.arrived(studyUid, 4)) {
        std::printf("   movescu: the study did not arrive: %s\n", movescu.readAll().constData());
        return -1.0;
    }
    return ms(timer);
}

double retrieveWithOurs(Station &station, const ArchivePeer &archive, const QString &patientId,
                        const QString &studyUid)
{
    QElapsedTimer timer;
    timer.start();
    dicom::DicomQuery query = QueryFor(LocalAet, {archive.aeTitle(), QStringLiteral("127.0.0.1"), archive.port(),
                                                  archive.aeTitle()});
    query.MoveDestination = LocalAet;
    query.Level = QStringLiteral("STUDY");
    query.PatientID = patientId;
    query.StudyUID = studyUid;
    try {
        query.StartMove();
    } catch (const AppError &e) {
        std::printf("   ours: the move failed: %s\n", qPrintable(e.description()));
        return -1.0;
    }
    if (!station.arrived(studyUid, 4)) {
        std::printf("   ours: the study did not arrive\n");
        return -1.0;
    }
    return ms(timer);
}

// The retrieve of a study of four full-size mammograms from `Archive` into
// the station, with DCMTK's movescu and with the workstation's own move, a
// new study for each in every round, which goes first alternating.
template <typename Archive>
void benchRetrieve(const char *name, Station &station, quint16 stationPort, int rounds)
{
    Archive archive;
    archive.addDestination(LocalAet, stationPort);
    QTemporaryDir staging;
    QString folder = staging.path();
    if constexpr (std::is_same_v<Archive, DcmqrscpArchive>)
        folder = archive.storage();
    std::vector<std::pair<QString, QString>> viaMovescu, viaOurs;   // patient ID, study UID
    QStringList files;
    for (int round = 0; round < rounds; ++round) {
        for (auto *studies : {&viaMovescu, &viaOurs}) {
            const QString patient = QStringLiteral("R%1%2").arg(studies == &viaMovescu ? 'M' : 'O').arg(round + 1);
            studies->emplace_back(patient, dicom::NewUID());
            files << writeStudy(folder, patient, studies->back().second, 4, 3328, 4096, QDate(2024, 1, 1 + round));
        }
    }
    bool ready = false;
    if constexpr (std::is_same_v<Archive, DcmqrscpArchive>)
        ready = archive.index(files) && archive.start();
    else
        ready = archive.start() && archive.store(files);
    if (!ready) {
        std::printf("retrieve from %s: set-up failed: %s\n", name, qPrintable(archive.error()));
        return;
    }
    std::vector<double> theirs, ours;
    std::printf("retrieve of a study of 4 mammograms 3328 x 4096 from %s, until filed and listed:\n", name);
    for (int round = 0; round < rounds; ++round) {
        const QString load = LoadText();
        const auto &[movePatient, moveStudy] = viaMovescu[size_t(round)];
        const auto &[ourPatient, ourStudy] = viaOurs[size_t(round)];
        RunInTurn(
            round + 1, [&] { theirs.push_back(retrieveWithMovescu(station, archive, movePatient, moveStudy)); },
            [&] { ours.push_back(retrieveWithOurs(station, archive, ourPatient, ourStudy)); });
        std::printf("   round %d (%s, %s first): movescu %.0f ms, ours %.0f ms\n", round + 1, qPrintable(load),
                    round % 2 == 0 ? "movescu" : "ours", theirs.back(), ours.back());
    }
    const Spread a = SpreadOf(ours), b = SpreadOf(theirs);
    std::printf("   ours: %s\n   movescu: %s\n   ratio of the medians %.2f (goal < 2)\n", qPrintable(SpreadText(a, 0)),
                qPrintable(SpreadText(b, 0)), b.median > 0 ? a.median / b.median : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchCommandLine line(QStringLiteral(
        "Times a search shown in the query window against local archives (dcmqrscp, and Orthanc when installed), "
        "and the retrieve of a study of four full-size mammograms next to DCMTK's movescu."));
    line.AddPositional(QStringLiteral("studies"), QStringLiteral("Studies the search answers (default 1000)."),
                       QStringLiteral("[studies]"));
    line.AddPositional(QStringLiteral("patients"), QStringLiteral("Patients they belong to (default 500)."),
                       QStringLiteral("[patients]"));
    line.AddOption(QStringLiteral("rounds"), QStringLiteral("Rounds of the retrieve from each archive (default 5, at least 3)."),
                   QStringLiteral("N"));
    line.AddPortsOption();
    line.Process(app.arguments());
    const int rounds = line.Number(QStringLiteral("rounds"), 5, 3);
    if (const auto range = line.PortRange())
        SetLocalPortRange(range->first, range->second);
    dicom::InitialiseDicomToolkit();
    const int studies = line.PositionalNumber(0, 1000, 1);
    const int patients = line.PositionalNumber(1, 500, 1);
    // dcmqrscp holds at most 500 studies per storage area; Orthanc, when
    // installed, answers the full count.
    benchSearch<DcmqrscpArchive>("dcmqrscp", std::min(studies, 500), std::min(patients, 250));
    if (OrthancArchive::Installed())
        benchSearch<OrthancArchive>("Orthanc", studies, patients);
    else
        std::printf("search on Orthanc: not installed (Debian package orthanc)\n");

    const quint16 stationPort = FreeLocalPort();
    Station station;
    QString error;
    if (!station.start(stationPort, &error)) {
        std::printf("retrieve: the station did not start: %s\n", qPrintable(error));
        return 1;
    }
    benchRetrieve<DcmqrscpArchive>("dcmqrscp", station, stationPort, rounds);
    if (OrthancArchive::Installed())
        benchRetrieve<OrthancArchive>("Orthanc", station, stationPort, rounds);
    else
        std::printf("retrieve from Orthanc: not installed (Debian package orthanc)\n");
    return 0;
}
