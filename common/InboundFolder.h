#pragma once

#include <QString>

// The inbound folder as qarvel.ini names it (default: "temp/" in the program
// folder), with a trailing '/'. The receiver drops its files there and the
// registrar files them from there.
QString InboundFolderSetting();
