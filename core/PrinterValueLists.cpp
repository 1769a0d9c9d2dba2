/*
 * Holds the nine value lists in one static table indexed by the PrinterList value, so its rows
 * must stay in the enum's order, medium type first and trim last. Each row gives the entries, the
 * index a new printer starts with and the combo box name, and the lookup functions each read one
 * of these. PrinterSetting and SetPrinterSetting route each list to its cPrinter accessor.
 */
#include "PrinterValueLists.h"

#include "cPrinter.h"

namespace {

// defaultIndex is a position in entries: medium type's 2 is "BLUE FILM", priority's 1 is "MED".
struct ListFacts
{
    QStringList entries;
    qint32 defaultIndex;
    const char *control;
};

const ListFacts &facts(PrinterList list)
{
    // Magnification and smoothing offer the same four entries, so both rows share this list.
    static const QStringList magnification{QStringLiteral("NONE"), QStringLiteral("BILINEAR"),
                                           QStringLiteral("CUBIC"), QStringLiteral("REPLICATE")};
    // Built once on the first call and shared by every later lookup.
    static const std::array<ListFacts, 9> all = {{
        {{QStringLiteral("PAPER"), QStringLiteral("CLEAR FILM"), QStringLiteral("BLUE FILM"),
          QStringLiteral("MAMMO CLEAR FILM"), QStringLiteral("MAMMO BLUE FILM")},
         2, "cbMediumType"},
        {{QStringLiteral("LOW"), QStringLiteral("MED"), QStringLiteral("HIGH")}, 1, "cbPriority"},
        {{QStringLiteral("MAGAZINE"), QStringLiteral("PROCESSOR")}, 1, "cbDestination"},
        {magnification, 0, "cbMagType"},
        {magnification, 0, "cbSmooth"},
        {{QStringLiteral("8INX10IN"), QStringLiteral("8_5INX11IN"), QStringLiteral("10INX12IN"),
          QStringLiteral("10INX14IN"), QStringLiteral("11INX14IN"), QStringLiteral("11INX17IN"),
          QStringLiteral("14INX14IN"), QStringLiteral("14INX17IN"), QStringLiteral("24CMX24CM"),
          QStringLiteral("24CMX30CM"), QStringLiteral("A4"), QStringLiteral("A3")},
         0, "cbFilmSize"},
        {{QStringLiteral("PORTRAIT"), QStringLiteral("LANDSCAPE")}, 0, "cbFilmOrientation"},
        {{QStringLiteral("BLACK"), QStringLiteral("WHITE")}, 0, "cbImgDens"},
        {{QStringLiteral("YES"), QStringLiteral("NO")}, 1, "cbTrim"},
    }};
    // The index is the enumerator's value, so only a value that names an enumerator may be passed.
    return all[static_cast<size_t>(list)];
}

} // namespace

const QStringList &PrinterValueList(PrinterList list)
{
    return facts(list).entries;
}

qint32 DefaultPrinterValue(PrinterList list)
{
    return facts(list).defaultIndex;
}

QString PrinterListControlName(PrinterList list)
{
    return QString::fromLatin1(facts(list).control);
}

qint32 PrinterSetting(const cPrinter &printer, PrinterList list)
{
    switch (list) {
    case PrinterList::MediumType: return printer.MediumType();
    case PrinterList::Priority: return printer.Priority();
    case PrinterList::FilmDestination: return printer.FilmDestination();
    case PrinterList::MagnificationType: return printer.MagnificationType();
    case PrinterList::SmoothType: return printer.SmoothType();
    case PrinterList::FilmSize: return printer.FilmSizeID();
    case PrinterList::FilmOrientation: return printer.FilmOrientation();
    case PrinterList::EmptyImageDensity: return printer.EmptyImageDensity();
    case PrinterList::Trim: return printer.Trim();
    }
    // Reached only by a value outside the enumerators.
    return 0;
}

void SetPrinterSetting(cPrinter &printer, PrinterList list, qint32 index)
{
    switch (list) {
    case PrinterList::MediumType: printer.SetMediumType(index); break;
    case PrinterList::Priority: printer.SetPriority(index); break;
    case PrinterList::FilmDestination: printer.SetFilmDestination(index); break;
    case PrinterList::MagnificationType: printer.SetMagnificationType(index); break;
    case PrinterList::SmoothType: printer.SetSmoothType(index); break;
    case PrinterList::FilmSize: printer.SetFilmSizeID(index); break;
    case PrinterList::FilmOrientation: printer.SetFilmOrientation(index); break;
    case PrinterList::EmptyImageDensity: printer.SetEmptyImageDensity(index); break;
    case PrinterList::Trim: printer.SetTrim(index); break;
    }
}

void ApplyDefaultFilmSettings(cPrinter &printer)
{
    // Walks the lists in the dialogs' fill order, setting each to the position its row names as
    // default.
    for (PrinterList list : AllPrinterLists)
        SetPrinterSetting(printer, list, DefaultPrinterValue(list));
    printer.SetConfigInfo(QString());
    printer.SetIsDefault(false);
}

qint32 ValidPrinterValue(PrinterList list, qint64 stored)
{
    // The check runs on the 64-bit stored value before narrowing. For the film destination list of
    // 2 entries, a stored 2 or -1 gives the default 1 ("PROCESSOR"), while a stored 0 stays 0.
    if (stored < 0 || stored >= PrinterValueList(list).size())
        return DefaultPrinterValue(list);
    return static_cast<qint32>(stored);
}
