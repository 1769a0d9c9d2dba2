#pragma once

// Figures of benchmarks that run in rounds: medians and ranges of the
// rounds' samples, and the machine's load at the start of a round.

#include <QByteArray>

#include <vector>

double Median(std::vector<double> values);
double Smallest(const std::vector<double> &values);
double Largest(const std::vector<double> &values);
// The 1-minute load average ("?" when unknown).
QByteArray LoadAverage();
