#pragma once

// The demo data set: patients with one to three screening studies each, years
// apart, of the four standard views. The plan is drawn from a seed, so the
// same seed gives the same patients, dates and pictures (the UIDs are always
// new, so two runs never collide in one image store).

#include "DicomFixtureBuilder.h"

#include <QString>

#include <vector>

struct DemoOptions
{
    int patients = 6;
    int width = 2560;
    int height = 3328;
    quint32 seed = 1;
    fixtures::Compression compression = fixtures::Compression::None;
    QDate newestStudy = QDate::currentDate();   // no study is later than this
};

struct DemoPlan
{
    std::vector<fixtures::DicomFixtureBuilder> images;   // one builder per file
    int patients = 0;
    int studies = 0;
};

DemoPlan MakeDemoPlan(const DemoOptions &options);
