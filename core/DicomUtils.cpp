#include "DicomUtils.h"

#include <DicomData.h>
#include <ErrorLog.h>

#include <exception>

QStringList gViewCodes;

namespace {
// Codes 0 to 20 in code order.
const char *const kViewNames =
    "RCC,LCC,RMLO,LMLO,RML,LML,RFB,LFB,RLMO,LLMO,RSIO,LSIO,RLM,LLM,RXCCL,LXCCL,RXCCM,LXCCM,RAT,LAT,CV";

const QStringList &viewNames()
{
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
    for (int i = 1; i < 3 && i < parts.size(); ++i)
        result += QLatin1Char(' ') + parts.at(i);
    return result;
}

QString GetAttribute(const dicom::DicomDataSet &image, int group, int element,
                     const QString &defaultValue, int /*index*/)
{
    try {
        const dicom::DicomAttribute attribute =
            image.Attribute(static_cast<quint16>(group), static_cast<quint16>(element));
        if (!attribute.Exists())
            return defaultValue;
        const std::optional<QString> value =
            attribute.IsMultiValued() ? attribute.ValueByIndex(1) : attribute.Value();
        return value ? *value : defaultValue;
    } catch (const AppError &e) {
        LogError(e.number(), e.description(), QStringLiteral("mDICOM GetAttribute"));
    } catch (const std::exception &e) {
        LogError(0, QString::fromLocal8Bit(e.what()), QStringLiteral("mDICOM GetAttribute"));
    }
    return defaultValue;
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
    if (code >= ViewCode::First && code <= ViewCode::Last)
        return viewNames().at(code);
    return QString();
}

void InitViewCodes()
{
    gViewCodes = QString::fromLatin1(kViewNames).split(QLatin1Char(','));
}
