// The installed haldune against hostile senders: what the sender hears, what
// the log says, and that the next honest sender is served at once.
#include "ReceiverFixture.h"
#include "SystemPrivileges.h"

#include <QFileInfo>
#include <QMap>
#include <QTcpServer>
#include <QThread>
#include <QRegularExpression>

#include <algorithm>

namespace {

// Drives the installed receiver with raw, hand-built associations and checks each hostile case
// three ways: the status and comment the sender gets back, the text the log records, and that an
// honest storescu sender is still served promptly afterwards. The Haldune fixture adds two helpers
// to ReceiverFixture. One measures an honest two-object send. The other attaches strace to the
// running receiver, so that a test can read the order of system calls from the trace file once the
// receiver stops. Tests that change settings do so before starting the receiver.
constexpr int kFailureCannotUnderstand = 0xC000;
constexpr int kFailureOutOfResources = 0xA700;
constexpr int kFailureDoesNotMatchClass = 0xA900;
// DICOM status classes: 0xA7xx, 0xA9xx and 0xCxxx are failures and 0xB0xx is a warning, so a
// duplicate is not reported as a failure; success is 0 and is compared literally below.
constexpr int kWarningDuplicate = 0xB006;

// Fixture for every test below; `haldune`, `port`, `root`, `inbound` and `store` come from
// ReceiverFixture.
class Haldune : public ReceiverFixture
{
protected:
    // An honest storescu is served within a few seconds, whatever else is open.
    void expectHonestSenderServed()
    {
        // Counts before sending, so files left by earlier steps of the test are not counted; the
        // count must then grow by exactly the two objects sent.
        const int before = int(inboundFiles().size());
        // Returns the elapsed milliseconds of a two-object send, which must stay under 4000 ms
        // even while hostile peers hold connections.
        const qint64 ms = sendWithStorescu(2);
        EXPECT_LT(ms, 4000) << "the honest sender waited";
        EXPECT_EQ(int(inboundFiles().size()), before + 2);
    }

    // Attaches `strace` to the running receiver and its threads, writing to
    // `trace` with `options`, and waits until it is attached; stopping the
    // receiver ends the trace too.
    void traceHaldune(ChildProcess &tracer, const QString &strace, const QString &trace, const QStringList &options)
    {
        // -f follows the receiver's threads, so calls made on worker threads appear in the trace
        // with their own pid; the caller's options are appended after the -o file.
        ASSERT_TRUE(tracer.start(strace, QStringList{QStringLiteral("-f"), QStringLiteral("-p"),
                                                     QString::number(haldune.pid()), QStringLiteral("-o"), trace}
                                             + options));
        // The trace itself goes to the file, so the attach message is looked for on strace's own
        // output, for up to 5 s; calls made before attaching would be missing from the trace.
        ASSERT_TRUE(WaitUntil([&] { return tracer.output().contains(QStringLiteral("attached")); }, 5000))
            << qPrintable(tracer.output());
    }
};

} // namespace

// Builds a data set with 15000 nested sequences, far past the 64-level depth named in the expected
// comment, then checks the answer, both log lines, that nothing is left on disk, and that the same
// association stores a normal object afterwards.
TEST_F(Haldune, DeeplyNestedDataSetIsRefusedUnparsedAndTheReceiverGoesOn)
{
    startHaldune();
    RawAssociation sender;
    associate(sender);
    raw::Instance deep = newInstance();
    deep.extra = raw::nestedSequences(15000);
    const auto response = sender.store(RawAssociation::contextId(0), deep.sopClass, deep.sopInstance, raw::dataSet(deep));
    // A false `received` means no response arrived at all; the receiver's own output is printed to
    // show why.
    ASSERT_TRUE(response.received) << qPrintable(haldune.output());
    EXPECT_EQ(response.status, kFailureCannotUnderstand);
    EXPECT_EQ(response.comment, QStringLiteral("Sequences nested deeper than 64 levels"));
    EXPECT_TRUE(logSays(QStringLiteral("Refused SOP Instance \"%1\" from \"RAWSCU\"").arg(deep.sopInstance)));
    EXPECT_TRUE(logSays(QStringLiteral("sequences nested deeper than 64 levels")));
    EXPECT_TRUE(inboundFiles().isEmpty());
    // No part file either, so the refused data set left no partial write behind.
    EXPECT_TRUE(partFiles().isEmpty());

    // The same association goes on, and so does everyone else.
    raw::Instance honest = newInstance();
    // The same RawAssociation is reused, so the refusal must not have ended the association; 0 is
    // success.
    EXPECT_EQ(sender.store(RawAssociation::contextId(0), honest.sopClass, honest.sopInstance, raw::dataSet(honest)).status, 0);
    EXPECT_TRUE(sender.release());
    expectHonestSenderServed();
    EXPECT_TRUE(haldune.isRunning());
}

TEST_F(Haldune, SilentTricklingAndMalformedPeersDoNotShutOthersOut)
{
    // Short bounds keep the test within seconds: 2 s to complete an association request, 3 s of
    // silence within a message, 5 s to complete a stalled object. The log lines awaited below
    // quote the first two.
    setting(QStringLiteral("AssociationRequestSeconds"), QStringLiteral("2"));
    setting(QStringLiteral("MessageSeconds"), QStringLiteral("3"));
    setting(QStringLiteral("StallSeconds"), QStringLiteral("5"));
    startHaldune();

    // Two peers connect and send nothing, one sends 8 bytes of a request that promises more, one
    // associates and then stays silent, and one starts a store and trickles its data set.
    RawAssociation idle1, idle2, malformed, silent, trickler;
    ASSERT_TRUE(idle1.connect(port));
    ASSERT_TRUE(idle2.connect(port));
    ASSERT_TRUE(malformed.connect(port));
    ASSERT_TRUE(malformed.send(QByteArray("\x01\x00\x00\x00\x10\x00" "\x00\x01", 8)));   // promises 4096 bytes
    associate(silent);
    associate(trickler);
    // 4096 pixel bytes make a data set that 16 bytes a second would need over 250 s to finish, far
    // longer than the 7 s loop.
    raw::Instance slow = newInstance(4096);
    const QByteArray slowData = raw::dataSet(slow);
    // Only the command goes now; the data set follows in 16-byte PDVs below, none of them marked
    // last.
    ASSERT_TRUE(trickler.sendStoreCommand(RawAssociation::contextId(0), slow.sopClass, slow.sopInstance));

    // While all of them are open, an honest sender is served at once.
    expectHonestSenderServed();

    // Sixteen bytes every second: never silent for the message bound, never
    // complete within StallSeconds. While no one waits for a slot it is not
    // ended for being slow (a slow link's sender is not cut).
    QElapsedTimer timer;
    timer.start();
    // Stops after 7000 ms, past the 5 s StallSeconds, or 16 bytes before the end, so the data set
    // is never completed either way.
    for (int at = 0; at < slowData.size() - 16 && timer.elapsed() < 7000; at += 16) {
        ASSERT_TRUE(trickler.sendDataSetPdv(RawAssociation::contextId(0), slowData.mid(at, 16), false));
        // Each wait of up to 1000 ms also paces the loop at about one send a second; a close by
        // the receiver at any point fails the test.
        ASSERT_FALSE(trickler.closedByPeer(1000)) << "the trickler was ended after " << timer.elapsed() << " ms";
    }

    // By now the idle and malformed peers are past the 2 s association bound and the silent one is
    // past the 3 s message bound, so the receiver must have closed each of them.
    for (RawAssociation *peer : {&idle1, &idle2, &malformed, &silent})
        EXPECT_TRUE(peer->closedByPeer(3000));
    EXPECT_TRUE(WaitUntil([&] {
        // "0 bytes" comes from the idle connections, "8 bytes" from the malformed one and the
        // third line from the silent association; up to 5 s is allowed for all three to appear.
        return logSays(QStringLiteral("no complete association request within 2 s (0 bytes)"))
               && logSays(QStringLiteral("no complete association request within 2 s (8 bytes)"))
               && logSays(QStringLiteral("no data received for 3 s"));
    }, 5000)) << qPrintable(logText());
    // This text must not appear at all, which matches the trickler staying open throughout the
    // loop above.
    EXPECT_FALSE(logSays(QStringLiteral("nothing complete received")));
    trickler.close();
    // After the trickler's socket is closed from this side, the log must still hold no peer-abort
    // line.
    EXPECT_FALSE(logSays(QStringLiteral("Peer aborted")));
    expectHonestSenderServed();
}

TEST_F(Haldune, ObjectsBeyondTheSizeBoundsAreRefusedAndTheAssociationGoesOn)
{
    // 1 MB on the wire and 8 MB once inflated; each of the two senders below runs into one of
    // these bounds.
    setting(QStringLiteral("MaxObjectMB"), QStringLiteral("1"));
    setting(QStringLiteral("MaxInflatedMB"), QStringLiteral("8"));
    startHaldune();

    RawAssociation sender;
    associate(sender, {QString::fromLatin1(raw::kImageClass)});
    RawAssociation deflated;
    // The second association proposes the deflated transfer syntax, so the receiver must inflate
    // what it stores.
    associate(deflated, {QString::fromLatin1(raw::kImageClass)}, QStringLiteral("QARVEL"), QString::fromLatin1(raw::kDeflated));

    // 2 MB of pixel data exceeds the 1 MB MaxObjectMB bound.
    const raw::Instance big = newInstance(2 * 1024 * 1024);
    auto response = sender.store(RawAssociation::contextId(0), big.sopClass, big.sopInstance, raw::dataSet(big));
    EXPECT_EQ(response.status, kFailureOutOfResources);
    EXPECT_EQ(response.comment, QStringLiteral("Object larger than 1 MB"));
    EXPECT_TRUE(logSays(QStringLiteral("larger than 1 MB (MaxObjectMB)")));

    // A deflate bomb: well under the object bound on the wire, 64 MB inflated.
    const raw::Instance bomb = newInstance(64 * 1024 * 1024);
    const QByteArray packed = raw::deflate(raw::dataSet(bomb));
    // Keeps the packed bomb under 1 MB, so only the 8 MB inflated bound can refuse it.
    ASSERT_LT(packed.size(), 1024 * 1024);
    response = deflated.store(RawAssociation::contextId(0), bomb.sopClass, bomb.sopInstance, packed);
    EXPECT_EQ(response.status, kFailureOutOfResources);
    EXPECT_EQ(response.comment, QStringLiteral("Inflates beyond 8 MB"));
    EXPECT_TRUE(logSays(QStringLiteral("inflates beyond 8 MB (MaxInflatedMB)")));

    // Both associations go on with objects inside the bounds.
    const raw::Instance small = newInstance(512 * 1024);
    EXPECT_EQ(sender.store(RawAssociation::contextId(0), small.sopClass, small.sopInstance, raw::dataSet(small)).status, 0);
    // 4 MB inflates to within the 8 MB bound and is sent deflated.
    const raw::Instance packedSmall = newInstance(4 * 1024 * 1024);
    EXPECT_EQ(deflated.store(RawAssociation::contextId(0), packedSmall.sopClass, packedSmall.sopInstance,
                             raw::deflate(raw::dataSet(packedSmall)))
                  .status,
              0);
    EXPECT_TRUE(inboundFiles().contains(small.sopInstance + QStringLiteral(".dcm")));
    EXPECT_TRUE(inboundFiles().contains(packedSmall.sopInstance + QStringLiteral(".dcm")));
    // Exactly the two accepted objects are inbound; the refused ones left nothing.
    EXPECT_EQ(inboundFiles().size(), 2);
    EXPECT_TRUE(partFiles().isEmpty());
}

TEST_F(Haldune, AssociationsBeyondTheLimitWaitForAFreeSlot)
{
    setting(QStringLiteral("MaxAssociations"), QStringLiteral("1"));
    // A message bound well above the waits below, so the first association is not closed for
    // silence while the second waits.
    setting(QStringLiteral("MessageSeconds"), QStringLiteral("20"));
    startHaldune();
    RawAssociation first;
    associate(first);

    RawAssociation second;
    ASSERT_TRUE(second.connect(port));
    // Not answered while the only slot is taken...
    ASSERT_TRUE(second.requestAssociation(QStringLiteral("QARVEL"), {QString::fromLatin1(raw::kImageClass)},
                                          QString::fromLatin1(raw::kExplicitLittle)));
    // No answer within 1500 ms shows that the request is held, not rejected.
    EXPECT_EQ(second.awaitNegotiation(1500).kind, RawAssociation::Negotiation::TimedOut);
    // ...and taken as soon as it is free.
    EXPECT_TRUE(first.release());
    first.close();   // the acceptor holds a released association until its peer closes
    // Up to 3000 ms for the freed slot to be handed to the waiting request.
    ASSERT_EQ(second.awaitNegotiation(3000).kind, RawAssociation::Negotiation::Accepted) << qPrintable(logText());
    const raw::Instance instance = newInstance();
    EXPECT_EQ(second.store(RawAssociation::contextId(0), instance.sopClass, instance.sopInstance, raw::dataSet(instance)).status, 0);
    // The waiting association was never refused with the local-limit reason.
    EXPECT_FALSE(logSays(QStringLiteral("local limit exceeded")));
}

TEST_F(Haldune, WrongCalledAeTitleIsRejectedWithTheStandardReason)
{
    startHaldune();
    // Two idle connections stay open, so the rejection is made while other connections are
    // present.
    RawAssociation idle1, idle2;
    ASSERT_TRUE(idle1.connect(port));
    ASSERT_TRUE(idle2.connect(port));

    RawAssociation wrong;
    ASSERT_TRUE(wrong.connect(port));
    const auto outcome = wrong.associate(QStringLiteral("WRONG"), {QString::fromLatin1(raw::kImageClass)},
                                         QString::fromLatin1(raw::kExplicitLittle));
    ASSERT_EQ(outcome.kind, RawAssociation::Negotiation::Rejected);
    EXPECT_EQ(outcome.result, 1);   // rejected permanent
    EXPECT_EQ(outcome.source, 1);   // service user
    EXPECT_EQ(outcome.reason, 7);   // called AE title not recognized
    // The line ends in the peer's port, which varies, so only its start is matched.
    EXPECT_TRUE(logSays(QStringLiteral("Refused an association from \"RAWSCU\" at 127.0.0.1:")));
    EXPECT_TRUE(logSays(QStringLiteral("it called \"WRONG\", this receiver is \"QARVEL\" (called AE title not recognized)")));
    expectHonestSenderServed();
}

TEST_F(Haldune, AnEmptyLocalAetAcceptsAnyCalledTitle)
{
    // An empty LocalAET, so any called title must be accepted.
    setting(QStringLiteral("LocalAET"), QString());
    startHaldune();
    // Each title gets its own association, and each must store and release normally.
    for (const char *called : {"QARVEL", "ANY-TITLE", "STORESCP"}) {
        RawAssociation sender;
        associate(sender, {}, QString::fromLatin1(called));
        const raw::Instance instance = newInstance();
        EXPECT_EQ(sender.store(RawAssociation::contextId(0), instance.sopClass, instance.sopInstance, raw::dataSet(instance)).status, 0)
            << called;
        EXPECT_TRUE(sender.release()) << called;
    }
    // One file for each of the three titles.
    EXPECT_EQ(inboundFiles().size(), 3);
    EXPECT_FALSE(logSays(QStringLiteral("called AE title not recognized")));
}

TEST_F(Haldune, InvalidIdentifiersAndMismatchedClassesGetFailureStatuses)
{
    startHaldune();
    RawAssociation sender;
    // The image class is listed first, so contextId(0) is the image context and contextId(1) the
    // presentation state context.
    associate(sender, {QString::fromLatin1(raw::kImageClass), QString::fromLatin1(raw::kStateClass)});
    const int imageContext = RawAssociation::contextId(0);
    const int stateContext = RawAssociation::contextId(1);

    // One row per bad store. `change` edits the instance before its data set is built, `context`
    // and `commandClass` go into the C-STORE command, and `status` and `logText` are what the
    // receiver must answer and log.
    struct Case
    {
        const char *what;
        std::function<void(raw::Instance &)> change;
        int context;
        QString commandClass;   // empty: the data set's
        int status;
        const char *logText;
    };
    const QString image = QString::fromLatin1(raw::kImageClass);
    // Example: "1." followed by 68 ones makes a 70-character UID, past the 64-character limit for
    // DICOM UIDs. The query-class row expects the log to quote the class UID it was given.
    const Case cases[] = {
        {"study UID with letters", [](raw::Instance &i) { i.study = QStringLiteral("1.2.abc"); }, imageContext, {},
         kFailureCannotUnderstand, "invalid Study Instance UID \"1.2.abc\""},
        {"empty series UID", [](raw::Instance &i) { i.series.clear(); }, imageContext, {}, kFailureCannotUnderstand,
         "invalid Series Instance UID \"\""},
        {"series UID of 70 digits", [](raw::Instance &i) { i.series = QStringLiteral("1.") + QString(68, '1'); },
         imageContext, {}, kFailureCannotUnderstand, "invalid Series Instance UID"},
        {"image claiming to be a presentation state",
         [](raw::Instance &i) { i.sopClass = QString::fromLatin1(raw::kStateClass); }, imageContext, image,
         kFailureDoesNotMatchClass, "does not match the presentation context"},
        {"image on the presentation state context", [](raw::Instance &) {}, stateContext,
         QString::fromLatin1(raw::kStateClass), kFailureDoesNotMatchClass, "does not match the presentation context"},
        {"data set of the query class", [](raw::Instance &i) { i.sopClass = QString::fromLatin1(raw::kFindClass); },
         imageContext, image, kFailureDoesNotMatchClass, "\"1.2.840.10008.5.1.4.1.2.2.1\""},
        {"data set of another instance than the request", [](raw::Instance &i) { i.sopInstance = raw::newUid(); },
         imageContext, {}, kFailureCannotUnderstand, "the data set's SOP Instance UID is \"2.25."},
    };
    for (const Case &c : cases) {
        raw::Instance instance = newInstance();
        const QString requested = instance.sopInstance;   // the command's, whatever the data set says
        c.change(instance);
        // Rows with an empty commandClass send the data set's own class as it stands after the
        // change.
        const QString commandClass = c.commandClass.isEmpty() ? instance.sopClass : c.commandClass;
        // The command always carries the instance UID from before the change, so only the last row
        // makes the command and the data set disagree on it.
        const auto response = sender.store(c.context, commandClass, requested, raw::dataSet(instance));
        EXPECT_EQ(response.status, c.status) << c.what;
        EXPECT_TRUE(logSays(QString::fromLatin1(c.logText))) << c.what;
    }
    // None of the seven bad stores left a file; the names are printed when some did.
    EXPECT_TRUE(inboundFiles().isEmpty()) << qPrintable(inboundFiles().join(' '));
    EXPECT_TRUE(sender.release());
    expectHonestSenderServed();
}

TEST_F(Haldune, SecondCopyOfAnInstanceIsDroppedWithAWarningWhereverTheFirstIs)
{
    startHaldune();
    RawAssociation first, second;
    associate(first);
    associate(second);
    const int context = RawAssociation::contextId(0);

    // The first copy still inbound.
    raw::Instance instance = newInstance(1000);
    // The first copy is stored and its bytes are kept, to compare after the second store.
    const QByteArray original = raw::dataSet(instance);
    ASSERT_EQ(first.store(context, instance.sopClass, instance.sopInstance, original).status, 0);
    // An inbound file is named by its SOP Instance UID plus ".dcm".
    const QString inboundCopy = inbound + instance.sopInstance + QStringLiteral(".dcm");
    QFile kept(inboundCopy);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray keptBytes = kept.readAll();
    kept.close();

    // Same UIDs but a different pixel size, so if the first copy were replaced its bytes would
    // change.
    raw::Instance changed = instance;
    changed.pixelBytes = 2000;
    auto response = second.store(context, changed.sopClass, changed.sopInstance, raw::dataSet(changed));
    EXPECT_EQ(response.status, kWarningDuplicate);
    EXPECT_EQ(response.comment, QStringLiteral("Duplicate SOP Instance; the first copy is kept"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), keptBytes) << "the first copy was replaced";
    kept.close();
    EXPECT_TRUE(logSays(QStringLiteral("Duplicate SOP Instance UID %1 from \"RAWSCU\" at 127.0.0.1:").arg(instance.sopInstance)));

    // The first copy already filed by the registrar.
    raw::Instance filed = newInstance(1000);
    // Writes a file named after the instance into its study folder under `store`, so the only copy
    // is there and not inbound; the duplicate must be reported even though this file holds no data
    // set.
    const QString studyFolder = store + filed.study + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(studyFolder));
    QFile registered(studyFolder + filed.sopInstance + QStringLiteral(".dcm"));
    ASSERT_TRUE(registered.open(QIODevice::WriteOnly));
    registered.write("filed before");
    registered.close();
    response = second.store(context, filed.sopClass, filed.sopInstance, raw::dataSet(filed));
    EXPECT_EQ(response.status, kWarningDuplicate);
    // The second copy is not written inbound either.
    EXPECT_FALSE(QFile::exists(inbound + filed.sopInstance + QStringLiteral(".dcm")));
    EXPECT_TRUE(logSays(QStringLiteral("Duplicate SOP Instance UID %1").arg(filed.sopInstance)));
    // Only the first test instance is inbound; neither duplicate added a file.
    EXPECT_EQ(inboundFiles(), QStringList{instance.sopInstance + QStringLiteral(".dcm")});
    expectHonestSenderServed();
}

TEST_F(Haldune, FileAndFolderAreSyncedBeforeSuccessIsSent)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is needed to watch the system calls";
    const QString trace = root + QStringLiteral("trace.txt");
    startHaldune();
    ChildProcess tracer;
    ASSERT_NO_FATAL_FAILURE(
        traceHaldune(tracer, strace, trace, {QStringLiteral("-e"), QStringLiteral("trace=fsync,renameat2,link,sendto,write")}));
    RawAssociation sender;
    associate(sender);
    const raw::Instance instance = newInstance(100000);
    ASSERT_EQ(sender.store(RawAssociation::contextId(0), instance.sopClass, instance.sopInstance, raw::dataSet(instance)).status, 0);
    EXPECT_TRUE(sender.release());
    sender.close();
    // Stopping the receiver also ends strace, so the trace file is complete before it is read.
    haldune.stop(5000);
    tracer.waitForExit(5000);

    QFile f(trace);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Line indices in the trace, each -1 until found.
    int fileSync = -1, rename = -1, folderSync = -1, answer = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString &line = lines[i];
        // The first fsync seen is taken as the file sync; because of the else-if chain, each line
        // fills one role only.
        if (line.contains(QStringLiteral("fsync(")) && fileSync < 0)
            fileSync = i;
        else if (line.contains(QStringLiteral("renameat2(")) && line.contains(instance.sopInstance))
            rename = i;
        else if (line.contains(QStringLiteral("fsync(")) && rename >= 0 && folderSync < 0)
            folderSync = i;
        // The C-STORE response: a P-DATA-TF PDU written to the socket after the rename.
        else if (rename >= 0 && answer < 0 && (line.contains(QStringLiteral("write(")) || line.contains(QStringLiteral("sendto(")))
                 && line.contains(QStringLiteral("\"\\4\\0")))
            answer = i;
    }
    // The order required is file sync, then rename, then folder sync, then the answer.
    ASSERT_GE(fileSync, 0) << "the file was never synced";
    ASSERT_GT(rename, fileSync);
    ASSERT_GT(folderSync, rename) << "the folder was not synced after the rename";
    ASSERT_GT(answer, folderSync) << "success was sent before the folder was synced";
}

TEST_F(Haldune, FilesCompletingAtOnceShareAFolderFlushAndEachIsFlushedBeforeItsAnswer)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is needed to watch the system calls";
    const QString trace = root + QStringLiteral("trace.txt");
    startHaldune();
    // Every flush is held for 200 ms before it begins, so objects that
    // complete together are still together when they reach the folder flush,
    // however fast the disk. -y names the file or folder each flush is of.
    ChildProcess tracer;
    // strace gives delay_enter in microseconds, so 200000 is the 200 ms hold named above.
    ASSERT_NO_FATAL_FAILURE(traceHaldune(tracer, strace, trace,
                                         {QStringLiteral("-y"), QStringLiteral("-e"),
                                          QStringLiteral("trace=fsync,renameat2,link,sendto,write"), QStringLiteral("-e"),
                                          QStringLiteral("inject=fsync:delay_enter=200000")}));

    // One object on each of eight associations, all but their last bytes
    // sent first, then the last bytes of each at once.
    constexpr int kObjects = 8;
    // All eight senders use the same context id, each on its own association.
    const int context = RawAssociation::contextId(0);
    RawAssociation senders[kObjects];
    QList<raw::Instance> instances;
    QList<QByteArray> dataSets;
    for (RawAssociation &sender : senders) {
        associate(sender);
        instances << newInstance(50000);
        dataSets << raw::dataSet(instances.last());
        ASSERT_TRUE(sender.sendStoreCommand(context, instances.last().sopClass, instances.last().sopInstance));
        // All but the last 100 bytes go out with the last-fragment flag false, so no object can
        // complete before the loop below.
        ASSERT_TRUE(sender.sendDataSetPdv(context, dataSets.last().chopped(100), false));
    }
    // The last 100 bytes of each object, marked last, go out back to back, so all eight complete
    // together.
    for (int i = 0; i < kObjects; ++i)
        ASSERT_TRUE(senders[i].sendDataSetPdv(context, dataSets[i].right(100), true));
    for (int i = 0; i < kObjects; ++i) {
        // 30 s per response allows for the delayed flushes of eight objects.
        EXPECT_EQ(senders[i].readResponse(30000).status, 0) << i;
        EXPECT_TRUE(senders[i].release()) << i;
        senders[i].close();
    }
    haldune.stop(5000);
    tracer.waitForExit(5000);

    // The calls as strace writes them ("<pid> call(...) = n", or begun as
    // "<unfinished ...>" and ended by "<... call resumed>"), with the lines
    // where each began and ended.
    struct Call
    {
        // `began` and `ended` are trace line indices; `ended` stays -1 for a call whose resumed
        // line never appears.
        QString pid, name, text;
        int began = -1, ended = -1;
    };
    QList<Call> calls;
    QMap<QString, int> open;   // pid -> its unfinished call
    QFile f(trace);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    // Matches "<pid> name(" at the start of a line; with -f and -o, every line starts with a pid.
    static const QRegularExpression begun(QStringLiteral(R"(^(\d+)\s+(\w+)\()"));
    static const QRegularExpression resumed(QStringLiteral(R"(^(\d+)\s+<\.\.\. \w+ resumed>)"));
    for (int i = 0; i < lines.size(); ++i) {
        // A resumed line counts only for a pid with an open call; resumed lines never match
        // `begun`, because "<" is not a word character.
        if (const auto m = resumed.match(lines[i]); m.hasMatch() && open.contains(m.captured(1))) {
            calls[open.take(m.captured(1))].ended = i;
        } else if (const auto b = begun.match(lines[i]); b.hasMatch()) {
            const bool unfinished = lines[i].endsWith(QStringLiteral("<unfinished ...>"));
            // A finished call begins and ends on the same line.
            calls.append({b.captured(1), b.captured(2), lines[i], i, unfinished ? -1 : i});
            if (unfinished)
                open[b.captured(1)] = int(calls.size()) - 1;
        }
    }
    // -y prints each descriptor's path in angle brackets, and that path is compared with the
    // canonical path of the inbound folder.
    const QString folder = QFileInfo(inbound).canonicalFilePath();
    QList<Call> folderFlushes;
    for (const Call &c : calls)
        if (c.name == QStringLiteral("fsync") && c.text.contains(QLatin1Char('<') + folder + QLatin1Char('>')))
            folderFlushes << c;
    EXPECT_GE(folderFlushes.size(), 1);
    // Fewer than eight folder flushes for eight files shows that at least two renames shared one
    // flush.
    EXPECT_LT(folderFlushes.size(), kObjects) << "each file had a folder flush of its own";

    for (const raw::Instance &instance : instances) {
        SCOPED_TRACE(instance.sopInstance.toStdString());
        // The rename into place that names this instance's UID.
        const auto rename = std::find_if(calls.cbegin(), calls.cend(), [&](const Call &c) {
            return c.name == QStringLiteral("renameat2") && c.text.contains(instance.sopInstance);
        });
        ASSERT_NE(rename, calls.cend()) << "never renamed into place";
        ASSERT_GE(rename->ended, 0);
        // Its own thread flushed the part file before the rename ...
        EXPECT_TRUE(std::any_of(calls.cbegin(), calls.cend(), [&](const Call &c) {
            // ".part>" matches the -y path of a descriptor whose file name ends in .part, flushed
            // and finished on the same thread before the rename began.
            return c.pid == rename->pid && c.name == QStringLiteral("fsync") && c.text.contains(QStringLiteral(".part>"))
                   && c.ended >= 0 && c.ended < rename->began;
        })) << "the file was not flushed before its rename";
        // ... and answered (a P-DATA-TF written to the socket) only after a
        // folder flush that began after the rename had ended.
        const auto answer = std::find_if(calls.cbegin(), calls.cend(), [&](const Call &c) {
            // The first write or sendto on the same thread after the rename ended whose buffer
            // starts with the P-DATA-TF prefix.
            return c.pid == rename->pid && c.began > rename->ended && (c.name == QStringLiteral("write") || c.name == QStringLiteral("sendto"))
                   && c.text.contains(QStringLiteral("\"\\4\\0"));
        });
        ASSERT_NE(answer, calls.cend()) << "no answer seen";
        EXPECT_TRUE(std::any_of(folderFlushes.cbegin(), folderFlushes.cend(), [&](const Call &c) {
            return c.began > rename->ended && c.ended >= 0 && c.ended < answer->began;
        })) << "success was sent before a folder flush covered the rename";
    }
}

TEST_F(Haldune, PartFilesOfAKilledRunAreRemovedAtStart)
{
    // Two part-file names of earlier runs, both of which must be removed at start.
    for (const char *name : {".haldune-4242-7.part", ".1.2.3.dcm.haldune-part"}) {
        QFile f(inbound + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half a data set");
    }
    // A dot file of another kind, which must be left alone.
    QFile other(inbound + QStringLiteral(".someone-else.tmp"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    startHaldune();
    // Removal may happen after start returns, so the folder is polled for up to 3 s.
    EXPECT_TRUE(WaitUntil([&] { return partFiles().isEmpty(); }, 3000)) << qPrintable(partFiles().join(' '));
    EXPECT_TRUE(other.exists()) << "a file not ours was removed";
    // The line follows the removals: wait for it rather than look once.
    EXPECT_TRUE(WaitUntil([&] { return logSays(QStringLiteral("Removed 2 unfinished part file(s) of an earlier run")); },
                          3000));

    // A kill in the middle of a data set leaves a part file; the next start removes it.
    RawAssociation sender;
    associate(sender);
    const raw::Instance instance = newInstance(64 * 1024);
    const QByteArray data = raw::dataSet(instance);
    ASSERT_TRUE(sender.sendStoreCommand(RawAssociation::contextId(0), instance.sopClass, instance.sopInstance));
    ASSERT_TRUE(sender.sendDataSetPdv(RawAssociation::contextId(0), data.left(32000), false));
    // 32000 of the 64 KB are sent, none marked last; the wait is for the part file of this
    // unfinished object.
    ASSERT_TRUE(WaitUntil([&] { return partFiles().size() == 1; }, 3000));
    haldune.kill();
    // The part file is still there right after the kill, so its removal below is the next start's
    // doing.
    ASSERT_EQ(partFiles().size(), 1);
    startHaldune();
    EXPECT_TRUE(WaitUntil([&] { return partFiles().isEmpty(); }, 3000));
}

TEST_F(Haldune, LogNamesTheRealCauseAndNothingGoesToStandardError)
{
    // Skipped unless private mounts can be made.
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    // A full disk: the inbound folder is a 1 MB tmpfs in haldune's own mount namespace.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    ASSERT_FALSE(unshare.isEmpty());
    // sh -c sets $0 to the first argument after the script, so exec runs whatever follows in the
    // new mount namespace, with the 1 MB tmpfs mounted over inbound.
    const QString script = QStringLiteral("mount -t tmpfs -o size=1m tmpfs '%1' && exec \"$0\"").arg(inbound);
    startHaldune({unshare, QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                  QStringLiteral("sh"), QStringLiteral("-c"), script});

    RawAssociation sender;
    associate(sender);
    // 3 MB of pixel data cannot fit in the 1 MB tmpfs.
    const raw::Instance big = newInstance(3 * 1024 * 1024);
    const auto response = sender.store(RawAssociation::contextId(0), big.sopClass, big.sopInstance, raw::dataSet(big));
    EXPECT_EQ(response.status, kFailureOutOfResources);
    EXPECT_EQ(response.comment, QStringLiteral("Out of disk space"));
    EXPECT_TRUE(logSays(QStringLiteral("the disk is full"))) << qPrintable(logText());
    // The disk-full cause must be logged, not a generic stream error.
    EXPECT_FALSE(logSays(QStringLiteral("premature end of stream")));
    // The association survives the full disk.
    const raw::Instance small = newInstance(1000);
    // 1000 bytes fit, so the same association still stores.
    EXPECT_EQ(sender.store(RawAssociation::contextId(0), small.sopClass, small.sopInstance, raw::dataSet(small)).status, 0);
    EXPECT_TRUE(sender.release());

    // The toolkit's own errors reach the log, not standard error.
    RawAssociation asking;
    associate(asking);
    ASSERT_TRUE(asking.sendStoreCommand(RawAssociation::contextId(0), QString::fromLatin1(raw::kImageClass), big.sopInstance,
                                        0x0020));   // a C-FIND request where only C-STORE is served
    // The toolkit's message is polled for up to 3 s, since it is logged after the command arrives.
    EXPECT_TRUE(WaitUntil([&] { return logSays(QStringLiteral("Cannot handle this kind of DIMSE command")); }, 3000))
        << qPrintable(logText());
    // Toolkit messages reach the log under the dcmnet logger name.
    EXPECT_TRUE(logSays(QStringLiteral("haldune toolkit dcmtk.dcmnet")));
    asking.close();

    // A called AE title with a line break stays on one log line.
    RawAssociation hostile;
    ASSERT_TRUE(hostile.connect(port));
    EXPECT_EQ(hostile.associate(QStringLiteral("EVIL\nLINE"), {QString::fromLatin1(raw::kImageClass)},
                                QString::fromLatin1(raw::kExplicitLittle))
                  .kind,
              RawAssociation::Negotiation::Rejected);
    // The line break is logged escaped as \x0a.
    EXPECT_TRUE(logSays(QStringLiteral("it called \"EVIL\\x0aLINE\"")));
    // Lines are split on CRLF; each must start with a yyyy-mm-dd date, so an unescaped line break
    // would show up as a line without one.
    for (const QString &line : logText().split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d ")).match(line).hasMatch())
            << "a line that does not start with its date: " << qPrintable(line);
    // The receiver's captured output must be empty.
    EXPECT_TRUE(haldune.output().trimmed().isEmpty()) << qPrintable(haldune.output());
}

TEST_F(Haldune, AReceiverThatCannotListenLogsItOncePerEpisode)
{
    // Holds the receiver's port with a QTcpServer so the receiver cannot listen on it.
    auto holdPort = [&](QTcpServer &holder) { return holder.listen(QHostAddress::Any, port); };
    // Runs another receiver from root and expects exit code 1 within 10 s; the ASSERTs here return
    // only from this lambda, not from the test.
    auto failToStart = [&] {
        ChildProcess again;
        ASSERT_TRUE(again.start(root + QStringLiteral("haldune"), {}, root));
        ASSERT_TRUE(again.waitForExit(10000));
        EXPECT_EQ(again.exitCode(), 1);
    };
    const QString line = QStringLiteral("Cannot listen on port %1").arg(port);
    {
        QTcpServer holder;
        ASSERT_TRUE(holdPort(holder));
        for (int i = 0; i < 3; ++i)
            failToStart();
        // Three failures in a row make one episode and therefore one log line.
        EXPECT_EQ(logText().count(line), 1) << qPrintable(logText());
    }
    // Listening ends the episode; the next failure is told again.
    startHaldune();
    haldune.stop(5000);
    QTcpServer holder;
    ASSERT_TRUE(holdPort(holder));
    failToStart();
    failToStart();
    // The count goes from 1 to 2, not 3: one new line for the two new failures.
    EXPECT_EQ(logText().count(line), 2) << qPrintable(logText());
}

TEST_F(Haldune, APortTheSystemRefusesIsToldOncePerEpisodeLikeAPortInUse)
{
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        GTEST_SKIP() << "setpriv is needed to run the receiver without administrator rights";
    QARVEL_SKIP_WITHOUT(Privilege::OtherUsers);
    // A free port below 1024, which a program without administrator rights may not open.
    quint16 privileged = 0;
    // Looks for a free port from 1000 down to 901; each probe stops listening when it goes out of
    // scope at the end of its pass.
    for (quint16 candidate = 1000; candidate > 900 && !privileged; --candidate) {
        QTcpServer probe;
        if (probe.listen(QHostAddress::Any, candidate))
            privileged = candidate;
    }
    ASSERT_NE(privileged, 0);
    setting(QStringLiteral("LocalPort"), QString::number(privileged));
    // The unprivileged receiver writes its log and reads its settings here.
    ASSERT_EQ(QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a+rwX"), root}), 0);
    for (int i = 0; i < 2; ++i) {
        ChildProcess refused;
        // An unprivileged user and group id with no supplementary groups, so the system refuses
        // the port.
        ASSERT_TRUE(refused.start(setpriv, {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                            QStringLiteral("--clear-groups"), root + QStringLiteral("haldune")},
                                  root));
        ASSERT_TRUE(refused.waitForExit(10000));
        EXPECT_EQ(refused.exitCode(), 1) << qPrintable(refused.output());
    }
    // Two refusals give one line, with the system's reason appended to it.
    EXPECT_EQ(logText().count(QStringLiteral("Cannot listen on port %1: Permission denied").arg(privileged)), 1)
        << qPrintable(logText());
}
