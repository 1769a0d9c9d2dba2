/*
 * Implements the DICOM query/retrieve client on top of DCMTK's DcmSCU. RunQuery and StartMove each
 * check the settings, open an Association, send one C-FIND or C-MOVE and then read the responses
 * DCMTK collected. The Association constructor configures the SCU, negotiates one presentation
 * context and throws a DicomNetwork AppError on any setup failure. Its destructor releases the
 * association, or aborts it when failed() was called first. Response objects are freed by a
 * ResponseList when it leaves scope. During a move, ReportingScu passes each response to
 * OnMoveResponse as it arrives, and a false return ends the wait early.
 */
#include "DicomQuery.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/scu.h>

#include <cstdlib>
#include <memory>

namespace dicom {

namespace {

// Final statuses: StartMove accepts only StatusSuccess, while RunQuery also accepts StatusCancel
// and returns the answers gathered before the cancel.
constexpr quint16 StatusSuccess = 0x0000;
constexpr quint16 StatusCancel = 0xFE00;

// A pending status marks an intermediate response: for C-FIND it carries one answer, for C-MOVE
// interim sub-operation counts. Every other status is treated as the final response.
bool isPending(quint16 status)
{
    return status == 0xFF00 || status == 0xFF01;
}

// Every network-level failure in this file goes through here, so callers can tell them apart by
// ErrorNumber::DicomNetwork.
AppError networkError(const QString &text)
{
    return AppError(ErrorNumber::DicomNetwork, text);
}

QString conditionText(const OFCondition &condition)
{
    return QString::fromLatin1(condition.text());
}

// Responses that DcmSCU hands over are ours to free.
template <typename Response>
struct ResponseList
{
    // Filled by sendFINDRequest or sendMOVERequest. The destructor deletes each element, so every
    // read of a response must happen while the list is still in scope.
    OFList<Response *> items;
    ~ResponseList()
    {
        for (Response *r : items)
            delete r;
    }
};

// DCMTK's SCU that hands every C-MOVE response to the caller as it arrives.
class ReportingScu : public DcmSCU
{
public:
    std::function<bool(const MoveProgress &)> onMoveResponse;
    bool stopped = false;   // the caller let the archive go

    // The base handling runs first, so DCMTK's own processing is unchanged. Only a good result
    // with both a callback and a response is reported. remaining is forced to 0 on the final
    // response, so total() then counts only finished sub-operations. Example: a pending response
    // with 3 completed and 7 remaining gives total 10, and a final response with 10 completed also
    // gives 10.
    OFCondition handleMOVEResponse(const T_ASC_PresentationContextID presID, RetrieveResponse *response,
                                   OFBool &waitForNextResponse) override
    {
        const OFCondition result = DcmSCU::handleMOVEResponse(presID, response, waitForNextResponse);
        if (result.bad() || !onMoveResponse || !response)
            return result;
        MoveProgress progress;
        progress.completed = response->m_numberOfCompletedSubops;
        progress.remaining = isPending(response->m_status) ? response->m_numberOfRemainingSubops : 0;
        progress.failed = response->m_numberOfFailedSubops;
        progress.warning = response->m_numberOfWarningSubops;
        progress.final = !isPending(response->m_status);
        // A refusal is acted on only for a pending response. Clearing waitForNextResponse makes
        // DcmSCU stop receiving, and stopped tells StartMove to abort the association and throw.
        // After the final response there is nothing left to stop.
        if (!onMoveResponse(progress) && !progress.final) {
            stopped = true;
            waitForNextResponse = OFFalse;
        }
        return result;
    }
};

// One association to the archive for one presentation context.
class Association
{
public:
    // Every setting is applied before initNetwork. The constructor throws on any failure, so an
    // Association that exists always holds an accepted presentation context.
    Association(const DicomQuery &query, const char *abstractSyntax, const QString &purpose)
        : m_purpose(purpose)
    {
        EnableTcpNoDelay();
        m_scu.setAETitle(query.CallingAETitle.toLatin1().constData());
        m_scu.setPeerAETitle(query.CalledAETitle.toLatin1().constData());
        m_scu.setPeerHostName(query.Node.toLatin1().constData());
        m_scu.setPeerPort(static_cast<Uint16>(query.Port));
        m_scu.setConnectionTimeout(query.ConnectTimeoutSeconds);
        // The connect timeout covers both the TCP connect and the association negotiation.
        m_scu.setACSETimeout(static_cast<Uint32>(query.ConnectTimeoutSeconds));
        // In non-blocking mode the answer timeout bounds each wait for a response. Running out of
        // time shows up as DIMSE_NODATAAVAILABLE, which RunQuery and StartMove report as silence.
        m_scu.setDIMSEBlockingMode(DIMSE_NONBLOCKING);
        m_scu.setDIMSETimeout(static_cast<Uint32>(query.AnswerTimeoutSeconds));
        m_scu.setVerbosePCMode(OFFalse);
        // Both little-endian transfer syntaxes, explicit first, are offered for the single
        // abstract syntax.
        OFList<OFString> syntaxes;
        syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
        syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
        m_scu.addPresentationContext(abstractSyntax, syntaxes);

        const QString peer = QStringLiteral("%1 (%2:%3)").arg(query.CalledAETitle, query.Node).arg(query.Port);
        OFCondition status = m_scu.initNetwork();
        if (status.bad())
            throw networkError(QStringLiteral("Cannot prepare the network for %1: %2").arg(purpose, conditionText(status)));
        status = m_scu.negotiateAssociation();
        // A rejection gets its own message pointing at the calling AE title. Other bad conditions
        // carry DCMTK's condition text.
        if (status == DUL_ASSOCIATIONREJECTED)
            throw networkError(QStringLiteral("The archive %1 refused the association for %2 (is the calling AE title "
                                              "\"%3\" known there?)")
                                   .arg(peer, purpose, query.CallingAETitle));
        if (status.bad())
            throw networkError(QStringLiteral("The archive %1 cannot be reached for %2: %3")
                                   .arg(peer, purpose, conditionText(status)));
        // ID 0 means the archive accepted no context for this abstract syntax. The empty transfer
        // syntax argument lets any of the offered syntaxes match.
        m_presentation = m_scu.findPresentationContextID(abstractSyntax, "");
        if (m_presentation == 0)
            throw networkError(QStringLiteral("The archive %1 does not offer %2").arg(peer, purpose));
    }
    // Only a connected SCU is closed. It aborts after failed() and does an orderly release
    // otherwise.
    ~Association()
    {
        if (m_scu.isConnected())
            m_scu.closeAssociation(m_aborted ? DCMSCU_ABORT_ASSOCIATION : DCMSCU_RELEASE_ASSOCIATION);
    }

    ReportingScu &scu() { return m_scu; }
    T_ASC_PresentationContextID presentation() const { return m_presentation; }
    // After a failed exchange the association is aborted, not released.
    void failed() { m_aborted = true; }

private:
    ReportingScu m_scu;
    QString m_purpose;
    T_ASC_PresentationContextID m_presentation = 0;
    bool m_aborted = false;
};

// The answer as a data set of its own, its texts in UTF-8.
DicomDataSet ownAnswer(DcmDataset *answer)
{
    // The second argument asks DcmFileFormat for a deep copy. The returned data set therefore owns
    // its own copy and stays valid after ResponseList deletes the original response.
    auto file = std::make_shared<DcmFileFormat>(answer, OFTrue);
    // An answer in a character set that cannot be converted keeps its bytes;
    // the reader then sees them as Latin-1, which is still better than no row.
    static_cast<void>(file->convertToUTF8());
    return DicomDataSet(file, file->getDataset());
}

} // namespace

// Converts the 1-based position to a vector index. Position 0 or Count()+1 throws
// AppError(ErrorNumber::Dicom), not DicomNetwork.
DicomDataSet DicomDataSets::Item(int position) const
{
    if (position < 1 || position > Count())
        throw AppError(ErrorNumber::Dicom,
                       QStringLiteral("No answer at position %1 (there are %2)").arg(position).arg(Count()));
    return m_items[static_cast<size_t>(position - 1)];
}

DicomQuery::DicomQuery() = default;

// Runs before any association, so a bad setting fails without network traffic. Whitespace-only
// texts count as empty. Example: Port 0 or 70000 throws. MoveDestination is checked only when move
// is true.
void DicomQuery::checkSettings(bool move) const
{
    if (CallingAETitle.trimmed().isEmpty())
        throw networkError(QStringLiteral("The workstation has no AE title of its own (LocalAET)"));
    if (CalledAETitle.trimmed().isEmpty())
        throw networkError(QStringLiteral("The archive has no AE title"));
    if (Node.trimmed().isEmpty())
        throw networkError(QStringLiteral("The archive has no host"));
    if (Port < 1 || Port > 65535)
        throw networkError(QStringLiteral("The archive's port %1 is not a TCP port").arg(Port));
    if (move && MoveDestination.trimmed().isEmpty())
        throw networkError(QStringLiteral("The move has no destination AE title"));
}

DicomDataSets DicomQuery::RunQuery(const DicomDataSet &identifier)
{
    checkSettings(false);
    // identifier.item() is dereferenced below, so a data set without an item is rejected first.
    if (!identifier.item())
        throw networkError(QStringLiteral("The search has no identifier"));
    // Root chooses the information model: "STUDY" in any letter case gives Study Root, and every
    // other value gives Patient Root.
    const char *model = Root.compare(QStringLiteral("STUDY"), Qt::CaseInsensitive) == 0
                            ? UID_FINDStudyRootQueryRetrieveInformationModel
                            : UID_FINDPatientRootQueryRetrieveInformationModel;
    Association association(*this, model, QStringLiteral("a search"));

    // The keys are copied into a DcmDataset of their own, so sending leaves the caller's
    // identifier untouched.
    DcmDataset keys(*static_cast<DcmDataset *>(identifier.item()));
    ResponseList<QRResponse> responses;
    const OFCondition status = association.scu().sendFINDRequest(association.presentation(), &keys, &responses.items);
    // A bad condition marks the association failed before throwing, so the destructor aborts it as
    // the exception leaves the function.
    if (status.bad()) {
        association.failed();
        if (status == DIMSE_NODATAAVAILABLE)
            throw networkError(QStringLiteral("The archive sent no answer within %1 seconds").arg(AnswerTimeoutSeconds));
        throw networkError(QStringLiteral("The search failed: %1").arg(conditionText(status)));
    }
    DicomDataSets answers;
    quint16 final = StatusSuccess;
    // Each pending response adds its data set in arrival order; a pending response without one is
    // skipped. The last non-pending status seen decides the outcome, and with no final response at
    // all, final stays success.
    for (QRResponse *response : responses.items) {
        if (isPending(response->m_status)) {
            if (response->m_dataset)
                answers.Add(ownAnswer(response->m_dataset));
        } else {
            final = response->m_status;
        }
    }
    // Any other final status throws, and the answers already gathered are discarded.
    if (final != StatusSuccess && final != StatusCancel)
        throw networkError(QStringLiteral("The archive ended the search with status %1").arg(DimseStatusText(final)));
    return answers;
}

DicomDataSet DicomQuery::MoveIdentifier() const
{
    DicomDataSet identifier;
    DcmItem *item = identifier.item();
    // Level "STUDY" in any letter case gives a study-level move carrying PatientID and StudyUID.
    // Any other value moves the patient by PatientID alone.
    const bool study = Level.compare(QStringLiteral("STUDY"), Qt::CaseInsensitive) == 0;
    item->putAndInsertString(DCM_QueryRetrieveLevel, study ? "STUDY" : "PATIENT");
    identifier.SetText(0x0010, 0x0020, PatientID);
    if (study)
        identifier.SetText(0x0020, 0x000D, StudyUID);
    return identifier;
}

void DicomQuery::StartMove(MoveOutcome *outcome)
{
    checkSettings(true);
    const bool study = Level.compare(QStringLiteral("STUDY"), Qt::CaseInsensitive) == 0;
    // The required key depends on the level, and whitespace-only values count as missing.
    if (study && StudyUID.trimmed().isEmpty())
        throw networkError(QStringLiteral("The study to move has no Study Instance UID"));
    if (!study && PatientID.trimmed().isEmpty())
        throw networkError(QStringLiteral("The patient to move has no Patient ID"));
    const char *model = Root.compare(QStringLiteral("STUDY"), Qt::CaseInsensitive) == 0
                            ? UID_MOVEStudyRootQueryRetrieveInformationModel
                            : UID_MOVEPatientRootQueryRetrieveInformationModel;
    Association association(*this, model, QStringLiteral("a retrieve"));

    const DicomDataSet identifier = MoveIdentifier();
    DcmDataset keys(*static_cast<DcmDataset *>(identifier.item()));
    ResponseList<RetrieveResponse> responses;
    // The callback is copied into the SCU before sending, so a change to OnMoveResponse after this
    // point does not reach the running move.
    association.scu().onMoveResponse = OnMoveResponse;
    const OFCondition status = association.scu().sendMOVERequest(
        association.presentation(), MoveDestination.toLatin1().constData(), &keys, &responses.items);

    // The counts in result come from the last non-pending response. arrived keeps the highest
    // completed count seen in any response, so a stopped or broken move can still say how many
    // images were sent. Example: pending responses with 4, then 6 completed, then an abort, give
    // arrived 6.
    MoveOutcome result;
    result.responses = static_cast<int>(responses.items.size());
    int arrived = 0;
    for (RetrieveResponse *response : responses.items) {
        arrived = std::max(arrived, static_cast<int>(response->m_numberOfCompletedSubops));
        if (!isPending(response->m_status)) {
            result.status = response->m_status;
            result.completed = response->m_numberOfCompletedSubops;
            result.failed = response->m_numberOfFailedSubops;
            result.warning = response->m_numberOfWarningSubops;
        }
    }
    // A stop by the callback is checked before status, so it is reported as a stop whatever
    // condition sendMOVERequest returned.
    if (association.scu().stopped) {
        association.failed();
        throw networkError(QStringLiteral("The retrieve was stopped before its end (%1 image(s) had been sent)")
                               .arg(arrived));
    }
    if (status.bad()) {
        association.failed();
        const QString sent = QStringLiteral(" (%1 image(s) had been sent before)").arg(arrived);
        if (status == DIMSE_NODATAAVAILABLE)
            throw networkError(QStringLiteral("The archive sent no answer to the retrieve within %1 seconds%2")
                                   .arg(AnswerTimeoutSeconds)
                                   .arg(sent));
        throw networkError(QStringLiteral("The retrieve was broken off: %1%2").arg(conditionText(status), sent));
    }
    // outcome is written only when the exchange itself succeeded, and before the status checks
    // below that may throw.
    if (outcome)
        *outcome = result;
    // The checks run in this order: a non-success status, then an empty move, then failed or
    // warning sub-operations. Example: with no final response, status stays 0 and the counts stay
    // 0, so the move throws "found nothing". Success with 5 completed and 1 failed throws the
    // mixed-result message.
    if (result.status != StatusSuccess)
        throw networkError(QStringLiteral("The archive ended the retrieve with status %1: %2 image(s) sent, %3 failed, "
                                          "%4 with warnings")
                               .arg(DimseStatusText(result.status))
                               .arg(result.completed)
                               .arg(result.failed)
                               .arg(result.warning));
    if (result.completed + result.failed + result.warning == 0)
        throw networkError(study ? QStringLiteral("The archive found nothing to send for the study %1").arg(StudyUID)
                                 : QStringLiteral("The archive found nothing to send for the patient %1").arg(PatientID));
    if (result.failed > 0 || result.warning > 0)
        throw networkError(QStringLiteral("The retrieve ended with %1 failed and %2 warning sub-operation(s) "
                                          "(%3 image(s) sent)")
                               .arg(result.failed)
                               .arg(result.warning)
                               .arg(result.completed));
}

QString DimseStatusText(quint16 status)
{
    // Example: status 255 gives "00ff", then "0x00ff". toUpper turns that into "0X00FF", and the
    // replace restores the lower-case prefix, giving "0x00FF".
    const QString hex = QStringLiteral("0x%1").arg(status, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
    const char *text = DU_cmoveStatusString(status);
    // DCMTK's C-MOVE text is appended only when it is non-empty and is not its generic
    // unknown-status text.
    if (text && *text && QString::fromLatin1(text).compare(QLatin1String("Unknown Status Code"), Qt::CaseInsensitive) != 0)
        return QStringLiteral("%1 (%2)").arg(hex, QString::fromLatin1(text));
    return hex;
}

void EnableTcpNoDelay()
{
    // The last argument 0 keeps a TCP_NODELAY value already in the environment instead of
    // overwriting it.
    setenv("TCP_NODELAY", "1", 0);
}

} // namespace dicom
