#pragma once

// Figures of a measurement repeated over rounds, and the machine's load when
// a round began (other work on the machine shows in the figures).

#include <QString>

#include <vector>

double Median(std::vector<double> values);
// "1.23 (1.10 to 1.40)": the median and the range, with `decimals` places.
QString MedianAndRange(const std::vector<double> &values, int decimals = 2);
// The load averages over 1, 5 and 15 minutes ("2.10 1.95 1.80"); empty when unknown.
QString LoadAverages();
