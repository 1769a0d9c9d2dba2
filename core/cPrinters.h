#pragma once

#include "cPrinter.h"

#include <KeyedCollection.h>

// The configured DICOM printers in the order they were added. The program
// keeps one list for its whole run (gPrinters); the options dialog fills it
// at each login and keeps it up to date as printer nodes come and go, and
// the print dialog reads it.
class cPrinters : private KeyedCollection<cPrinter>
{
    using Base = KeyedCollection<cPrinter>;

public:
    using Ptr = Base::Ptr;

    // The first printer marked default; else the first printer; null for
    // an empty list.
    Ptr GetDefaultPrinter() const;
    // The first printer of that node, null when there is none.
    Ptr GetPrinterByRemoteID(qint32 id) const;
    // A printer with the connection data given and the default film
    // settings (BLUE FILM, 8INX10IN, PORTRAIT, NONE, NONE, NO, MED, BLACK,
    // PROCESSOR, no configuration text, not default), appended under `key`
    // when it is not empty.
    Ptr Add(const QString &aliasName, qint32 remoteId, const QString &ipAddress, qint32 port, const QString &aet,
            const QString &key = QString());
    // Makes `printer` the one default printer: every other printer of the
    // list loses its flag, so the list never holds two defaults.
    void MakeSoleDefault(const cPrinter &printer);

    using Base::Item;
    using Base::Count;
    using Base::Remove;
    using Base::Clear;
    using Base::PositionOf;
    using Base::begin;
    using Base::end;
};

// The printer list of the run, made on first use.
cPrinters &gPrinters();
