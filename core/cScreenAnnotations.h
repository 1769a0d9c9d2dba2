#pragma once

#include <QtGlobal>

// One annotation set: which categories of on-image text the viewer draws.
// As a stored mask, bit k (value 2^k, k = 1 to 10) stands for Hospital,
// Patient, PatientID, ESI, System, ExamDate, Geometry, Windowing, AcqParams
// and Graphics in that order; bit 0 stays clear.
class cScreenAnnotations
{
public:
    enum Bit : int {
        HospitalBit = 1, PatientBit, PatientIDBit, ESIBit, SystemBit,
        ExamDateBit, GeometryBit, WindowingBit, AcqParamsBit, GraphicsBit
    };
    static constexpr int AllCategoriesMask = 2046;

    bool Hospital() const { return m_hospital; }
    void SetHospital(bool v) { m_hospital = v; }
    bool Patient() const { return m_patient; }
    void SetPatient(bool v) { m_patient = v; }
    bool PatientID() const { return m_patientId; }
    void SetPatientID(bool v) { m_patientId = v; }
    bool ESI() const { return m_esi; }
    void SetESI(bool v) { m_esi = v; }
    bool System() const { return m_system; }
    void SetSystem(bool v) { m_system = v; }
    bool ExamDate() const { return m_examDate; }
    void SetExamDate(bool v) { m_examDate = v; }
    bool Geometry() const { return m_geometry; }
    void SetGeometry(bool v) { m_geometry = v; }
    bool AcqParams() const { return m_acqParams; }
    void SetAcqParams(bool v) { m_acqParams = v; }
    bool Windowing() const { return m_windowing; }
    void SetWindowing(bool v) { m_windowing = v; }
    bool Graphics() const { return m_graphics; }
    void SetGraphics(bool v) { m_graphics = v; }
    // The stored mask of the set (the user's last Custom choice).
    qint32 CustomValue() const { return m_customValue; }
    void SetCustomValue(qint32 v) { m_customValue = v; }

    // Flag of bit k (1 to 10).
    bool Flag(int bit) const;
    void SetFlag(int bit, bool on);
    // Sets the ten flags from a mask: a flag is on exactly when its bit is set.
    void SetFlagsFromMask(qint32 mask);
    // The sum of 2^k over the categories that are on.
    qint32 FlagsToMask() const;

private:
    bool m_hospital = false;
    bool m_patient = false;
    bool m_patientId = false;
    bool m_esi = false;
    bool m_system = false;
    bool m_examDate = false;
    bool m_geometry = false;
    bool m_acqParams = false;
    bool m_windowing = false;
    bool m_graphics = false;
    qint32 m_customValue = 0;
};
