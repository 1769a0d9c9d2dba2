#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class cWindowPresets;

// The login of a user and the preparation of the user's profile, without the
// window: SplashForm checks that both fields hold text, disables them, runs
// LogIn and acts on its result.

enum class LoginResult {
    LoggedIn,      // profile prepared, siblings started, users connection closed
    NotVerified,   // unknown name, wrong password, or a name that cannot be a profile folder
    Failed,        // an error before the password matched: logged, nothing shown
    Incomplete     // the password matched but a later step failed: logged; the user must be told
};

// The messages of the login window.
QString LoginNotVerifiedMessage();   // "Failed to verify your login information"
QString LoginIncompleteMessage();
// Shown during a login whose old registrar would not end.
QString RegistrarStillRunningMessage();

// In order: finds the typed name in tblUsers and checks the password; builds
// gCurrentUser from the row; reads today's SMPTE acknowledgement; creates
// "profiles/<UserName>/" and makes it UserDir; writes img_store_dir = UserDir
// to qarvel.ini; creates "images/" and "backup/"; copies the study database
// template when the profile has none; restarts the registrar and starts the
// receiver unless it runs; copies the protocol template when the profile has
// none and loads the user's protocols (telling the user of a protocol file
// that could not be read whole); makes gDbConnection (not opened);
// loads the window presets; sets the middle mouse button to windowing; and
// closes gUsersConnection; from then on both siblings are watched.
//
// A failed attempt leaves gUsersConnection open for the next one. A failing
// step ends the login with the error logged under "SplashForm btnLogin_Click";
// a registrar or receiver that this attempt started is stopped again.
LoginResult LogIn(const QString &typedUserName, const QString &typedPassword);

// "<program folder>/profiles/<userName>/". Throws AppError when the name is
// not a plain folder name, so that nothing is made outside "profiles/".
QString ProfileFolderOf(const QString &userName);

// True when the user's profile folder would be "profiles/<userName>" itself:
// a plain name (no separator, not "." or "..", no control character) whose
// folder, when it exists, is a real folder there and not a link elsewhere.
bool IsProfileDirectlyBelowProfiles(const QString &userName);

// The six presets of one tblPresets row: each text "width,level" (further
// parts ignored) read as whole numbers. Throws AppError for a text without a
// comma or a part that is not a whole number.
std::shared_ptr<cWindowPresets> ParseWindowPresets(const QStringList &windowLevels);
