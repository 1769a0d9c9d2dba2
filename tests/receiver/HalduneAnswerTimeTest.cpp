// The installed haldune answers a sender that leaves Nagle's algorithm on
// (as storescu does unless TCP_NODELAY=1 is in its environment) as soon as
// one that sends at once: the last short segment of each object must not
// wait in the sender for haldune's delayed acknowledgement.
#include "ReceiverFixture.h"
#include "SystemPrivileges.h"

#include <algorithm>
#include <vector>

namespace {

// The shortest time Linux holds back a delayed acknowledgement.
constexpr double kDelayedAckMs = 40.0;

class HalduneAnswerTime : public ReceiverFixture
{
protected:
    // The inbound folder on a tmpfs in haldune's own mount namespace, so
    // that an answer takes the network's time and not the disk's.
    void startOnTmpfs()
    {
        const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        ASSERT_FALSE(unshare.isEmpty());
        const QString script = QStringLiteral("mount -t tmpfs -o size=64m tmpfs '%1' && exec \"$0\"").arg(inbound);
        startHaldune({unshare, QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                      QStringLiteral("sh"), QStringLiteral("-c"), script});
    }

    // Stores a 16-bit image of `rows` x `columns` as a DICOM toolkit sends
    // it: the command in one write, then PDUs of 16000 bytes, the last one's
    // short end in a write of its own. The ms from the sender's last write to
    // the response; negative when the image was not stored.
    static double answerMs(RawAssociation &sender, int rows, int columns)
    {
        const raw::Instance image = raw::greyImage(rows, columns);
        const QByteArray data = raw::dataSet(image);
        const int context = RawAssociation::contextId(0);
        if (!sender.sendStoreCommand(context, image.sopClass, image.sopInstance))
            return -1;
        constexpr int kPdv = 16000;
        for (qsizetype at = 0; at < data.size(); at += kPdv) {
            const bool last = at + kPdv >= data.size();
            if (!sender.sendDataSetPdv(context, data.mid(at, kPdv), last, last ? 64 : 0))
                return -1;
        }
        QElapsedTimer timer;
        timer.start();
        const RawAssociation::Response response = sender.readResponse(10000);
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        return response.status == 0 ? ms : -1;
    }

    static double median(std::vector<double> values)
    {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    }
};

TEST_F(HalduneAnswerTime, ASenderWithNaglesAlgorithmIsNotAnsweredAfterTheDelayedAcknowledgement)
{
    QARVEL_SKIP_WITHOUT(Privilege::PrivateMounts);
    startOnTmpfs();
    RawAssociation nagle;
    nagle.setNoDelay(false);
    RawAssociation prompt;   // the reference: the same images sent at once
    associate(nagle);
    associate(prompt);

    struct Size
    {
        int rows, columns;
        const char *what;
    };
    // One PDU (before, every answer waited); eleven (before, about a third did).
    const Size sizes[] = {{80, 64, "80 x 64, one PDU"}, {256, 320, "256 x 320, eleven PDUs"}};
    int stored = 0;
    for (const Size &size : sizes) {
        SCOPED_TRACE(size.what);
        ASSERT_GE(answerMs(nagle, size.rows, size.columns), 0.0);
        ASSERT_GE(answerMs(prompt, size.rows, size.columns), 0.0);
        // Interleaved, so that both meet the machine alike.
        std::vector<double> nagleMs, promptMs;
        for (int i = 0; i < 11; ++i) {
            nagleMs.push_back(answerMs(nagle, size.rows, size.columns));
            promptMs.push_back(answerMs(prompt, size.rows, size.columns));
            ASSERT_GE(nagleMs.back(), 0.0) << "image " << i << " was not stored";
            ASSERT_GE(promptMs.back(), 0.0) << "image " << i << " was not stored";
        }
        stored += 24;
        QString each;
        for (size_t i = 0; i < nagleMs.size(); ++i)
            each += QStringLiteral(" %1/%2").arg(nagleMs[i], 0, 'f', 1).arg(promptMs[i], 0, 'f', 1);
        // Waiting for the delayed acknowledgement adds at least 40 ms to an
        // answer; half of it is a wide margin either way.
        EXPECT_LT(median(nagleMs) - median(promptMs), kDelayedAckMs / 2)
            << "median answer with Nagle's algorithm " << median(nagleMs) << " ms, sent at once "
            << median(promptMs) << " ms; each (Nagle/at once):" << qPrintable(each);
    }
    EXPECT_TRUE(nagle.release());
    EXPECT_TRUE(prompt.release());
    // Every image stored, as haldune sees its inbound folder.
    const QString seen = QStringLiteral("/proc/%1/root%2").arg(haldune.pid()).arg(inbound);
    EXPECT_EQ(QDir(seen).entryList(QDir::Files).size(), stored) << qPrintable(seen);
}

} // namespace
