/*
 * Builds and appends protocol steps under a key taken from the caller, from the step's InstanceUID
 * or from a new UID, and searches every step's cells for a view name.
 */
#include "cProtocolSteps.h"

#include "DicomUtils.h"
#include "TextValues.h"

#include <ErrorLog.h>

cProtocolSteps::Ptr cProtocolSteps::Add(const QString &stepName, const QString &stepType, const QString &key,
                                        QString *usedKey)
{
    // The key chosen here is also written into the step as its InstanceUID.
    const QString chosen = key.isEmpty() ? NewInstanceUID() : key;
    if (usedKey)
        *usedKey = chosen;
    auto step = std::make_shared<cProtocolStep>();
    step->SetStepName(stepName);
    step->SetStepType(ParseInt32(stepType));
    step->SetInstanceUID(chosen);
    return Base::AddNew(step, chosen);
}

cProtocolSteps::Ptr cProtocolSteps::AddNew(Ptr member, const QString &key, QString *usedKey)
{
    if (!member)
        member = std::make_shared<cProtocolStep>();
    // With no key and no InstanceUID, the new UID becomes the list key only; the step's
    // InstanceUID stays empty.
    QString chosen = key;
    if (chosen.isEmpty())
        chosen = member->InstanceUID();
    if (chosen.isEmpty())
        chosen = NewInstanceUID();
    Base::AddNew(member, chosen);
    if (usedKey)
        *usedKey = chosen;
    return member;
}

bool cProtocolSteps::Find(const QString &viewName) const
{
    bool found = false;
    // RunLogged wraps the search; the inner return leaves the lambda at the first match, which
    // ends all three loops at once.
    RunLogged(QStringLiteral("cProtocolSteps Find"), [&] {
        for (const auto &step : *this) {
            for (const auto &screen : {step->LeftMonitor(), step->RightMonitor()})
                for (const auto &port : *screen->ViewPorts())
                    if (port->ViewName() == viewName) {
                        found = true;
                        return;
                    }
        }
    });
    return found;
}
