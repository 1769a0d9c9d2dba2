/*
 * Deep-copies a protocol and makes a '^'-joined form of its name; Clone relies on each step's own
 * Clone to give the copied steps fresh UIDs.
 */
#include "cProtocolItem.h"

std::shared_ptr<cProtocolItem> cProtocolItem::Clone() const
{
    auto copy = std::make_shared<cProtocolItem>();
    copy->SetProtocolName(QStringLiteral("COPY OF ") + m_name);
    copy->SetIsDefault(false);
    for (const auto &step : *m_steps)
        copy->Steps()->AddNew(step->Clone());
    return copy;
}

QString cProtocolItem::ProtocolNameNoSpaces() const
{
    QString name = m_name;
    return name.replace(QLatin1Char(' '), QLatin1Char('^'));
}
