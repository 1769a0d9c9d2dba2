#include "LoginSequence.h"

#include "AppState.h"
#include "MouseTools.h"
#include "PasswordHash.h"
#include "ProtocolFileNotice.h"
#include "SiblingPrograms.h"
#include "SiblingWatch.h"
#include "TextValues.h"
#include "UsersDatabase.h"
#include "WorkstationClock.h"
#include "cUser.h"

#include <AppError.h>
#include <DbConnection.h>
#include <AtomicFile.h>
#include <DicomUid.h>
#include <ErrorLog.h>
#include <IniFile.h>
#include <MessageService.h>
#include <ProgramFolder.h>
#include <StudyDatabase.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

namespace {

const QString kSource = QStringLiteral("SplashForm btnLogin_Click");

void createFolderIfMissing(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        return;
    if (!QDir().mkpath(folder))
        throw AppError(ErrorNumber::PathNotFound, QStringLiteral("Cannot create %1").arg(folder));
}

// Copies through a temporary name, so an interrupted copy never leaves a
// partial file that a later login would take for the user's own.
void copyIfMissing(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target))
        return;
    if (!QFileInfo(source).isFile())
        throw AppError(ErrorNumber::FileNotFound, QStringLiteral("File not found: %1").arg(source));
    CopyFileAtomically(source, target);
}

// What this attempt started, so that a failing attempt stops it again.
struct StartedSiblings
{
    bool registrar = false;
    bool receiver = false;

    void stop() const
    {
        if (registrar)
            StopDatabaseService();
        if (receiver)
            StopReceiverService();
    }
};

// A study database made by an older version is brought up to the schema
// before anything reads it. One that cannot be is logged and the login goes
// on: the study list reports what is wrong with it.
void upgradeStudyDatabase(const QString &path)
{
    RunLogged(kSource, [&] {
        DbConnection connection;
        connection.SetDatabasePath(path);
        StudyDatabase::Upgrade(connection);
    });
}

void loadPresets(cUser &user)
{
    for (const PresetRecord &row : SelectPresets(*gUsersConnection, user.UserID()))
        user.ModalityPresets()->Add(row.Modality, ParseWindowPresets(row.WindowLevels), row.Modality);
}

} // namespace

QString LoginNotVerifiedMessage()
{
    return QStringLiteral("Failed to verify your login information");
}

QString RegistrarStillRunningMessage()
{
    return QStringLiteral("The image registrar of the previous login could not be stopped. Images that arrive now "
                          "are filed into the previous user's profile until it ends; the error log has the details.");
}

QString LoginIncompleteMessage()
{
    return QStringLiteral("The login could not be completed. The error log has the reason.");
}

QString ProfileFolderOf(const QString &userName)
{
    return JoinPathComponent(QDir(ProgramFolder()).filePath(QStringLiteral("profiles")), userName) + '/';
}

bool IsProfileDirectlyBelowProfiles(const QString &userName)
{
    if (!IsPlainPathComponent(userName))
        return false;
    const QString profiles = QDir(ProgramFolder()).filePath(QStringLiteral("profiles"));
    const QFileInfo profile(JoinPathComponent(profiles, userName));
    if (profile.isSymLink())
        return false;
    // An existing folder must really be there, not reached through a link.
    return !profile.exists() ||
           (profile.isDir() && QFileInfo(profile.canonicalFilePath()).path() == QFileInfo(profiles).canonicalFilePath());
}

std::shared_ptr<cWindowPresets> ParseWindowPresets(const QStringList &windowLevels)
{
    auto presets = std::make_shared<cWindowPresets>();
    for (int k = 0; k < 6; ++k) {
        const QString text = windowLevels.value(k);
        const QStringList parts = text.split(QLatin1Char(','));
        if (parts.size() < 2)
            throw AppError(ErrorNumber::BadValue,
                           QStringLiteral("Window preset %1 \"%2\" is not \"width,level\"").arg(k + 1).arg(text));
        presets->Add(ParseInt32(parts.at(0)), ParseInt32(parts.at(1)));
    }
    return presets;
}

LoginResult LogIn(const QString &typedUserName, const QString &typedPassword)
{
    bool verified = false;
    StartedSiblings started;
    std::optional<LoginResult> result;
    RunLogged(kSource, [&] {
        if (!gUsersConnection)
            throw AppError(ErrorNumber::Database, QStringLiteral("The users database connection was not made"));
        gUsersConnection->EnsureOpen();
        const auto record = SelectUserByName(*gUsersConnection, typedUserName);
        if (!record || !VerifyPassword(typedPassword, record->UserPassword)) {
            result = LoginResult::NotVerified;
            return;
        }
        // The stored name becomes the profile folder: a name that would
        // reach outside "profiles/" is refused like a wrong password.
        if (!IsProfileDirectlyBelowProfiles(record->Names.UserName)) {
            LogError(ErrorNumber::PathNotFound,
                     QStringLiteral("The profile of user \"%1\" would not lie directly in profiles/; login refused")
                         .arg(record->Names.UserName.left(80)),
                     kSource);
            result = LoginResult::NotVerified;
            return;
        }
        verified = true;

        auto user = std::make_shared<cUser>();
        gCurrentUser = user;
        user->SetUserID(record->ID);
        user->SetUserName(record->Names.UserName);
        user->SetFamilyName(record->Names.FamilyName);
        user->SetGivenName(record->Names.GivenName);
        user->SetMiddleName(record->Names.MiddleName);
        user->SetNamePrefix(record->Names.UserNamePrefix);
        user->SetNameSuffix(record->Names.UserNameSuffix);

        user->SetPatternChecked(
            SelectSmpteOfDay(*gUsersConnection, user->UserID(), WorkstationNow().date()).value_or(false));

        const QString userDir = ProfileFolderOf(user->UserName());
        createFolderIfMissing(userDir);
        user->SetUserDir(userDir);
        // The registrar reads its store only when it starts: write it first.
        WritePrivateProfileString(QStringLiteral("DATABASE"), QStringLiteral("img_store_dir"), userDir,
                                  QarvelIniPath());
        createFolderIfMissing(userDir + QStringLiteral("images"));
        createFolderIfMissing(userDir + QStringLiteral("backup"));
        const QDir database(QDir(ProgramFolder()).filePath(QStringLiteral("database")));
        copyIfMissing(database.filePath(QStringLiteral("database_default.mdb")),
                      userDir + QStringLiteral("qarveldat.mdb"));
        upgradeStudyDatabase(userDir + QStringLiteral("qarveldat.mdb"));

        bool oldRegistrarRuns = false;
        started.registrar = RelaunchDatabaseService(&oldRegistrarRuns);
        LaunchImageReceiver(&started.receiver);
        // Until it ends, arriving images are filed into the previous user's
        // store: the reader must know. The watch starts a registrar for this
        // user once it has gone.
        if (oldRegistrarRuns)
            ShowMessage(RegistrarStillRunningMessage(), MessageIcon::Exclamation);

        copyIfMissing(database.filePath(QStringLiteral("protocols.xml")), userDir + QStringLiteral("protocols.xml"));
        const auto protocols = user->Protocols();
        protocols->LoadProtocolsFromFile(userDir + QStringLiteral("protocols.xml"));
        // A file that could not be read whole is told at once, with where
        // it was copied to; it is not written over unasked.
        if (!protocols->LastReading().whole)
            ShowMessage(ProtocolFileAtLoginMessage(protocols->LastReading(), protocols->Count(),
                                                   protocols->IsKeptAsItIs(protocols->LastReading().file)),
                        MessageIcon::Exclamation);

        gDbConnection = std::make_unique<DbConnection>();
        gDbConnection->SetDatabasePath(userDir + QStringLiteral("qarveldat.mdb"));

        loadPresets(*user);
        user->SetMiddleMouseFunction(MouseTool::Windowing);

        gUsersConnection->Close();
        WatchSibling(RegistrarProgram);
        WatchSibling(ReceiverProgram);
        result = LoginResult::LoggedIn;
    });
    if (result)
        return *result;
    started.stop();
    return verified ? LoginResult::Incomplete : LoginResult::Failed;
}
