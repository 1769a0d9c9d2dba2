#pragma once

#include <QImage>
#include <QStringList>

#include <functional>

// The body of a build-time icon generator: draws each named icon with `paint`
// and saves it into the folder given as the only argument (created when
// missing), in the format its name ends with (".bmp", ".png"). Runs without a screen (offscreen platform).
// Returns the process exit code.
int WriteIconFiles(int argc, char *argv[], const QStringList &names,
                   const std::function<QImage(const QString &name)> &paint);
