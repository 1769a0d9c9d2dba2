// The recovery of interrupted filings on its own: a file in the store whose
// rows never came goes back inbound; a file read alone at two stops in a row
// is set aside through the cycle.
#include "CycleReports.h"
#include "DbConnection.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "FilingRecovery.h"
#include "FolderFlushes.h"
#include "ProgramFolder.h"
#include "ReceivedStates.h"
#include "RegistrarTestSupport.h"
#include "StoreFiles.h"
#include "StudyDatabase.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using fixtures::DicomFixtureBuilder;

namespace {

class RecoveryAlone : public SondrixFolderTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SondrixFolderTest::SetUp());
        m_config = MakeSondrixProfile(m_dir.path());
        m_db.SetDatabasePath(m_config.databasePath);
    }

    SondrixConfig m_config;
    DbConnection m_db;
    ReceivedStates m_states;
    FolderFlushes m_flushes;
    RecordedReports m_reports;
};

} // namespace

TEST_F(RecoveryAlone, AFileInTheStoreWithoutRowsGoesBackInboundAndOneReadAloneTwiceIsSetAside)
{
    const DicomFixtureBuilder image = DicomFixtureBuilder().size(40, 50);
    const QString name = image.instanceUidValue() + QStringLiteral(".dcm");
    const QString studyFolder = m_config.imageStorePath + image.studyUidValue() + '/';
    ASSERT_TRUE(QDir().mkpath(studyFolder));
    image.write(studyFolder + name);
    const DicomFixtureBuilder crashing = DicomFixtureBuilder().size(40, 50);
    const QString crashingName = crashing.instanceUidValue() + QStringLiteral(".dcm");
    crashing.write(m_config.inboundPath + crashingName);
    {
        // What a stop left on record: one file being filed, one being read
        // alone for the second time.
        ParseMarker before(m_config.inboundPath);
        before.SetFiling(name, FilingEntry(image.studyUidValue(), image.instanceUidValue(), m_config));
        before.SetSuspect(crashingName, 1);
        before.SetReading(crashingName);
    }

    ParseMarker marker(m_config.inboundPath);
    FilingRecovery recovery(m_config, m_db, marker, m_states, m_flushes, m_reports);
    recovery.RecoverAtStart();
    EXPECT_TRUE(QFile::exists(m_config.inboundPath + name));
    EXPECT_FALSE(QFile::exists(studyFolder + name));
    EXPECT_EQ(m_reports.setAside, QStringList{crashingName});
    EXPECT_EQ(m_reports.retries, QStringList());
    EXPECT_EQ(CountLogLines(ErrorLogPath(), name + QStringLiteral(" before its rows were in; it is back")), 1);
    EXPECT_TRUE(marker.Current().isEmpty()) << "nothing left on record";
}
