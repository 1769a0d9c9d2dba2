#pragma once

#include "cViewPorts.h"

#include <memory>

// One monitor of a protocol step: its grid of cells and the cells' views.
// A new monitor is 1 x 1 with no cells.
class cReportScreen
{
public:
    std::shared_ptr<cViewPorts> ViewPorts() const { return m_viewPorts; }
    void SetViewPorts(std::shared_ptr<cViewPorts> value) { m_viewPorts = std::move(value); }
    qint16 MultiRows() const { return m_multiRows; }
    void SetMultiRows(qint16 value) { m_multiRows = value; }
    qint16 MultiColumns() const { return m_multiColumns; }
    void SetMultiColumns(qint16 value) { m_multiColumns = value; }

private:
    std::shared_ptr<cViewPorts> m_viewPorts = std::make_shared<cViewPorts>();
    qint16 m_multiRows = 1;
    qint16 m_multiColumns = 1;
};
