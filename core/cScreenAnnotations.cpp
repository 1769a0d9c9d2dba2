/*
 * Maps the annotation categories to bit numbers 1 to 10 and converts the ten flags to and from the
 * stored mask; both mask functions walk the bits through Flag and SetFlag.
 */
#include "cScreenAnnotations.h"

bool cScreenAnnotations::Flag(int bit) const
{
    switch (bit) {
    case HospitalBit: return m_hospital;
    case PatientBit: return m_patient;
    case PatientIDBit: return m_patientId;
    case ESIBit: return m_esi;
    case SystemBit: return m_system;
    case ExamDateBit: return m_examDate;
    case GeometryBit: return m_geometry;
    case WindowingBit: return m_windowing;
    case AcqParamsBit: return m_acqParams;
    case GraphicsBit: return m_graphics;
    // Any other bit number, such as 0 or 11, reads as off.
    default: return false;
    }
}

void cScreenAnnotations::SetFlag(int bit, bool on)
{
    switch (bit) {
    case HospitalBit: m_hospital = on; break;
    case PatientBit: m_patient = on; break;
    case PatientIDBit: m_patientId = on; break;
    case ESIBit: m_esi = on; break;
    case SystemBit: m_system = on; break;
    case ExamDateBit: m_examDate = on; break;
    case GeometryBit: m_geometry = on; break;
    case WindowingBit: m_windowing = on; break;
    case AcqParamsBit: m_acqParams = on; break;
    case GraphicsBit: m_graphics = on; break;
    default: break;
    }
}

void cScreenAnnotations::SetFlagsFromMask(qint32 mask)
{
    // Bits outside 1 to 10 are ignored, so mask 2047 sets the same ten flags as 2046.
    for (int bit = HospitalBit; bit <= GraphicsBit; ++bit)
        SetFlag(bit, (mask & (1 << bit)) > 0);
}

qint32 cScreenAnnotations::FlagsToMask() const
{
    qint32 mask = 0;
    // Hospital and Patient on give 2 + 4 = 6; all ten on give 2046.
    for (int bit = HospitalBit; bit <= GraphicsBit; ++bit)
        if (Flag(bit))
            mask += 1 << bit;
    return mask;
}
