/*
 * Turns DICOM data and view codes into display text: person names, attribute values read under the
 * error log, and the names of the hanging-protocol view codes. The view names come from one
 * comma-separated list, split both into a table built on first use and into gViewCodes by
 * InitViewCodes.
 */
#include "DicomUtils.h"

#include <DicomData.h>
#include <ErrorLog.h>

QStringList gViewCodes;

namespace {
// Codes 0 to 20 in code order.
const char *const kViewNames =
    "RCC,LCC,RMLO,LMLO,RML,LML,RFB,LFB,RLMO,LLMO,RSIO,LSIO,RLM,LLM,RXCCL,LXCCL,RXCCM,LXCCM,RAT,LAT,CV";

const QStringList &viewNames()
{
    // Built on the first call only; the list holds 21 names, so index 0 to 20 equals the view
    // code.
    static const QStringList names = QString::fromLatin1(kViewNames).split(QLatin1Char(','));
    return names;
}
}

QString FormatPersonName(const QString &name)
{
    if (name.isEmpty())
        return QString();
    const QStringList parts = name.split(QLatin1Char('^'));
    QString result = parts.at(0);
    // Only components 2 and 3 are appended, e.g. "Doe^Jane^Ann^Dr" gives "Doe Jane Ann" and
    // "Doe^^Ann" gives "Doe  Ann".
    for (int i = 1; i < 3 && i < parts.size(); ++i)
        result += QLatin1Char(' ') + parts.at(i);
    return result;
}

QString GetAttribute(const dicom::DicomDataSet &image, int group, int element,
                     const QString &defaultValue, int /*index*/)
{
    QString result = defaultValue;
    // The lambda writes result only when a value is found, so a failure logged under this source
    // returns defaultValue.
    RunLogged(QStringLiteral("mDICOM GetAttribute"), [&] {
        const dicom::DicomAttribute attribute =
            image.Attribute(static_cast<quint16>(group), static_cast<quint16>(element));
        if (!attribute.Exists())
            return;
        // A multi-valued attribute is read at index 1; an empty optional leaves the default.
        const std::optional<QString> value =
            attribute.IsMultiValued() ? attribute.ValueByIndex(1) : attribute.Value();
        if (value)
            result = *value;
    });
    return result;
}

QString NewInstanceUID()
{
    return dicom::NewUID();
}

QString GetViewCode(int code)
{
    if (code == ViewCode::NewViews)
        return QStringLiteral("NEW");
    if (code == ViewCode::Capture)
        return QStringLiteral("CAPTURE");
    // Bounds keep at() inside the 21 names, e.g. 4 gives "RML" and 21 gives empty.
    if (code >= ViewCode::First && code <= ViewCode::Last)
        return viewNames().at(code);
    return QString();
}

void InitViewCodes()
{
    // Each call rebuilds the list from scratch, so a repeated call replaces it.
    gViewCodes = QString::fromLatin1(kViewNames).split(QLatin1Char(','));
}
