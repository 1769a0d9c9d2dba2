#pragma once

#include "cProtocolSteps.h"

#include <QString>

#include <memory>

// One hanging protocol: a name, the default flag and its steps.
class cProtocolItem
{
public:
    // A deep copy named "COPY OF <name>", not default, each step copied with a
    // new InstanceUID.
    std::shared_ptr<cProtocolItem> Clone() const;

    std::shared_ptr<cProtocolSteps> Steps() const { return m_steps; }
    void SetSteps(std::shared_ptr<cProtocolSteps> value) { m_steps = std::move(value); }
    bool IsDefault() const { return m_isDefault; }
    void SetIsDefault(bool value) { m_isDefault = value; }
    QString ProtocolName() const { return m_name; }
    void SetProtocolName(const QString &value) { m_name = value; }
    // The name with every blank replaced by '^'.
    QString ProtocolNameNoSpaces() const;

private:
    std::shared_ptr<cProtocolSteps> m_steps = std::make_shared<cProtocolSteps>();
    bool m_isDefault = false;
    QString m_name;
};
