#pragma once

#include <QString>

// What sondrix reads from qarvel.ini once, when it starts.
struct SondrixConfig
{
    QString imageStorePath;   // img_store_dir + "images/", with a trailing '/'
    QString inboundPath;      // the Inbound folder, with a trailing '/'
    QString failedPath;       // inboundPath + "failed/"
    QString databasePath;     // img_store_dir + "qarveldat.mdb"
};

// Reads the configuration of the program folder's qarvel.ini, creates the
// inbound folder (one level) and its "failed" folder when missing. Returns
// false when the image store folder does not exist (no log line) or on an
// error (logged with the source "Load_Config").
bool Load_Config(SondrixConfig &config);
