/*
 * Finds and adds printers in a cPrinters collection, and keeps one list for the whole process in
 * gPrinters.
 */
#include "cPrinters.h"

#include "PrinterValueLists.h"

cPrinters::Ptr cPrinters::GetDefaultPrinter() const
{
    if (const Ptr marked = FindIf([](const cPrinter &p) { return p.IsDefault(); }))
        return marked;
    // With no printer marked, falls back to item 1, the first one added; an empty list gives null.
    return Count() > 0 ? Item(1) : Ptr();
}

cPrinters::Ptr cPrinters::GetPrinterByRemoteID(qint32 id) const
{
    return FindIf([id](const cPrinter &p) { return p.RemoteID() == id; });
}

cPrinters::Ptr cPrinters::Add(const QString &aliasName, qint32 remoteId, const QString &ipAddress, qint32 port,
                              const QString &aet, const QString &key)
{
    auto printer = std::make_shared<cPrinter>();
    printer->SetAliasName(aliasName);
    printer->SetRemoteID(remoteId);
    printer->SetIPaddress(ipAddress);
    printer->SetPort(port);
    printer->SetAET(aet);
    ApplyDefaultFilmSettings(*printer);
    return Base::AddNew(printer, key);
}

void cPrinters::MakeSoleDefault(const cPrinter &printer)
{
    // Compares by address, so only the very object passed becomes default, not a copy holding the
    // same values.
    for (const Ptr &p : *this)
        p->SetIsDefault(p.get() == &printer);
}

// A function-local static, made on the first call and shared afterwards.
cPrinters &gPrinters()
{
    static cPrinters printers;
    return printers;
}
