#pragma once

// DCMTK's print SCP (dcmprscp) on 127.0.0.1 with a configuration of its own:
// the film sizes, media and display formats the print dialog offers, 12-bit
// images, a detailed dump of every message it receives, and the stored print
// objects it writes kept in its database folder.

#include "ChildProcess.h"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <QImage>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <vector>

class PrintScpPeer
{
public:
    static constexpr const char *Aet = "PRINTSCP";

    // Starts it on a free port and waits until it listens; the reason when
    // it did not start.
    QString start();
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_scp.pid(); }

    // What it printed until `marker` shows (or ten seconds pass).
    QString outputUntil(const QString &marker);
    QString output() { return m_scp.output(); }
    // The stored print objects it wrote.
    std::vector<std::unique_ptr<DcmFileFormat>> storedPrints() const;
    // The pictures of the image boxes of the first stored print, in image
    // box position order, as it received and kept them (8-bit grey; wider
    // pixels scaled down to 8 bits). Empty when there is no print.
    std::vector<QImage> receivedImageBoxes() const;

private:
    // One try on a free port; the reason when it does not listen.
    QString startOnFreePort();

    QTemporaryDir m_folder;
    quint16 m_port = 0;
    ChildProcess m_scp;
};

// The text of an attribute of `item` (all values, backslash-separated).
QString TextOf(DcmItem &item, const DcmTagKey &key);
