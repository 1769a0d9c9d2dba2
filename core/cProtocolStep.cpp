/*
 * Deep-copies a step: its name and type are kept, each monitor's grid and cells are copied, and
 * the copy gets a fresh InstanceUID.
 */
#include "cProtocolStep.h"

#include "DicomUtils.h"

namespace {
void copyScreen(const cReportScreen &from, cReportScreen &to)
{
    to.SetMultiColumns(from.MultiColumns());
    to.SetMultiRows(from.MultiRows());
    for (const auto &port : *from.ViewPorts())
        to.ViewPorts()->AddNew(port->Clone());
}
}

std::shared_ptr<cProtocolStep> cProtocolStep::Clone() const
{
    auto copy = std::make_shared<cProtocolStep>();
    copy->SetStepName(m_stepName);
    // AddNew keys a step without a given key by this UID, so a copy does not take its original's
    // key.
    copy->SetInstanceUID(NewInstanceUID());
    copy->SetStepType(m_stepType);
    copyScreen(*m_left, *copy->LeftMonitor());
    copyScreen(*m_right, *copy->RightMonitor());
    return copy;
}
