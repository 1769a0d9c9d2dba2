#pragma once

// The query/retrieve client of the DICOM layer: one C-FIND (Patient Root)
// whose answers come back in the order received, and one C-MOVE that asks an
// archive to send a patient or a study to a move destination. Both open an
// association of their own and close it before returning.
//
// Failures throw AppError(ErrorNumber::DicomNetwork) with a description a
// reader can act on: the archive cannot be reached, it refused the
// association, it answered with a failed status, or it went silent for longer
// than the answer timeout.

#include <DicomData.h>

#include <QString>

#include <functional>
#include <vector>

namespace dicom {

// Answers of a search, in the order received; positions are 1-based.
class DicomDataSets
{
public:
    void Add(const DicomDataSet &answer) { m_items.push_back(answer); }
    DicomDataSet Item(int position) const;   // throws AppError for a bad position
    int Count() const { return static_cast<int>(m_items.size()); }
    auto begin() const { return m_items.begin(); }
    auto end() const { return m_items.end(); }

private:
    std::vector<DicomDataSet> m_items;
};

// What the archive said about a finished move: the status of its final
// response and the sub-operation counts it gave there.
struct MoveOutcome
{
    quint16 status = 0;
    int completed = 0;
    int failed = 0;
    int warning = 0;
    int responses = 0;   // C-MOVE responses received, pending ones included
};

// How far a running move has come, as its latest response says.
struct MoveProgress
{
    int completed = 0;
    int remaining = 0;
    int failed = 0;
    int warning = 0;
    bool final = false;   // the archive's last response of the move

    int total() const { return completed + remaining + failed + warning; }
};

class DicomQuery
{
public:
    DicomQuery();

    QString CallingAETitle;
    QString CalledAETitle;
    QString Node;            // host name or address
    int Port = 104;
    QString Root = QStringLiteral("PATIENT");   // "PATIENT" or "STUDY"
    QString Level = QStringLiteral("STUDY");    // level of a move
    QString MoveDestination;
    int ConnectTimeoutSeconds = 10;   // reaching the archive and negotiating
    int AnswerTimeoutSeconds = 30;    // longest silence between two responses

    // The identifier a search fills; RunQuery sends it as it stands.
    DicomDataSet QueryTemplate;

    // Move identifiers: the empty ones are not sent. A move of Level "STUDY"
    // sends PatientID and StudyUID; one of Level "PATIENT" sends PatientID.
    QString PatientID;
    QString StudyUID;

    // Performs the C-FIND. Every answer's texts are converted to UTF-8 from
    // the answer's own Specific Character Set. Throws AppError.
    DicomDataSets RunQuery(const DicomDataSet &identifier);

    // Called on StartMove's thread with every C-MOVE response. Returning
    // false lets the archive go: the association is aborted at once and
    // StartMove throws, telling how many images had been sent.
    std::function<bool(const MoveProgress &)> OnMoveResponse;

    // Performs the C-MOVE and waits for its final response. A final status
    // other than success, or failed or warning sub-operations, throw AppError
    // naming them; `outcome` (when given) is filled in any case once the
    // final response arrived.
    void StartMove(MoveOutcome *outcome = nullptr);

    // The C-MOVE identifier StartMove would send (for checks before sending).
    DicomDataSet MoveIdentifier() const;

private:
    void checkSettings(bool move) const;
};

// Text of a DIMSE status for messages ("0xA701 (refused: out of resources)").
QString DimseStatusText(quint16 status);

// Every program of ours that associates turns Nagle's algorithm off for itself
// before its first association (DCMTK reads TCP_NODELAY from the environment).
void EnableTcpNoDelay();

} // namespace dicom
