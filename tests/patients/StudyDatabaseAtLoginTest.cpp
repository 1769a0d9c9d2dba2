// A study database made by an older version, met at login: upgraded before
// the study list first shows it.
#include "WorkstationFixture.h"

#include <PatientManagerForm.h>
#include <StudyListModel.h>

#include <OldStudyDatabase.h>
#include <StudyDatabase.h>

using StudyDatabaseAtLogin = WorkstationFixture;

TEST_F(StudyDatabaseAtLogin, AnOlderStudyDatabaseIsUpgradedBeforeTheStudyListFirstShowsIt)
{
    const QDate date(2024, 5, 7);
    ASSERT_TRUE(store->registerImages(RegisteredStore::study(QStringLiteral("OS-1"), QStringLiteral("OLD^SCHEMA"), date, 2)));
    DowngradeToFirstStudySchema(store->database());
    ASSERT_EQ(store->value(QStringLiteral("PRAGMA user_version")).toInt(), 1);

    ASSERT_TRUE(login());
    EXPECT_EQ(store->value(QStringLiteral("PRAGMA user_version")).toInt(), StudyDatabase::SchemaVersion);
    EXPECT_EQ(store->value(QStringLiteral("SELECT COUNT(ChangeSerial) FROM view_exams")).toInt(), 1)
        << "the record of changed studies is there, the study kept";
    const int row = rowOf(QStringLiteral("OS-1"), date);
    ASSERT_GT(row, 0);
    EXPECT_EQ(DefaultPatientManagerForm().StudyModel().CellText(row, 7), QStringLiteral("UNREAD"))
        << "the first fill reads the upgraded status words";
}
