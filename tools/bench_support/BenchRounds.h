#pragma once

// Figures of a benchmark taken in rounds: the machine's load when a round
// starts, the median and range of each side's times, and the ratio of the
// two sides' medians.

#include <QString>

#include <functional>
#include <vector>

// The 1-minute load average, from /proc/loadavg; -1 when it cannot be read.
double LoadAverage();
// "load 1.23" (or "load unknown"), for the line that starts a round.
QString LoadText();

// The processors this process may run on.
int CoreCount();
// Whether figures of rounds that started at these loads can be judged
// against a goal: not when any of them is above the machine's core count,
// as the other programs then take a share of the time that moves from round
// to round. The figures are printed all the same.
bool LoadAllowsJudging(const std::vector<double> &loads);
// "met", "NOT met", or "not judged (load 27.31 at a round's start, above the
// 8 cores)" when LoadAllowsJudging says no.
QString Verdict(bool met, const std::vector<double> &loads);

// Median (the mean of the middle two of an even count), lowest and highest.
struct Spread
{
    double median = 0.0;
    double low = 0.0;
    double high = 0.0;
    int count = 0;
};
Spread SpreadOf(std::vector<double> values);
double Median(std::vector<double> values);
// The median of `numerator` over the median of `denominator`: one side's
// times against the other's (or, as a speed, the other way round), both taken
// from the same moment; 0 when `denominator` has no time. The figure
// a benchmark prints beside the two medians, never the median of the rounds'
// own ratios: that is no ratio of the printed medians, and a round in which
// one side alone was slowed moves it.
double RatioOfMedians(const std::vector<double> &numerator, const std::vector<double> &denominator);
// "median 12.3 ms (10.1-15.0 ms over 5)".
QString SpreadText(const Spread &spread, int decimals = 1, const char *unit = "ms");
// "12.3 (10.1-15.0)", for a column of a table.
QString MedianAndRange(const std::vector<double> &values, int decimals = 2);

// Runs both sides of round `round` (1-based), the reference first in odd
// rounds and ours first in even ones, so that neither always meets the
// machine as the other left it.
void RunInTurn(int round, const std::function<void()> &reference, const std::function<void()> &ours);
