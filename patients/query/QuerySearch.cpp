/*
 * Turns search criteria into a study-level C-FIND identifier, turns the answers into grid rows
 * grouped by patient, and supplies the archive node, timeouts and query settings used before an
 * association. BuildQueryIdentifier feeds DicomQuery::RunQuery, and its answers go to
 * GroupAnswers. Those rows later pass through RetrieveRequestFor to set up a move against the node
 * from ArchiveNode.
 */
#include "QuerySearch.h"

#include <IniFile.h>

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <QHash>
#include <QLocale>

#include <algorithm>

namespace {

// Used both as the ini default and when ArchivePort is not a whole number.
constexpr int DefaultArchivePort = 1111;

// One key of the identifier: the value as given, UTF-8 (SetText marks the
// character set when it is not plain ASCII).
void putKey(dicom::DicomDataSet &identifier, quint16 group, quint16 element, const QString &value)
{
    identifier.SetText(group, element, value);
}

// An absent value and a value that throws on reading both give an empty string, so one bad
// attribute never drops a row.
QString textOf(const dicom::DicomDataSet &answer, quint16 group, quint16 element)
{
    try {
        return answer.Attribute(group, element).Value().value_or(QString());
    } catch (...) {
        return {};   // an unreadable value leaves its cell empty
    }
}

// A readable date is shown in the system locale's short format, and an absent date gives empty
// text.
QString birthDateText(const dicom::DicomDataSet &answer)
{
    try {
        if (const auto date = answer.DateOfBirth())
            return QLocale::system().toString(*date, QLocale::ShortFormat);
    } catch (...) {
        // A birth date that is no date is shown as sent.
        return textOf(answer, 0x0010, 0x0030);
    }
    return {};
}

} // namespace

QString ExamDateCriterion(bool ticked, const QDate &first, const QDate &second)
{
    // Dates go out as yyyyMMdd. A second date equal to or before the first is dropped, which gives
    // a single-date match rather than a range; an earlier second date is not swapped in.
    if (!ticked)
        return {};
    const QString format = QStringLiteral("yyyyMMdd");
    QString text = first.toString(format);
    if (second > first)
        text += QLatin1Char('-') + second.toString(format);
    return text;
}

// Every criterion is put even when empty, so the archive returns that attribute as well as
// matching on the non-empty ones. The query level is fixed at STUDY whatever DicomQuery::Root
// says.
dicom::DicomDataSet BuildQueryIdentifier(const QueryCriteria &criteria)
{
    dicom::DicomDataSet identifier;
    putKey(identifier, 0x0010, 0x0020, criteria.patientId);
    putKey(identifier, 0x0010, 0x0010, criteria.patientName);
    putKey(identifier, 0x0008, 0x0020, criteria.examDate);
    putKey(identifier, 0x0008, 0x0052, QStringLiteral("STUDY"));
    putKey(identifier, 0x0008, 0x0090, criteria.referringPhysician);
    // Modality is a series attribute: at study level an archive matches the
    // modalities of the whole study, and returns Modality only when it likes.
    putKey(identifier, 0x0008, 0x0061, criteria.modality);
    // Modality itself is requested as an empty return key. studyRowOf prefers it and falls back to
    // the modalities-in-study value.
    putKey(identifier, 0x0008, 0x0060, QString());
    putKey(identifier, 0x0008, 0x0050, criteria.accession);
    putKey(identifier, 0x0020, 0x0010, criteria.studyId);
    putKey(identifier, 0x0020, 0x000D, criteria.studyUid);
    // Return keys of the grid's columns.
    putKey(identifier, 0x0008, 0x0030, QString());   // study time
    putKey(identifier, 0x0010, 0x0030, QString());   // birth date
    putKey(identifier, 0x0010, 0x0040, QString());   // sex
    return identifier;
}

namespace {

// Carets in the patient name become ", ", and the sex cell keeps only its first letter,
// upper-cased. The last two cells hold a single space rather than empty text.
QueryResultRow patientRowOf(const dicom::DicomDataSet &answer, const QString &patientId, int group)
{
    QueryResultRow patient;
    patient.patientRow = true;
    patient.group = group;
    patient.study = 0;
    patient.patientId = patientId;
    patient.cells[0] = patientId;
    patient.cells[1] = textOf(answer, 0x0010, 0x0010).replace(QLatin1Char('^'), QStringLiteral(", "));
    patient.cells[2] = birthDateText(answer);
    patient.cells[3] = textOf(answer, 0x0010, 0x0040).left(1).toUpper();
    patient.cells[4] = QStringLiteral(" ");
    patient.cells[5] = QStringLiteral(" ");
    return patient;
}

// The date and time cells keep the raw DICOM text because newerStudy compares them as text. Cell 2
// shows the series-level modality when returned, else the study's list.
QueryResultRow studyRowOf(const dicom::DicomDataSet &answer, const QString &patientId, int group)
{
    QueryResultRow row;
    row.group = group;
    row.patientId = patientId;
    row.studyUid = textOf(answer, 0x0020, 0x000D);
    row.cells[0] = textOf(answer, 0x0008, 0x0020);
    row.cells[1] = textOf(answer, 0x0008, 0x0030);
    QString modality = textOf(answer, 0x0008, 0x0060);
    if (modality.isEmpty())
        modality = textOf(answer, 0x0008, 0x0061);
    row.cells[2] = modality;
    row.cells[3] = QStringLiteral(" ");
    row.cells[4] = textOf(answer, 0x0018, 0x0015);
    row.cells[5] = textOf(answer, 0x0008, 0x0050);
    return row;
}

// Newest first: by study date, then study time, both compared as the
// DICOM texts they are (YYYYMMDD, HHMMSS.FFFFFF); a study without a date
// goes after every dated one.
bool newerStudy(const QueryResultRow &a, const QueryResultRow &b)
{
    // Example: an undated study and a dated one sort with the dated one first. Equal dates fall
    // back to the time text, and equal date and time return false, which keeps stable_sort's
    // arrival order.
    const QString &dateA = a.cells[0];
    const QString &dateB = b.cells[0];
    if (dateA.isEmpty() != dateB.isEmpty())
        return dateB.isEmpty();
    if (dateA != dateB)
        return dateA > dateB;
    return a.cells[1] > b.cells[1];
}

// A patient row takes the first answer's values; a cell that answer left
// empty is filled from a later answer of the same patient.
void completePatientRow(QueryResultRow &patient, const QueryResultRow &other)
{
    // Only name, birth date and sex (cells 1 to 3) are completed. Cell 0 is the shared patient ID
    // and cells 4 and 5 hold fixed spaces.
    for (size_t c = 1; c <= 3; ++c)
        if (patient.cells[c].isEmpty())
            patient.cells[c] = other.cells[c];
}

} // namespace

// One pass groups the answers by exact patient ID, with an empty ID forming a group of its own. A
// second pass sorts each group's studies and flattens them into the patient row followed by its
// study rows. Example: answers for patients A, B, A give group 1 = A with two studies and group 2
// = B with one.
std::vector<QueryResultRow> GroupAnswers(const dicom::DicomDataSets &answers)
{
    struct Group
    {
        QueryResultRow patient;
        std::vector<QueryResultRow> studies;
    };
    std::vector<Group> groups;
    QHash<QString, size_t> groupOfPatient;
    for (const dicom::DicomDataSet &answer : answers) {
        const QString patientId = textOf(answer, 0x0010, 0x0020);
        auto found = groupOfPatient.constFind(patientId);
        if (found == groupOfPatient.constEnd()) {
            // The index is inserted before push_back, so groups.size() is the new group's index,
            // and +1 turns it into the 1-based group number.
            found = groupOfPatient.insert(patientId, groups.size());
            groups.push_back({patientRowOf(answer, patientId, static_cast<int>(groups.size()) + 1), {}});
        } else {
            // Later answers of a known patient only fill empty patient cells. The row built here
            // with group 0 serves just as a source of cells.
            completePatientRow(groups[*found].patient, patientRowOf(answer, patientId, 0));
        }
        Group &group = groups[*found];
        group.studies.push_back(studyRowOf(answer, patientId, group.patient.group));
    }

    std::vector<QueryResultRow> rows;
    // Reserves one row per answer plus one patient row per group, which is exactly how many rows
    // are produced.
    rows.reserve(static_cast<size_t>(answers.Count()) + groups.size());
    for (Group &group : groups) {
        std::stable_sort(group.studies.begin(), group.studies.end(), newerStudy);
        rows.push_back(std::move(group.patient));
        int study = 0;
        for (QueryResultRow &row : group.studies) {
            // Study numbers are assigned after sorting, so study 1 is always the newest of its
            // group.
            row.study = ++study;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

RetrieveRequest RetrieveRequestFor(const QueryResultRow &row)
{
    RetrieveRequest request;
    request.patientId = row.patientId;
    // A patient row asks for PATIENT level with no study UID, and a study row carries its UID as
    // received.
    if (row.patientRow) {
        request.level = QStringLiteral("PATIENT");
    } else {
        request.level = QStringLiteral("STUDY");
        request.studyUid = row.studyUid;
    }
    return request;
}

QString RetrieveFailureText(const QueryNode &archive, const RetrieveRequest &request, int number,
                            const QString &description)
{
    // Only the PATIENT level names the patient; every other level is described as "the study",
    // without its UID.
    const QString what = request.level == QLatin1String("PATIENT")
                             ? QStringLiteral("the studies of patient %1").arg(request.patientId)
                             : QStringLiteral("the study");
    return QStringLiteral("Error %1: %2\n\nThe archive %3 at %4, port %5, was asked to send %6 (ArchiveHost and "
                          "ArchivePort in section [DICOM] of qarvel.ini).")
        .arg(number)
        .arg(description, archive.aeTitle, archive.host)
        .arg(archive.port)
        .arg(what);
}

QueryNode ArchiveNode(const QString &iniPath)
{
    // Alias and AE title are both the fixed archive title, and the host is trimmed. A port that is
    // a whole number but outside the TCP range is kept here and is rejected later by NodeProblem
    // or checkSettings.
    QueryNode node;
    node.alias = ArchiveAETitle();
    node.aeTitle = ArchiveAETitle();
    node.host = ReadIniString(QStringLiteral("DICOM"), QStringLiteral("ArchiveHost"), QStringLiteral("127.0.0.1"), iniPath)
                    .trimmed();
    bool ok = false;
    const int port = ReadIniString(QStringLiteral("DICOM"), QStringLiteral("ArchivePort"),
                                   QString::number(DefaultArchivePort), iniPath)
                         .trimmed()
                         .toInt(&ok);
    node.port = ok ? port : DefaultArchivePort;
    return node;
}

QueryTimeouts ReadQueryTimeouts(const QString &iniPath)
{
    QueryTimeouts timeouts;
    // Each fallback is the struct's own initial value, so the defaults live only in QueryTimeouts.
    // Example: "0", "3601" or "ten" keep the fallback, while " 45 " gives 45.
    auto seconds = [&](const QString &key, int fallback) {
        bool ok = false;
        const int value = ReadIniString(QStringLiteral("DICOM"), key, QString(), iniPath).trimmed().toInt(&ok);
        return ok && value >= 1 && value <= 3600 ? value : fallback;
    };
    timeouts.connectSeconds = seconds(QStringLiteral("QueryConnectSeconds"), timeouts.connectSeconds);
    timeouts.answerSeconds = seconds(QStringLiteral("QueryAnswerSeconds"), timeouts.answerSeconds);
    return timeouts;
}

std::optional<QString> NodeProblem(const QString &localAet, const QueryNode &node)
{
    // The checks run in a fixed order and only the first problem is returned. The node is named by
    // its alias, or by its AE title when the alias is empty.
    if (localAet.trimmed().isEmpty())
        return QStringLiteral("The workstation has no AE title of its own. Enter the local AE title in the options "
                              "dialog first.");
    const QString name = node.alias.isEmpty() ? node.aeTitle : node.alias;
    if (node.host.trimmed().isEmpty())
        return QStringLiteral("The node \"%1\" has no host. Enter its host in the options dialog first.").arg(name);
    if (node.port < 1 || node.port > 65535)
        return QStringLiteral("The node \"%1\" has no valid port. Enter its port in the options dialog first.").arg(name);
    if (node.aeTitle.trimmed().isEmpty())
        return QStringLiteral("The node \"%1\" has no AE title. Enter its AE title in the options dialog first.")
            .arg(name);
    return std::nullopt;
}

dicom::DicomQuery QueryFor(const QString &localAet, const QueryNode &node)
{
    // Only the addressing and Root are set here. The timeouts keep DicomQuery's defaults and the
    // move fields stay empty for the caller to fill.
    dicom::DicomQuery query;
    query.CallingAETitle = localAet;
    query.CalledAETitle = node.aeTitle;
    query.Node = node.host;
    query.Port = node.port;
    query.Root = QStringLiteral("PATIENT");
    return query;
}
