#pragma once

// What the query window does without a screen: the criteria of a search and
// the identifier made from them, the answers grouped by patient into result
// rows, the identifier of a retrieve, and the checks made before any
// association.

#include <DicomQuery.h>

#include <QDate>
#include <QString>

#include <array>
#include <optional>
#include <vector>

// The criteria of one search, all texts, as the reader gave them.
struct QueryCriteria
{
    QString patientId;
    QString patientName;
    QString accession;
    QString modality;             // empty for "<not set>"
    QString referringPhysician;
    QString examDate;             // "yyyymmdd" or "yyyymmdd-yyyymmdd" or empty
    QString studyId;
    QString studyUid;
};

// The examination date criterion: empty when not ticked; the first date, and
// "-" with the second when the second is later.
QString ExamDateCriterion(bool ticked, const QDate &first, const QDate &second);

// The C-FIND identifier (STUDY level) for the criteria: every criterion key
// (an empty criterion as an empty value, what was typed unchanged), the
// modality as Modalities in Study, and the return keys the grid shows.
dicom::DicomDataSet BuildQueryIdentifier(const QueryCriteria &criteria);

// One row of the result grid.
struct QueryResultRow
{
    bool patientRow = false;
    int group = 0;                 // 1-based, in the order groups were made
    int study = 0;                 // 0 on a patient row, else 1-based within the group
    std::array<QString, 6> cells;  // the six shown columns
    // Values as received, for a retrieve.
    QString patientId;
    QString studyUid;
};

// The answers as rows, whatever order the archive sent them in: one patient
// row per patient ID (exact, case-sensitive), in the order each patient was
// first answered, each followed by one study row per answer of that patient,
// newest study first (study date, then time; undated studies last).
std::vector<QueryResultRow> GroupAnswers(const dicom::DicomDataSets &answers);

// What a retrieve sends for a row: STUDY level with patient ID and study UID
// for a study row, PATIENT level with the patient ID for a patient row.
struct RetrieveRequest
{
    QString level;
    QString patientId;
    QString studyUid;
};
RetrieveRequest RetrieveRequestFor(const QueryResultRow &row);

// A query/retrieve node as the users database gives it.
struct QueryNode
{
    QString alias;
    QString host;
    int port = 0;
    QString aeTitle;
};

// The archive that retrieves are asked of: AE title fixed, host and port
// from section DICOM of qarvel.ini (ArchiveHost, ArchivePort).
QueryNode ArchiveNode(const QString &iniPath);
inline const QString &ArchiveAETitle()
{
    static const QString title = QStringLiteral("TORMINAVELKO");
    return title;
}

// What the reader is told of a failed retrieve: "Error <number>:
// <description>", then which archive was asked to send what, and where that
// archive is set.
QString RetrieveFailureText(const QueryNode &archive, const RetrieveRequest &request, int number,
                            const QString &description);

// How long a search or retrieve waits, from section DICOM of qarvel.ini:
// QueryConnectSeconds (reaching the archive, default 10) and
// QueryAnswerSeconds (longest silence between answers, default 30); a value
// that is no whole number from 1 to 3600 gives the default.
struct QueryTimeouts
{
    int connectSeconds = 10;
    int answerSeconds = 30;
};
QueryTimeouts ReadQueryTimeouts(const QString &iniPath);

// The reason no association can be made with `node` (no local AE title, a
// node without host, port or AE title); nullopt when all is there.
std::optional<QString> NodeProblem(const QString &localAet, const QueryNode &node);

// A query object for `node`, calling as `localAet`.
dicom::DicomQuery QueryFor(const QString &localAet, const QueryNode &node);
