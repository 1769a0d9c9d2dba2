#pragma once

class cPrinter;
class cPrinters;
class DbConnection;

// A printer's film settings in the users database (tblPrinters, one row per
// printer node).

// Reads every row into the printer of its node; rows of nodes that are no
// printer of the list are skipped. A stored index that names no entry of its
// list reads as that list's default, and a missing configuration text as
// empty. Throws AppError when the table cannot be read.
void LoadStoredPrinterSettings(cPrinters &printers, DbConnection &users);

// Writes the printer's settings to its row (made when the node has none). A
// default printer is the only one: the other rows lose their flag in the same
// transaction, and on success the other printers of `printers` lose theirs in
// memory too. A failure throws AppError and changes nothing.
void SavePrinterSettings(DbConnection &users, cPrinters &printers, const cPrinter &printer);
