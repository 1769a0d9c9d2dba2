#pragma once

#include "cReportScreen.h"

#include <QString>

#include <memory>

namespace StepTypeCode {
constexpr qint32 Custom = 0;
constexpr qint32 AllScreenCaptures = 1;
constexpr qint32 AllNewViews = 2;
constexpr qint32 OtherViews = 3;   // built by the protocol bar, never stored
}

// One step of a hanging protocol: a grid and cells for each monitor.
class cProtocolStep
{
public:
    qint32 StepType() const { return m_stepType; }
    void SetStepType(qint32 value) { m_stepType = value; }
    // The step's identity and its key in its protocol's step list.
    QString InstanceUID() const { return m_instanceUid; }
    void SetInstanceUID(const QString &value) { m_instanceUid = value; }
    std::shared_ptr<cReportScreen> RightMonitor() const { return m_right; }
    void SetRightMonitor(std::shared_ptr<cReportScreen> value) { m_right = std::move(value); }
    std::shared_ptr<cReportScreen> LeftMonitor() const { return m_left; }
    void SetLeftMonitor(std::shared_ptr<cReportScreen> value) { m_left = std::move(value); }
    QString StepName() const { return m_stepName; }
    void SetStepName(const QString &value) { m_stepName = value; }

    // A deep copy with a new InstanceUID; the cells keep their IDs.
    std::shared_ptr<cProtocolStep> Clone() const;

private:
    qint32 m_stepType = 0;
    QString m_instanceUid;
    std::shared_ptr<cReportScreen> m_right = std::make_shared<cReportScreen>();
    std::shared_ptr<cReportScreen> m_left = std::make_shared<cReportScreen>();
    QString m_stepName;
};
