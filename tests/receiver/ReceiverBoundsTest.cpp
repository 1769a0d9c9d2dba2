// The receiver's bounds in qarvel.ini.
#include "AppError.h"
#include "IniFile.h"
#include "ProgramFolder.h"
#include "StorageReceiver.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(ReceiverBounds, DefaultsAndSettingsAndRefusedValues)
{
    // The temporary folder becomes the program folder, so LoadReceiverSettings looks for
    // qarvel.ini in it; the file does not exist yet.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SetProgramFolderForTesting(dir.path());
    const QString ini = dir.filePath(QStringLiteral("qarvel.ini"));

    // With no ini file, every bound has its default.
    const ReceiverSettings defaults = LoadReceiverSettings();
    EXPECT_EQ(defaults.maxObjectBytes, qint64(2048) * 1024 * 1024);
    EXPECT_EQ(defaults.maxInflatedBytes, qint64(512) * 1024 * 1024);
    EXPECT_EQ(defaults.maxAssociations, 8);
    EXPECT_EQ(defaults.associationRequestSeconds, 5);
    EXPECT_EQ(defaults.messageSeconds, 30);
    EXPECT_EQ(defaults.stallSeconds, 300);
    EXPECT_EQ(defaults.idleSeconds, 10);
    EXPECT_EQ(defaults.minBytesPerSecond, 65536);
    EXPECT_EQ(defaults.turnSeconds, 60);
    EXPECT_EQ(defaults.maxNestingDepth, 64);
    EXPECT_EQ(defaults.iniFile, ini);

    const struct
    {
        const char *key;
        const char *value;
    } settings[] = {{"MaxObjectMB", "100"}, {"MaxInflatedMB", "20"}, {"MaxAssociations", "3"},
                    {"AssociationRequestSeconds", "2"}, {"MessageSeconds", "9"}, {"StallSeconds", "40"},
                    {"IdleSeconds", "4"}, {"MinBytesPerSecond", "300"}, {"TurnSeconds", "7"}};
    // Each key is written to the [DICOM] section; MaxNestingDepth is left unwritten.
    for (const auto &s : settings)
        WritePrivateProfileString(QStringLiteral("DICOM"), QString::fromLatin1(s.key), QString::fromLatin1(s.value), ini);
    const ReceiverSettings set = LoadReceiverSettings();
    // Megabyte keys are scaled by 1024 * 1024 to bytes.
    EXPECT_EQ(set.maxObjectBytes, qint64(100) * 1024 * 1024);
    EXPECT_EQ(set.maxInflatedBytes, qint64(20) * 1024 * 1024);
    EXPECT_EQ(set.maxAssociations, 3);
    EXPECT_EQ(set.associationRequestSeconds, 2);
    EXPECT_EQ(set.messageSeconds, 9);
    EXPECT_EQ(set.stallSeconds, 40);
    EXPECT_EQ(set.idleSeconds, 4);
    EXPECT_EQ(set.minBytesPerSecond, 300);
    EXPECT_EQ(set.turnSeconds, 7);

    // Zero, a negative number, text and an oversized value each make loading throw AppError; each
    // pass overwrites the same key, so only one bad value is present at a time.
    for (const char *bad : {"0", "-5", "ten", "2000000"}) {
        WritePrivateProfileString(QStringLiteral("DICOM"), QStringLiteral("MaxObjectMB"), QString::fromLatin1(bad), ini);
        EXPECT_THROW(LoadReceiverSettings(), AppError) << bad;
    }
    // Reached only when no ASSERT before it has failed.
    SetProgramFolderForTesting(QString());
}
