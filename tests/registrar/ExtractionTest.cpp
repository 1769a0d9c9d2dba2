/*
 * These tests check how the registrar turns DICOM attributes into its record bags and view
 * positions. Each test builds a file with DicomFixtureBuilder and writes it through read(), which
 * reads it back as a DicomImage. That image goes to FillPatientBag, FillStudyBag, FillSeriesBag,
 * FillImageBag or GetViewPosition, and the test checks the fields that come back. The cases cover
 * splitting names at carets, missing attributes leaving the bag's initial values, the fallback
 * order between paired attributes, and view-code matching. Errors that must be logged are checked
 * by counting matching lines in the error log with CountLogLines.
 */
#include "AttributeExtraction.h"
#include "DicomData.h"
#include "DicomFixtureBuilder.h"
#include "ErrorLog.h"
#include "ProgramFolder.h"
#include "RegistrarTestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using fixtures::DicomFixtureBuilder;

namespace {

class RegistrarExtraction : public SondrixFolderTest
{
protected:
    // Writes the builder to a new file in m_dir, reads it with ReadFile and returns Item(1) of
    // what was loaded, so each case sees the file exactly as it was written to disk.
    dicom::DicomImage read(const DicomFixtureBuilder &builder)
    {
        // The pre-increment names the first file f1.dcm, then f2.dcm and so on, so files from one
        // test never overwrite each other.
        const QString path = m_dir.filePath(QStringLiteral("f%1.dcm").arg(++m_count));
        builder.write(path);
        dicom::DicomImages images;
        images.ReadFile(path);
        return images.Item(1);
    }

    // Counts files written by this fixture instance; it only feeds the file names.
    int m_count = 0;
};

// Returns a new 32 by 40 builder on each call, so settings chained onto one case never carry over
// to the next.
DicomFixtureBuilder small()
{
    return DicomFixtureBuilder().size(32, 40);
}

} // namespace

TEST_F(RegistrarExtraction, PatientNameSplitsAtEveryCaret)
{
    struct Case { const char *name, *last, *first, *middle; };
    // Components after the third are dropped, so "DOE^JANE^MARY^DR^PHD" still gives MARY as the
    // middle name, while WholeName keeps the whole string.
    const Case cases[] = {
        {"DOE", "DOE", "", ""},
        {"DOE^JANE", "DOE", "JANE", ""},
        {"DOE^^MARY", "DOE", "", "MARY"},
        {"DOE^JANE^MARY^DR^PHD", "DOE", "JANE", "MARY"},
    };
    for (const Case &c : cases) {
        // A fresh bag for each case, so a field left unset cannot pass because of the case before
        // it.
        c_db_reg_patients bag;
        FillPatientBag(read(small().patient(QStringLiteral("P1"), QString::fromLatin1(c.name))), bag);
        EXPECT_EQ(bag.LastName, QString::fromLatin1(c.last)) << c.name;
        EXPECT_EQ(bag.FirstName, QString::fromLatin1(c.first)) << c.name;
        EXPECT_EQ(bag.MiddleName, QString::fromLatin1(c.middle)) << c.name;
        EXPECT_EQ(bag.WholeName, QString::fromLatin1(c.name));
        EXPECT_EQ(bag.PatientID, QStringLiteral("P1"));
    }
}

TEST_F(RegistrarExtraction, MissingValuesKeepInitialValues)
{
    c_db_reg_patients patient;
    c_db_reg_study study;
    c_db_reg_series series;
    c_db_reg_image image;
    // Strips every attribute the later checks read, including both sources of the image date and
    // the image number, so each Fill function finds nothing to copy.
    const auto file = read(small()
                               .remove(0x0010, 0x0030).remove(0x0010, 0x0040).remove(0x0008, 0x0020)
                               .remove(0x0008, 0x0030).remove(0x0020, 0x0011).remove(0x0008, 0x0022)
                               .remove(0x0008, 0x0023).remove(0x0020, 0x0012).remove(0x0020, 0x0013));
    FillPatientBag(file, patient);
    FillStudyBag(file, study);
    FillSeriesBag(file, series);
    FillImageBag(file, image);
    // A date never filled converts to ZeroDateTimeText, which is what the bag starts with.
    EXPECT_EQ(ToDbDateTime(patient.DateOfBirth), ZeroDateTimeText());
    EXPECT_TRUE(patient.Gender.isEmpty());
    EXPECT_EQ(ToDbDateTime(study.StudyDate), ZeroDateTimeText());
    EXPECT_EQ(ToDbDateTime(study.StudyTime), ZeroDateTimeText());
    EXPECT_EQ(series.SeriesNumber, 0);
    EXPECT_EQ(ToDbDateTime(image.ImageDate), ZeroDateTimeText());
    EXPECT_EQ(image.ImageNumber, 0);
}

TEST_F(RegistrarExtraction, ImageValuesFallBackInOrder)
{
    const QDate acquisition(2023, 4, 5), content(2022, 1, 2);
    const QTime acquisitionTime(10, 11, 12), contentTime(8, 9, 10);
    {
        c_db_reg_image bag;
        // With both acquisition and content values present, the acquisition date, time and number
        // (7) win over content and instance number (9).
        FillImageBag(read(small().acquisitionDate(acquisition).contentDate(content).acquisitionTime(acquisitionTime)
                              .contentTime(contentTime).acquisitionNumber(7).instanceNumber(9)),
                     bag);
        EXPECT_EQ(bag.ImageDate.date(), acquisition);
        EXPECT_EQ(bag.ImageTime.time(), acquisitionTime);
        EXPECT_EQ(bag.ImageNumber, 7);
    }
    {
        c_db_reg_image bag;
        // Once the acquisition date, time and number are removed, the content date and time and
        // the instance number 9 are used instead.
        FillImageBag(read(small().remove(0x0008, 0x0022).remove(0x0008, 0x0032).remove(0x0020, 0x0012)
                              .contentDate(content).contentTime(contentTime).instanceNumber(9)),
                     bag);
        EXPECT_EQ(bag.ImageDate.date(), content);
        EXPECT_EQ(bag.ImageTime.time(), contentTime);
        EXPECT_EQ(bag.ImageNumber, 9);
    }
}

TEST_F(RegistrarExtraction, LateralityFallsBackWhenTheFirstIsEmpty)
{
    c_db_reg_image bag;
    // An empty first laterality counts as missing, so the image laterality R is taken.
    FillImageBag(read(small().laterality(QString()).imageLaterality(QStringLiteral("R"))), bag);
    EXPECT_EQ(bag.Laterality, QStringLiteral("R"));

    c_db_reg_image both;
    // When both are set, the first (L) is kept and R is ignored.
    FillImageBag(read(small().laterality(QStringLiteral("L")).imageLaterality(QStringLiteral("R"))), both);
    EXPECT_EQ(both.Laterality, QStringLiteral("L"));
}

TEST_F(RegistrarExtraction, EveryStandardViewCodeGivesItsView)
{
    for (const char *view : {"ML", "MLO", "LM", "LMO", "CC", "FB", "SIO", "XCC", "XCCL", "XCCM", "CV"}) {
        const QString code = DicomFixtureBuilder::viewCodeValue(QString::fromLatin1(view));
        // The fixture must know a code for every view name, or the mapping check below would
        // compare against nothing.
        ASSERT_FALSE(code.isEmpty()) << view;
        EXPECT_EQ(ViewCodeToPosition(code), QString::fromLatin1(view));
        // Codes match only with exact case; the lower-cased code must give an empty result.
        EXPECT_TRUE(ViewCodeToPosition(code.toLower()).isEmpty()) << "matched without regard to case: " << view;
    }
    EXPECT_TRUE(ViewCodeToPosition(QStringLiteral("R-99999")).isEmpty());
}

TEST_F(RegistrarExtraction, ViewPositionPrefersTheCodeThenTheAttributeThenTheModality)
{
    struct Case { DicomFixtureBuilder builder; const char *expected; };
    // Rows in order: a known code beats the attribute; a lower-cased code does not match, so the
    // attribute MLO is used; an unknown code with no attribute falls to the modality; no code and
    // no attribute also give the modality; with nothing at all, the result is empty.
    const Case cases[] = {
        {small().viewCode(QStringLiteral("R-10242")).viewPosition(QStringLiteral("MLO")), "CC"},
        {small().viewCode(QStringLiteral("r-10242")).viewPosition(QStringLiteral("MLO")), "MLO"},
        {small().viewCode(QStringLiteral("R-99999")).remove(0x0018, 0x5101).modality(QStringLiteral("MG")), "MG"},
        {small().remove(0x0054, 0x0220).remove(0x0018, 0x5101).modality(QStringLiteral("MG")), "MG"},
        {small().remove(0x0054, 0x0220).remove(0x0018, 0x5101).remove(0x0008, 0x0060), ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(GetViewPosition(read(c.builder)), QString::fromLatin1(c.expected));
}

TEST_F(RegistrarExtraction, ViewCodeSequenceWithoutItemsGivesEmptyAndIsLogged)
{
    // The sequence is present but has no item, so the result is empty even though the view
    // position attribute says CC: no fallback is taken in this case.
    EXPECT_TRUE(GetViewPosition(read(small().viewCode(QString()).viewPosition(QStringLiteral("CC")))).isEmpty());
    // Exactly one log line tagged with the method's name records the empty sequence.
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("MainForm GetViewPosition")), 1);
}

TEST_F(RegistrarExtraction, UnconvertibleDateCountsAsMissingAndIsLogged)
{
    c_db_reg_study study;
    // "2024-13-45" cannot be converted, so the study date stays at its initial value while the
    // valid study time is still filled in.
    FillStudyBag(read(small().set(0x0008, 0x0020, QStringLiteral("2024-13-45")).studyTime(QTime(9, 30, 0))), study);
    EXPECT_EQ(ToDbDateTime(study.StudyDate), ZeroDateTimeText());
    EXPECT_EQ(study.StudyTime.time(), QTime(9, 30, 0));
    EXPECT_EQ(CountLogLines(ErrorLogPath(), QStringLiteral("Timer1_Timer")), 1);
}
