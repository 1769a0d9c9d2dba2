/*
 * Computes the figures of a benchmark run in rounds. These are the 1-minute load from
 * /proc/loadavg at each round's start, a Spread of median, low, high and count for each side's
 * times, and the ratio of two medians. A verdict is given unless some round began above the core
 * count. SpreadOf does the sorting, and Median, MedianAndRange and SpreadText build on it.
 * RunInTurn alternates which side runs first according to the round's parity.
 */
#include "BenchRounds.h"

#include <QFile>
#include <QThread>

#include <algorithm>

double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1.0;
    bool ok = false;
    // Only the first field of the line is parsed; an unreadable file or a non-numeric field yields
    // -1, which LoadText shows as unknown.
    const double load = file.readLine().split(' ').value(0).toDouble(&ok);
    return ok ? load : -1.0;
}

QString LoadText()
{
    const double load = LoadAverage();
    return load < 0.0 ? QStringLiteral("load unknown") : QStringLiteral("load %1").arg(load, 0, 'f', 2);
}

int CoreCount()
{
    return QThread::idealThreadCount();
}

bool LoadAllowsJudging(const std::vector<double> &loads)
{
    const int cores = CoreCount();
    // An empty list allows judging, since none_of holds on no values; with 8 cores, a load of 8.00
    // still allows it and 8.01 does not.
    return std::none_of(loads.begin(), loads.end(), [cores](double load) { return load > cores; });
}

QString Verdict(bool met, const std::vector<double> &loads)
{
    // max_element is reached only when some load exceeded the cores, so the list is never empty
    // here.
    if (!LoadAllowsJudging(loads))
        return QStringLiteral("not judged (load %1 at a round's start, above the %2 cores)")
            .arg(*std::max_element(loads.begin(), loads.end()), 0, 'f', 2)
            .arg(CoreCount());
    return met ? QStringLiteral("met") : QStringLiteral("NOT met");
}

Spread SpreadOf(std::vector<double> values)
{
    Spread spread;
    // With no values, every field stays 0, including count.
    if (values.empty())
        return spread;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    spread.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    spread.low = values.front();
    spread.high = values.back();
    spread.count = static_cast<int>(n);
    return spread;
}

double Median(std::vector<double> values)
{
    return SpreadOf(std::move(values)).median;
}

double RatioOfMedians(const std::vector<double> &numerator, const std::vector<double> &denominator)
{
    const double below = Median(denominator);
    // A denominator median of 0 or below, as from an empty list, gives 0 instead of a division.
    return below > 0.0 ? Median(numerator) / below : 0.0;
}

QString SpreadText(const Spread &spread, int decimals, const char *unit)
{
    const QString u = QString::fromLatin1(unit);
    return QStringLiteral("median %1 %4 (%2-%3 %4 over %5)")
        .arg(spread.median, 0, 'f', decimals)
        .arg(spread.low, 0, 'f', decimals)
        .arg(spread.high, 0, 'f', decimals)
        .arg(u)
        .arg(spread.count);
}

QString MedianAndRange(const std::vector<double> &values, int decimals)
{
    if (values.empty())
        return QStringLiteral("-");
    const Spread spread = SpreadOf(values);
    return QStringLiteral("%1 (%2-%3)")
        .arg(spread.median, 0, 'f', decimals)
        .arg(spread.low, 0, 'f', decimals)
        .arg(spread.high, 0, 'f', decimals);
}

void RunInTurn(int round, const std::function<void()> &reference, const std::function<void()> &ours)
{
    // Round 1 runs the reference first, round 2 runs ours first, and so on; round 0 would run ours
    // first.
    if (round % 2) {
        reference();
        ours();
    } else {
        ours();
        reference();
    }
}
