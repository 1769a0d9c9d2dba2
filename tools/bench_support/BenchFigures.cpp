/*
 * Summarises repeated timings as a median with its range. Also reads the three load averages from
 * /proc/loadavg, giving an empty string when that file cannot be read.
 */
#include "BenchFigures.h"

#include <QFile>

#include <algorithm>

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Sorting a copy finds the middle: an even count takes the mean of the two middle values, so
    // {4, 1, 3, 2} gives 2.5, and no values give 0.
    return n == 0 ? 0.0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0);
}

QString MedianAndRange(const std::vector<double> &values, int decimals)
{
    if (values.empty())
        return QStringLiteral("-");
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1 (%2 to %3)")
        .arg(Median(values), 0, 'f', decimals)
        .arg(*low, 0, 'f', decimals)
        .arg(*high, 0, 'f', decimals);
}

QString LoadAverages()
{
    QFile load(QStringLiteral("/proc/loadavg"));
    if (!load.open(QIODevice::ReadOnly))
        return QString();
    const QList<QByteArray> parts = load.readAll().split(' ');
    return parts.size() >= 3 ? QString::fromLatin1(parts[0] + ' ' + parts[1] + ' ' + parts[2]) : QString();
}
