#pragma once

#include "DicomFixtureBuilder.h"
#include "RegistrarTestSupport.h"
#include "RegistrationCycle.h"

#include <QDir>
#include <QFile>

#include <memory>

#include <gtest/gtest.h>

using fixtures::DicomFixtureBuilder;

// A registration cycle on a temporary inbound folder and profile, run by
// hand, one call per timer tick.
class InboundCycle : public SondrixFolderTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(SondrixFolderTest::SetUp());
        m_config = MakeSondrixProfile(m_dir.path());
        m_staging = m_dir.path() + QStringLiteral("/staging/");
        QDir().mkpath(m_staging);
        // The tests' calls of the cycle stand for the time between looks.
        m_options.steadyMs = 0;
    }

    RegistrationCycle &cycle()
    {
        if (!m_cycle)
            m_cycle = std::make_unique<RegistrationCycle>(m_config, m_options);
        return *m_cycle;
    }

    // Writes a small image into the inbound folder under `name` (default
    // "<SOP Instance UID>.dcm").
    DicomFixtureBuilder drop(DicomFixtureBuilder builder = DicomFixtureBuilder().size(40, 50), QString name = {})
    {
        if (name.isEmpty())
            name = builder.instanceUidValue() + QStringLiteral(".dcm");
        builder.write(m_staging + name);
        Deliver(m_staging + name, m_config.inboundPath);
        return builder;
    }

    QString stored(const DicomFixtureBuilder &b, const QString &suffix = QStringLiteral(".dcm")) const
    {
        return m_config.imageStorePath + b.studyUidValue() + '/' + b.instanceUidValue() + suffix;
    }
    int imageRows() const { return QueryValue(m_config.databasePath, QStringLiteral("SELECT COUNT(*) FROM tblImages")).toInt(); }

    // `count` small images of one series, each an instance of its own.
    static QList<DicomFixtureBuilder> smallSeries(int count)
    {
        DicomFixtureBuilder series = DicomFixtureBuilder().size(40, 50);
        QList<DicomFixtureBuilder> images;
        for (int i = 0; i < count; ++i) {
            series.newInstance();
            images << series;
        }
        return images;
    }

    // Delivers a presentation state of `seriesUid` naming `imageUids` into
    // the inbound folder and runs the cycle over it; its bytes as received.
    QByteArray deliverState(const DicomFixtureBuilder &state, const QString &seriesUid, const QStringList &imageUids)
    {
        const QString name = state.instanceUidValue() + QStringLiteral(".pr");
        WritePresentationState(state, seriesUid, imageUids, m_staging + name);
        QFile file(m_staging + name);
        const QByteArray received = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        Deliver(m_staging + name, m_config.inboundPath);
        cycle().Timer1_Timer();
        cycle().Timer1_Timer();
        return received;
    }

    SondrixConfig m_config;
    CycleOptions m_options;
    QString m_staging;
    std::unique_ptr<RegistrationCycle> m_cycle;
};

