#pragma once

#include <DicomFixtureBuilder.h>
#include <TestWait.h>

#include <QDate>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <vector>

class RegistrationCycle;

// A program folder with one user's profile ("profiles/reader/": study
// database from the schema, empty image store), the test pattern in res/,
// and the registrar's cycle run in process to file fixture images into it,
// as sondrix does.
class RegisteredStore
{
public:
    RegisteredStore();
    ~RegisteredStore();

    QString root() const { return m_dir.path() + '/'; }
    QString profile() const { return root() + QStringLiteral("profiles/reader/"); }
    QString database() const { return profile() + QStringLiteral("qarveldat.mdb"); }
    QString inbound() const { return root() + QStringLiteral("temp/"); }

    // Writes the images into the inbound folder and runs registration
    // cycles until every one is filed. False when one was not.
    bool registerImages(const std::vector<fixtures::DicomFixtureBuilder> &images);
    // One study of `views` images ("R", "CC", ...) for the patient; returns
    // the builders (same study and series).
    static std::vector<fixtures::DicomFixtureBuilder> study(const QString &patientId, const QString &name,
                                                            const QDate &date, int images = 4,
                                                            const QString &modality = QStringLiteral("MG"));

    // The record of changed studies: tblUpdate.ChangeSerial,
    // tblStudies.ChangeSerial and view_exams.ChangeSerial, added when the
    // schema does not have them yet.
    void ensureChangeRecord() const;
    // What the registrar does in the transaction that files a study's rows:
    // the serial counts up, the study takes it, the flag is set.
    void recordChange(const QString &studyUid) const;
    // view_exams without its ChangeSerial column, as in a database that was
    // not upgraded.
    void hideChangeRecord() const;

    // Statements on the study database through a connection of their own.
    void sql(const QString &statement, const QVariantList &params = {}) const;
    QVariant value(const QString &statement, const QVariantList &params = {}) const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<RegistrationCycle> m_cycle;
};


